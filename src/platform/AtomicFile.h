// Files that only grow, bounded reading, and all-or-nothing replacement.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <utility>

#include "platform/Errors.h"

namespace ostravine {

// Every message below names the path with its folder: a name relative to
// the current folder comes with that folder before it.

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

// Raises the MessageError that AppendToFile would raise for whatever can be
// known without writing: the folder is missing or not writable, the name
// leads nowhere (a loop, a link into a missing folder) or to no regular
// file, the file or its file system is read-only, or the file system has
// less than bytesNeeded free. Touches nothing.
void RequireAppendable(const std::string& path, unsigned long long bytesNeeded);

// How long an append waits for a lock that another process holds, and
// whom it tells once the wait has lasted.
struct LockWait {
    double NoticeAfterSeconds = 1.0;
    double GiveUpAfterSeconds = 30.0;
    // Called once, on the waiting thread, with a text that names the file
    // and, where the system tells, the process that holds the lock.
    std::function<void(const std::string& notice)> Notice;
};

// The append gave up waiting for the lock; the message names the side file
// that holds the block instead or, when none could be written, says why and
// Unkept() gives the block, for the caller to keep elsewhere.
class LockNotTaken : public MessageError {
public:
    LockNotTaken(const std::string& message, std::string unkept) : MessageError(message), unkept_(std::move(unkept)) {}
    const std::string& Unkept() const noexcept { return unkept_; }

private:
    std::string unkept_;
};

// Adds block to the end of path, creating the file if needed, under an
// exclusive lock on the file itself, so that every name of one file (links
// in other folders included) shares one lock; creating and deleting also
// take the lock of the folder that holds the name. Concurrent appends
// serialise and none is lost. When the file's last byte is neither CR nor
// LF, or cannot be read (a write-only file), lineEnd goes in front of the
// block, in the same single write. The bytes before the end are never
// copied or rewritten, and the file keeps its inode, owner, mode and links.
// No signal (a file-size limit, a broken pipe) can end the program between
// the first byte and the cut-back. The data is synced before the lock goes.
// On any failure, a short write included, the file is cut back to its old
// length (a file this call created is removed) and MessageError says
// Cannot write "path": <reason>. A lock still held by another process
// after wait.GiveUpAfterSeconds raises LockNotTaken, the block written to a
// new file beside path that the message names.
void AppendToFile(const std::string& path, const std::string& block, const std::string& lineEnd,
                  const LockWait& wait = {});

// Removes whichever of the names lead to a regular file (a link to one
// loses the link), each under the folder's lock and the file's own lock
// that AppendToFile takes; anything else, and a failed deletion, is left.
void DeleteFilesLocked(const std::string& first, const std::string& second, const LockWait& wait = {});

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
