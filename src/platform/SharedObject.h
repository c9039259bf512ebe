// A shared object loaded into the process for the rest of its life.
#pragma once

#include <cstdint>
#include <string>

namespace ostravine {

// Loads exactly the file at an absolute path: every symbol bound at once,
// its own symbols kept to itself. Unloaded when the object goes, unless
// kept; a kept object stays until the process ends.
class SharedObject {
public:
    // Throws MessageError with the loader's own message.
    explicit SharedObject(const std::string& absolutePath);
    ~SharedObject();
    SharedObject(const SharedObject&) = delete;
    SharedObject& operator=(const SharedObject&) = delete;

    // What the addresses in its file (symbol values, section addresses)
    // are offset by in memory.
    std::uintptr_t Base() const;
    void Keep() { kept_ = true; }

private:
    void* handle_ = nullptr;
    bool kept_ = false;
};

}  // namespace ostravine
