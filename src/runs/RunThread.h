// The thread the runs take place on: one for the program's life, doing one
// run at a time, each pinned to one processor.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace ostravine {

class RunThread {
public:
    RunThread();
    // Waits for the run under way, then ends the thread.
    ~RunThread();
    RunThread(const RunThread&) = delete;
    RunThread& operator=(const RunThread&) = delete;

    // Hands a run to the thread; false, and nothing done, while one is under
    // way. An exception that leaves the run is dropped: a run reports its
    // own failures.
    bool Start(std::function<void()> run);
    bool Busy() const;
    void WaitUntilIdle();
    // The processor the last run was pinned to; -1 before the first run and
    // when pinning was refused (the run then went wherever the system put it).
    int Processor() const;

private:
    void Loop();

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::function<void()> next_;
    bool busy_ = false;
    bool stopping_ = false;
    int processor_ = -1;
    std::thread thread_;
};

}  // namespace ostravine
