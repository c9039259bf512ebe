// Affinity set and pinned worker threads over POSIX threads.
#include "platform/Threads.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <sched.h>
#include <time.h>
#include <unistd.h>

#include "platform/Errors.h"

namespace ostravine {

namespace {

class CpuSet {
public:
    explicit CpuSet(int processors) : processors_(processors), set_(CPU_ALLOC(processors)) {
        if (set_ == nullptr) RaiseOsError(ENOMEM);
        CPU_ZERO_S(Size(), set_);
    }
    ~CpuSet() { CPU_FREE(set_); }
    CpuSet(const CpuSet&) = delete;
    CpuSet& operator=(const CpuSet&) = delete;

    std::size_t Size() const { return CPU_ALLOC_SIZE(processors_); }
    int Processors() const { return processors_; }
    cpu_set_t* Get() const { return set_; }

private:
    int processors_;
    cpu_set_t* set_;
};

// The main thread's affinity set as a list of processor numbers, ascending.
std::vector<int> MainThreadProcessors() {
    // The kernel refuses a buffer smaller than its own mask (EINVAL), so grow
    // until it fits: machines with more than 1024 processors exist.
    for (int processors = 1024;; processors *= 2) {
        CpuSet set(processors);
        // The main thread's set, not the caller's: a thread of ours that
        // pinned itself must not make the process look like one with a
        // single processor.
        if (sched_getaffinity(::getpid(), set.Size(), set.Get()) == 0) {
            std::vector<int> allowed;
            for (int cpu = 0; cpu < processors; ++cpu) {
                if (CPU_ISSET_S(cpu, set.Size(), set.Get())) allowed.push_back(cpu);
            }
            return allowed;
        }
        if (errno != EINVAL || processors >= (1 << 20)) RaiseLastOsError();
    }
}

// The main thread's set from before it first pinned itself (a headless
// batch runs on the main thread and pins it), empty while it never has.
std::mutex BeforePinningMutex;
std::vector<int> MainThreadBeforePinning;

// The process's affinity set as a list of processor numbers, ascending.
std::vector<int> AllowedProcessors() {
    {
        const std::lock_guard lock(BeforePinningMutex);
        if (!MainThreadBeforePinning.empty()) return MainThreadBeforePinning;
    }
    return MainThreadProcessors();
}

// Shared by the caller and every worker: a worker that outlives the wait
// keeps it alive until it has written its slot.
struct PinnedRun {
    std::uint32_t (*work)();
    std::vector<std::uint32_t> slots;
};

struct WorkerStart {
    std::shared_ptr<PinnedRun> run;
    std::size_t index;
};

void* PinnedWorker(void* argument) {
    const std::unique_ptr<WorkerStart> start(static_cast<WorkerStart*>(argument));
    start->run->slots[start->index] = start->run->work();
    return nullptr;
}

class ThreadAttributes {
public:
    ThreadAttributes() {
        if (const int error = pthread_attr_init(&attributes_); error != 0) RaiseOsError(error);
    }
    ~ThreadAttributes() { pthread_attr_destroy(&attributes_); }
    ThreadAttributes(const ThreadAttributes&) = delete;
    ThreadAttributes& operator=(const ThreadAttributes&) = delete;
    pthread_attr_t* Get() { return &attributes_; }

private:
    pthread_attr_t attributes_;
};

// Joins what finishes in time; whatever is left when it is destroyed is
// detached, so an early exception leaves no thread unaccounted for.
class Workers {
public:
    ~Workers() {
        for (const pthread_t thread : pending_) pthread_detach(thread);
    }
    void Add(pthread_t thread) { pending_.push_back(thread); }

    // 0, or the first error (ETIMEDOUT when the deadline passed).
    int JoinAllBefore(const timespec& deadline) {
        while (!pending_.empty()) {
            const int error = pthread_clockjoin_np(pending_.back(), nullptr, CLOCK_MONOTONIC, &deadline);
            if (error != 0) return error;
            pending_.pop_back();
        }
        return 0;
    }

private:
    std::vector<pthread_t> pending_;
};

timespec DeadlineAfter(std::chrono::milliseconds wait) {
    timespec now{};
    if (clock_gettime(CLOCK_MONOTONIC, &now) != 0) RaiseLastOsError();
    const auto total = std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec) + wait;
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(total);
    timespec deadline{};
    deadline.tv_sec = static_cast<time_t>(seconds.count());
    deadline.tv_nsec = static_cast<long>(std::chrono::nanoseconds(total - seconds).count());
    return deadline;
}

}  // namespace

std::uint32_t ProcessorCount() { return static_cast<std::uint32_t>(AllowedProcessors().size()); }

int PinCallingThreadToCurrentProcessor() {
    const std::vector<int> allowed = AllowedProcessors();
    if (allowed.empty()) RaiseOsError(EINVAL);
    if (::gettid() == ::getpid()) {
        const std::lock_guard lock(BeforePinningMutex);
        if (MainThreadBeforePinning.empty()) MainThreadBeforePinning = allowed;
    }
    // First free to go wherever the system places it now, so that a
    // processor that has become busy since the last pinning is left.
    CpuSet all(allowed.back() + 1);
    for (const int cpu : allowed) CPU_SET_S(cpu, all.Size(), all.Get());
    if (const int error = pthread_setaffinity_np(pthread_self(), all.Size(), all.Get()); error != 0) {
        RaiseOsError(error);
    }
    // A thread that wakes up is placed on an idle processor if there is one;
    // a running one stays where it is.
    const timespec pause{0, 50'000};
    nanosleep(&pause, nullptr);
    const int current = sched_getcpu();
    if (current < 0) RaiseLastOsError();
    if (std::find(allowed.begin(), allowed.end(), current) == allowed.end()) RaiseOsError(EINVAL);
    CpuSet pin(current + 1);
    CPU_SET_S(current, pin.Size(), pin.Get());
    if (const int error = pthread_setaffinity_np(pthread_self(), pin.Size(), pin.Get()); error != 0) {
        RaiseOsError(error);
    }
    return current;
}

std::vector<std::uint32_t> RunPinnedOnEachProcessor(std::uint32_t count, std::uint32_t (*work)(),
                                                    std::chrono::milliseconds deadline) {
    const std::vector<int> allowed = AllowedProcessors();
    if (count > allowed.size()) RaiseOsError(EINVAL);
    const int highest = allowed.empty() ? 0 : allowed.back();

    auto run = std::make_shared<PinnedRun>();
    run->work = work;
    run->slots.assign(count, 0);

    Workers workers;
    for (std::uint32_t i = 0; i < count; ++i) {
        CpuSet pin(highest + 1);
        CPU_SET_S(allowed[i], pin.Size(), pin.Get());
        ThreadAttributes attributes;
        // Pinned through the attributes, so the thread never runs elsewhere.
        if (const int error = pthread_attr_setaffinity_np(attributes.Get(), pin.Size(), pin.Get()); error != 0) {
            RaiseOsError(error);
        }
        auto start = std::make_unique<WorkerStart>(WorkerStart{run, i});
        pthread_t thread;
        if (const int error = pthread_create(&thread, attributes.Get(), PinnedWorker, start.get()); error != 0) {
            RaiseOsError(error);
        }
        start.release();  // the worker owns it now
        workers.Add(thread);
    }
    if (const int error = workers.JoinAllBefore(DeadlineAfter(deadline)); error != 0) RaiseOsError(error);
    return run->slots;
}

}  // namespace ostravine
