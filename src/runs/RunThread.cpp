/*
 * Hands jobs to a single worker thread. Start stores a job and marks the thread busy under the
 * mutex; Loop takes the job out, runs it unlocked and clears the mark. One condition variable
 * serves both the worker and the callers waiting for idleness.
 */
#include "runs/RunThread.h"

#include <exception>

#include "platform/Threads.h"

namespace ostravine {

// thread_ is declared last, so the mutex, the condition variable and the flags exist before Loop
// uses them.
RunThread::RunThread() : thread_([this] { Loop(); }) {}

RunThread::~RunThread() {
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return !busy_; });
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

bool RunThread::Start(std::function<void()> run) {
    {
        std::lock_guard lock(mutex_);
        if (busy_ || stopping_) return false;
        // Set here and not in Loop, so a second Start is refused even before the worker has woken.
        busy_ = true;
        next_ = std::move(run);
    }
    // Waiters for idleness share this condition variable; waking just one could miss the worker.
    changed_.notify_all();
    return true;
}

bool RunThread::Busy() const {
    std::lock_guard lock(mutex_);
    return busy_;
}

void RunThread::WaitUntilIdle() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !busy_; });
}

int RunThread::Processor() const {
    std::lock_guard lock(mutex_);
    return processor_;
}

void RunThread::Repin() {
    int processor = -1;
    try {
        processor = PinCallingThreadToCurrentProcessor();
    } catch (const std::exception&) {
        return;
    }
    // Pinning is done before the lock is taken; the mutex guards only the stored number.
    std::lock_guard lock(mutex_);
    processor_ = processor;
}

void RunThread::Loop() {
    for (;;) {
        std::function<void()> run;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [this] { return stopping_ || next_; });
            // A stored job goes first: the loop ends only when stopping with none left.
            if (!next_) return;
            run = std::move(next_);
            // A moved-from std::function has an unspecified value, so it is emptied for the next
            // wait to test.
            next_ = nullptr;
        }
        // Pinned anew for each run, where the system finds room at its start.
        Repin();
        try {
            run();
        } catch (...) {
        }
        // Whatever the job captured is destroyed before busy_ is cleared, so a caller that waited
        // for idleness finds nothing still held by it.
        run = nullptr;
        {
            std::lock_guard lock(mutex_);
            busy_ = false;
        }
        changed_.notify_all();
    }
}

}  // namespace ostravine
