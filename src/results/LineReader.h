// Lines of a file read through a fixed buffer, whatever their ends, so that memory does not grow with the file.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace ostravine {

enum class LineEnd { CrLf, Lf, Cr, None };

struct TextLine {
    std::string_view Text;   // without its line end; valid until the next call
    std::size_t Number = 0;  // 1-based
    LineEnd End = LineEnd::None;
    bool Cut = false;  // longer than MaxLineLength: Text holds its beginning only
};

class LineReader {
public:
    static constexpr std::size_t MaxLineLength = 64 * 1024;

    // Reads the open descriptor, which stays the caller's.
    explicit LineReader(int descriptor, std::size_t bufferSize = 1 << 20);

    // The next line; false at the end of the file or after a read error.
    bool Next(TextLine& line);
    // The read error (errno) that ended the lines; 0 for none.
    int Error() const { return ReadError; }
    std::size_t BytesRead() const { return Bytes; }

private:
    bool Fill();
    void Carry(std::string_view piece);
    bool Deliver(TextLine& line, std::string_view text, LineEnd end);

    int Descriptor;
    // Left unfilled: a small file touches a page or two of it, where zeroing
    // it all cost each file of many (on i386, where a buffer this large is
    // mapped afresh for every file) a millisecond of page faults.
    std::unique_ptr<char[]> Buffer;
    std::size_t BufferSize;
    std::size_t Begin = 0;
    std::size_t End = 0;
    std::string Carried;  // the start of a line that the buffer's end cut
    bool CarriedCut = false;
    std::string_view Rest;  // what follows a lone CR inside the last line found
    LineEnd RestEnd = LineEnd::None;
    bool RestCut = false;
    bool AtEnd = false;
    int ReadError = 0;
    std::size_t Number = 0;
    std::size_t Bytes = 0;
};

}  // namespace ostravine
