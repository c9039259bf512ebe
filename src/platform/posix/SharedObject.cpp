// A shared object loaded into the process, over dlopen.
#include "platform/SharedObject.h"

#include <dlfcn.h>
#include <link.h>

#include "platform/Errors.h"

namespace ostravine {

namespace {

std::string LoaderMessage() {
    const char* message = dlerror();
    return message != nullptr ? message : "the loader gives no reason";
}

}  // namespace

SharedObject::SharedObject(const std::string& absolutePath) {
    if (absolutePath.empty() || absolutePath.front() != '/') {
        // A name without a slash would send the loader searching.
        throw MessageError("not an absolute path: " + absolutePath);
    }
    handle_ = dlopen(absolutePath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) throw MessageError(LoaderMessage());
}

SharedObject::~SharedObject() {
    if (!kept_ && handle_ != nullptr) dlclose(handle_);
}

std::uintptr_t SharedObject::Base() const {
    link_map* map = nullptr;
    if (dlinfo(handle_, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr) return 0;
    return static_cast<std::uintptr_t>(map->l_addr);
}

}  // namespace ostravine
