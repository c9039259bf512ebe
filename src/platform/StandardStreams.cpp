// Writing standard output and standard error with every failure kept.
#include "platform/StandardStreams.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <mutex>

namespace ostravine {

namespace {

struct StreamState {
    std::FILE* file;
    const char* name;
    std::string reason;  // of the first failed write; empty while none failed
};

StreamState& Output() {
    static StreamState state{stdout, "standard output", {}};
    return state;
}

StreamState& Error() {
    static StreamState state{stderr, "standard error", {}};
    return state;
}

std::mutex& Guard() {
    static std::mutex guard;
    return guard;
}

std::string ReasonOf(int errorCode) {
    // The C library's text, as the result files' messages give it.
    const char* text = errorCode != 0 ? std::strerror(errorCode) : nullptr;
    return text != nullptr ? text : "Input/output error";
}

void Write(StreamState& stream, const std::string& text) {
    const std::lock_guard<std::mutex> hold(Guard());
    errno = 0;
    const bool written = std::fwrite(text.data(), 1, text.size(), stream.file) == text.size();
    const bool flushed = written && std::fflush(stream.file) == 0;
    if (!flushed && stream.reason.empty()) stream.reason = ReasonOf(errno);
}

// Flushes what went through the C and C++ streams directly and records a
// failure there too.
void Finish(StreamState& stream, std::ostream& cppStream) {
    errno = 0;
    cppStream.flush();
    const bool cppFailed = cppStream.fail();
    const int cppError = errno;
    errno = 0;
    const bool failed = std::fflush(stream.file) != 0 || std::ferror(stream.file) != 0;
    const int error = errno != 0 ? errno : cppError;
    if ((failed || cppFailed) && stream.reason.empty()) stream.reason = ReasonOf(error);
}

}  // namespace

void WriteStandardOutput(const std::string& text) { Write(Output(), text); }

void WriteStandardError(const std::string& text) { Write(Error(), text); }

bool StandardStreamsHeld(const std::string& programName) {
    const std::lock_guard<std::mutex> hold(Guard());
    Finish(Output(), std::cout);
    Finish(Error(), std::cerr);
    bool held = true;
    for (StreamState* stream : {&Output(), &Error()}) {
        if (stream->reason.empty()) continue;
        held = false;
        std::fprintf(stderr, "%s: Cannot write %s: %s\n", programName.c_str(), stream->name, stream->reason.c_str());
        std::fflush(stderr);
    }
    return held;
}

}  // namespace ostravine
