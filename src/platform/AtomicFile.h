// Files that only grow, bounded reading, and all-or-nothing replacement.
#pragma once

#include <cstddef>
#include <string>

namespace ostravine {

// True when path names something that is not a directory.
bool FileExists(const std::string& path);

// Reads the whole file into bytes. Returns false when the file does not
// exist. Anything else raises MessageError
// Cannot read "path": <reason>: a directory, no permission, or more than
// maxBytes bytes (which are never all held in memory). Opening never
// blocks, so a FIFO without a writer reads as empty.
bool ReadWholeFile(const std::string& path, std::string& bytes, std::size_t maxBytes = 64u << 20);

// Raises MessageError Cannot write "path": <reason> when path (after
// symbolic links) exists and is not a regular file: a folder, FIFO, device
// or socket. Touches nothing; an absent name passes.
void RequireRegularFileOrNothing(const std::string& path);

// Adds block to the end of path, creating the file if needed, under an
// exclusive lock on the folder that holds the name, which every writer of
// appended files and DeleteFilesLocked take: concurrent appends
// serialise and none is lost. When the file's last byte is neither CR nor
// LF, lineEnd goes in front of the block, in the same single write. The
// bytes before the end are never read, copied or rewritten, and the file
// keeps its inode, owner, mode and links. The data is synced before the
// lock goes. On any failure the file is cut back to its old length (a file
// this call created is removed) and MessageError says
// Cannot write "path": <reason>.
void AppendToFile(const std::string& path, const std::string& block, const std::string& lineEnd);

// Removes whichever of the names exist, each under the same folder lock
// that AppendToFile takes; a failed deletion is ignored.
void DeleteFilesLocked(const std::string& first, const std::string& second);

// Makes path hold exactly bytes, or leaves it as it was: the bytes go to a
// temporary file in the same folder, which is flushed to disk and renamed
// over path. An existing file keeps its permission bits; a symbolic link is
// followed, so the file it points to is the one replaced; what is not a
// regular file is refused. On failure no temporary file remains and
// MessageError says Cannot write "path": <the system's reason>.
void ReplaceFile(const std::string& path, const std::string& bytes);

// Removes path if it can; a failed deletion is ignored.
void DeleteFileIfExists(const std::string& path);

}  // namespace ostravine
