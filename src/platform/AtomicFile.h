// Whole-file reading and all-or-nothing replacement of files.
#pragma once

#include <string>

namespace ostravine {

// True when path names something that is not a directory.
bool FileExists(const std::string& path);

// Reads the whole file into bytes. Returns false when the file does not
// exist; any other failure (a directory, no permission) raises MessageError
// naming the file and the system's reason.
bool ReadWholeFile(const std::string& path, std::string& bytes);

// Makes path hold exactly bytes, or leaves it as it was: the bytes go to a
// temporary file in the same folder, which is flushed to disk and renamed
// over path. An existing file keeps its permission bits; a symbolic link is
// followed, so the file it points to is the one replaced. On failure no
// temporary file remains and MessageError says
// Cannot write "path": <the system's reason>.
void ReplaceFile(const std::string& path, const std::string& bytes);

// Removes path if it can; a failed deletion is ignored.
void DeleteFileIfExists(const std::string& path);

}  // namespace ostravine
