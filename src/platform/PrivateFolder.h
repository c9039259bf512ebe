// A folder of the process's own for files that nobody else may see or change.
#pragma once

#include <string>

namespace ostravine {

// Made with a name nobody can guess beforehand and mode 0700, in TMPDIR when
// that names an absolute folder, else in /tmp; removed with everything in it
// when the object goes, or, on POSIX systems, by a guardian process of its
// own when this process ends first, by whatever signal (SIGKILL too).
// Throws MessageError, naming the folder (and TMPDIR when that named it),
// when it cannot be made.
class PrivateFolder {
public:
    PrivateFolder();
    ~PrivateFolder();
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;

    // Absolute, without a final slash.
    const std::string& Path() const { return path_; }

private:
    std::string path_;
    int guardian_ = -1;  // its process
    int told_ = -1;      // the pipe that tells it
};

}  // namespace ostravine
