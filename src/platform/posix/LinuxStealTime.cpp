// /proc/stat and the current processor: Linux only; elsewhere nothing is told.
#include "platform/StealTime.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <string>

namespace ostravine {

// Gathers the text in 8192-byte pieces until a read returns zero or fails, then leaves finding the
// processor's figure to ParseStealTicks.
std::optional<std::int64_t> LinuxStealTicks(int cpu) {
#if defined(__linux__)
    const int file = ::open("/proc/stat", O_RDONLY | O_CLOEXEC);
    if (file < 0) return std::nullopt;
    std::string text;
    char buffer[8192];
    for (;;) {
        const ssize_t got = ::read(file, buffer, sizeof buffer);
        if (got <= 0) break;
        text.append(buffer, static_cast<std::size_t>(got));
        // Tested after the append, so the text can pass 4 MiB (4194304 bytes) by at most one
        // buffer.
        if (text.size() > (1u << 22)) break;
    }
    ::close(file);
    return ParseStealTicks(text, cpu);
#else
    (void)cpu;
    return std::nullopt;
#endif
}

std::optional<std::int64_t> InvoluntaryContextSwitches() {
#if defined(__linux__)
    rusage usage{};
    // RUSAGE_THREAD counts the calling thread alone, since its start; two readings compare only
    // when taken on one thread.
    if (getrusage(RUSAGE_THREAD, &usage) != 0) return std::nullopt;
    return static_cast<std::int64_t>(usage.ru_nivcsw);
#else
    return std::nullopt;
#endif
}

int CurrentProcessor() {
#if defined(__linux__)
    // Unless pinned, the thread may move right after this; -1 also means failure.
    return sched_getcpu();
#else
    return -1;
#endif
}

}  // namespace ostravine
