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
    // The processor the thread was last pinned to; -1 until a pin has
    // succeeded (until then runs go wherever the system puts them).
    int Processor() const;
    // Inside a run, on the thread: pinned anew as at the start of a run; a
    // refusal keeps the pin it has.
    void Repin();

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
