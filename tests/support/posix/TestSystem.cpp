/*
 * Asks the Linux kernel directly for processor sets, the current processor and the process number,
 * so that a test has answers that do not pass through the platform layer. Both affinity queries
 * fill a cpu_set_t that Members turns into a list, and both setters go the other way through
 * SetOf. A held file lock is an flock on an open descriptor, which the returned object owns and
 * closes.
 */
#include "TestSystem.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <pthread.h>
#include <sched.h>
#include <sys/file.h>
#include <unistd.h>

namespace ostravine::test {

namespace {

std::vector<std::uint32_t> Members(const cpu_set_t& set) {
    std::vector<std::uint32_t> cpus;
    // Counting upwards keeps the list ascending: a set of processors 0 and 2 gives {0, 2}.
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &set)) cpus.push_back(static_cast<std::uint32_t>(cpu));
    }
    return cpus;
}

cpu_set_t SetOf(const std::vector<std::uint32_t>& processors) {
    cpu_set_t set;
    CPU_ZERO(&set);
    for (const std::uint32_t cpu : processors) CPU_SET(cpu, &set);
    return set;
}

}  // namespace

std::vector<std::uint32_t> ProcessProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return {};
    return Members(set);
}

std::vector<std::uint32_t> CallingThreadProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (pthread_getaffinity_np(pthread_self(), sizeof set, &set) != 0) return {};
    return Members(set);
}

std::uint32_t CurrentProcessor() { return static_cast<std::uint32_t>(sched_getcpu()); }

bool PinCallingThread(std::uint32_t processor) {
    const cpu_set_t set = SetOf({processor});
    // The pthread calls return the error number itself and not -1, so 0 is the one success.
    return pthread_setaffinity_np(pthread_self(), sizeof set, &set) == 0;
}

bool SetProcessProcessors(const std::vector<std::uint32_t>& processors) {
    const cpu_set_t set = SetOf(processors);
    return sched_setaffinity(0, sizeof set, &set) == 0;
}

void SetTestEnvironment(const char* name, const std::optional<std::string>& value) {
    if (value) {
        ::setenv(name, value->c_str(), 1);
    } else {
        ::unsetenv(name);
    }
}

std::string EndlessDeviceReason(const std::string& limitReason) { return limitReason; }

int InvalidArgumentErrorCode() { return EINVAL; }
int TimedOutErrorCode() { return ETIMEDOUT; }

namespace {

class FlockHeld final : public HeldFileLock {
public:
    explicit FlockHeld(int fd) : fd_(fd) {}
    // Closing the descriptor also drops its flock, so no unlock comes first.
    ~FlockHeld() override { ::close(fd_); }

private:
    int fd_;
};

}  // namespace

std::unique_ptr<HeldFileLock> HoldFileLock(const std::string& path) {
    // Without O_CREAT the file must exist already. O_CLOEXEC keeps the descriptor out of programs
    // started by the test, where an inherited copy would hold the lock beyond the close here.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // Without LOCK_NB this waits while another open of the file holds the lock.
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0) return nullptr;
    return std::make_unique<FlockHeld>(fd);
}

unsigned long ProcessNumber() { return static_cast<unsigned long>(::getpid()); }

// The kernel cuts the name in comm to 15 characters, so a longer program name appears shortened.
std::string HolderOfLocksHeldHere() {
    std::ifstream comm("/proc/self/comm");
    std::string name;
    std::getline(comm, name);
    return "process " + std::to_string(::getpid()) + " (" + name + ")";
}

}  // namespace ostravine::test
