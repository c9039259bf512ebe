// Reading lines through a fixed buffer.
#include "results/LineReader.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace ostravine {

// Splits the bytes of an open descriptor into lines at LF, CRLF or a lone CR, without holding more
// than one buffer and one carried piece. Next first hands out what a lone CR left over, then
// searches the buffer for LF and calls Fill once it is used up. A line that spans buffers is
// gathered by Carry, and lines leave through Deliver, which numbers them. The text handed out
// points into Buffer or Carried, so the following call may overwrite it.
LineReader::LineReader(int descriptor, std::size_t bufferSize)
    : Descriptor(descriptor), Buffer(new char[bufferSize]), BufferSize(bufferSize) {}

bool LineReader::Fill() {
    Begin = End = 0;
    if (AtEnd) return false;
    for (;;) {
        const ssize_t count = ::read(Descriptor, Buffer.get(), BufferSize);
        if (count > 0) {
            End = static_cast<std::size_t>(count);
            Bytes += End;
            return true;
        }
        // A signal that interrupts the read is no read error: the same read is tried again.
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) ReadError = errno;
        AtEnd = true;
        return false;
    }
}

void LineReader::Carry(std::string_view piece) {
    // Carried never grows past MaxLineLength: with 65,530 bytes held, a piece of 10 adds its first
    // 6 and sets CarriedCut.
    const std::size_t room = MaxLineLength - std::min(MaxLineLength, Carried.size());
    if (piece.size() > room) CarriedCut = true;
    Carried.append(piece.substr(0, room));
}

// A line that holds a lone CR is two lines, as the workbench's own reading
// of a result file has it.
bool LineReader::Deliver(TextLine& line, std::string_view text, LineEnd end) {
    const std::size_t cr = text.find('\r');
    if (cr != std::string_view::npos) {
        // Splits at the first CR; Next sends the rest through here again, so "a\rb\rc" gives three
        // lines. A CR that ends the file leaves Rest empty and RestEnd None, so no empty line
        // follows.
        Rest = text.substr(cr + 1);
        RestEnd = end;
        RestCut = line.Cut;
        text = text.substr(0, cr);
        end = LineEnd::Cr;
        line.Cut = false;
    }
    line.Text = text;
    line.End = end;
    line.Number = ++Number;
    return true;
}

bool LineReader::Next(TextLine& line) {
    line.Cut = false;
    if (RestEnd != LineEnd::None || !Rest.empty()) {
        const std::string_view rest = Rest;
        const LineEnd end = RestEnd;
        line.Cut = RestCut;
        Rest = {};
        RestEnd = LineEnd::None;
        if (!rest.empty() || end != LineEnd::None) return Deliver(line, rest, end);
    }
    // A line that began in an earlier buffer is finished in Carried.
    if (!Carried.empty() || CarriedCut) {
        // Rest may point into Carried, so this must wait until Rest has been handed out.
        Carried.clear();
        CarriedCut = false;
    }
    for (;;) {
        if (Begin == End && !Fill()) {
            if (Carried.empty() && !CarriedCut) return false;
            line.Cut = CarriedCut;
            return Deliver(line, Carried, LineEnd::None);
        }
        const char* start = Buffer.get() + Begin;
        const std::size_t length = End - Begin;
        const void* found = std::memchr(start, '\n', length);
        if (found == nullptr) {
            Carry({start, length});
            Begin = End;
            continue;
        }
        const std::size_t lineLength = static_cast<std::size_t>(static_cast<const char*>(found) - start);
        Begin += lineLength + 1;
        std::string_view text;
        if (Carried.empty() && !CarriedCut) {
            text = {start, lineLength};
            if (text.size() > MaxLineLength) {
                text = text.substr(0, MaxLineLength);
                line.Cut = true;
            }
        } else {
            Carry({start, lineLength});
            text = Carried;
            line.Cut = CarriedCut;
        }
        LineEnd end = LineEnd::Lf;
        // In a cut line the last byte kept is not the one before the LF, so a CR there is no part
        // of a CRLF.
        if (!text.empty() && text.back() == '\r' && !line.Cut) {
            text.remove_suffix(1);
            end = LineEnd::CrLf;
        }
        return Deliver(line, text, end);
    }
}

}  // namespace ostravine
