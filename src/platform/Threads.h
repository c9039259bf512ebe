// Processor count, short worker threads pinned to one processor each, and
// pinning the calling thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

namespace ostravine {

// The number of processors this process may run on (its affinity set, not
// the processors of the machine). Raises OsError when the query fails.
std::uint32_t ProcessorCount();

// Lets the calling thread move to whichever processor of the process's set
// the system gives it on waking from a short sleep (an idle one, if any),
// then pins it there, rather than to one fixed processor that every copy of
// the program would share. Returns the processor's number.
// The set that ProcessorCount and RunPinnedOnEachProcessor read stays the
// process's, also when the caller is the main thread: from then on they
// read the set it had before it was first pinned. Raises OsError.
int PinCallingThreadToCurrentProcessor();

// Runs work once on each of the first `count` processors of the affinity
// set, one thread per processor, each pinned before it first runs, and
// returns what each returned (slot i: the i-th processor of the set). Waits
// at most `deadline` for all of them; a thread that misses it goes on
// running but writes only into storage that it shares ownership of, so
// nothing released is touched. Raises OsError when a thread cannot be
// started or pinned, when `count` exceeds the affinity set, and (ETIMEDOUT)
// when the deadline passes.
std::vector<std::uint32_t> RunPinnedOnEachProcessor(std::uint32_t count, std::uint32_t (*work)(),
                                                    std::chrono::milliseconds deadline);

}  // namespace ostravine
