// Entry of ostravine-results.
#include <array>
#include <ostream>
#include <streambuf>

#include "platform/StandardStreams.h"
#include "tools/ResultsCommand.h"

namespace {

// Hands what is written on, a buffer at a time (the errors a line at a
// time, as they come), to the writes that keep the first failure and its
// reason: the output, as large as the tables, is never held whole.
class ForwardingBuffer : public std::streambuf {
public:
    ForwardingBuffer(void (*write)(const std::string&), bool byLine) : Write(write), ByLine(byLine) {
        setp(Buffer.data(), Buffer.data() + Buffer.size());
    }
    ~ForwardingBuffer() override { sync(); }

protected:
    int_type overflow(int_type c) override {
        sync();
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
            if (ByLine && c == '\n') sync();
        }
        return traits_type::not_eof(c);
    }
    std::streamsize xsputn(const char* text, std::streamsize count) override {
        const std::streamsize written = std::streambuf::xsputn(text, count);
        if (ByLine && count > 0 && text[count - 1] == '\n') sync();
        return written;
    }
    int sync() override {
        if (pptr() > pbase()) Write(std::string(pbase(), pptr()));
        setp(Buffer.data(), Buffer.data() + Buffer.size());
        return 0;
    }

private:
    void (*Write)(const std::string&);
    bool ByLine;
    std::array<char, 1 << 16> Buffer{};
};

}  // namespace

int main(int argc, char** argv) {
    ostravine::PrepareStandardStreams();
    std::vector<std::string> arguments(argv + 1, argv + argc);
    ForwardingBuffer outputBuffer(ostravine::WriteStandardOutput, false);
    ForwardingBuffer errorBuffer(ostravine::WriteStandardError, true);
    std::ostream output(&outputBuffer), errors(&errorBuffer);
    const int code = ostravine::RunResultsCommand(arguments, output, errors);
    output.flush();
    errors.flush();
    return ostravine::StandardStreamsHeld("ostravine-results") ? code : 1;
}
