// What the tests ask of the operating system beside the platform layer, to
// check it from outside: the processor sets, the current processor, the
// environment and the error codes the layer reports.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ostravine::test {

// The processors of the process's affinity set, ascending.
std::vector<std::uint32_t> ProcessProcessors();
// Those the calling thread may run on.
std::vector<std::uint32_t> CallingThreadProcessors();
std::uint32_t CurrentProcessor();
// Pins the calling thread; false when the system refuses.
bool PinCallingThread(std::uint32_t processor);
// Sets the process's affinity set; false when the system refuses.
bool SetProcessProcessors(const std::vector<std::uint32_t>& processors);

// Sets (or, without a value, removes) one environment variable.
void SetTestEnvironment(const char* name, const std::optional<std::string>& value);

// An endless device ("/dev/zero") read by ReadWholeFile: on Linux refused
// once it passes the limit; on Windows, where a device is no file to read,
// at once.
std::string EndlessDeviceReason(const std::string& limitReason);

// The codes of OsError for a refused argument and for a wait that timed out.
int InvalidArgumentErrorCode();
int TimedOutErrorCode();

// Holds the lock that appends to the file take, as another writer would,
// until it is destroyed.
class HeldFileLock {
public:
    virtual ~HeldFileLock() = default;
};
std::unique_ptr<HeldFileLock> HoldFileLock(const std::string& path);
// This process's number, as the names of side files carry it.
unsigned long ProcessNumber();
// How a lock held by this test process is named in the append's notices.
std::string HolderOfLocksHeldHere();

}  // namespace ostravine::test
