// Appending to files under their own lock, reading them bounded, and
// replacing them all or nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <fcntl.h>
#include <unistd.h>

#include "TemporaryFolder.h"
#include "ChildProcess.h"
#include "platform/AtomicFile.h"
#include "platform/Errors.h"

namespace ostravine {
namespace {

namespace fs = std::filesystem;

// Exercises appending, reading, replacing and deleting against real files in a temporary folder.
// Errors are compared as whole sentences: MessageOf turns a thrown MessageError into its text, and
// Reason supplies the system's wording for the expected errno. Steps that change resource limits,
// the account, the working folder or the mounts run in a child process, so the test program itself
// stays as it was; the child hands back a string that the parent compares. A string starting with
// "child:" means the child could not set itself up, and as it matches no expectation it fails the
// test. Listing the folder afterwards shows files left behind.
std::string Reason(int errorCode) { return std::strerror(errorCode); }

class AtomicFileTest : public ::testing::Test {
protected:
    // The permissions are set, not added, so the folder ends up as 0755. An unprivileged child can
    // enter and list it but not create names in it; a case that needs such a child to create files
    // makes a subfolder with wider bits.
    void SetUp() override {
        folder_ = test::MakeTemporaryFolder("atomic-file");
        // Open to the unprivileged account that some cases run as.
        fs::permissions(folder_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                     fs::perms::others_read | fs::perms::others_exec);
    }
    // Runs after a failed ASSERT too, so what a test leaves in the folder has to be something the
    // removal can walk.
    void TearDown() override { test::RemoveTemporaryFolder(folder_); }

    std::string PathOf(const std::string& name) const { return (folder_ / name).string(); }

    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file, so the bytes are there for the next call. An existing file is emptied first but keeps
    // its inode and its mode.
    static void Write(const std::string& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary) << bytes;
    }
    // Reads through the function under test, without a limit argument. An absent file is a failed
    // expectation here, not an empty result that could pass unnoticed.
    static std::string Read(const std::string& path) {
        std::string bytes;
        EXPECT_TRUE(ReadWholeFile(path, bytes)) << path;
        return bytes;
    }
    // Everything in a folder, so a stray temporary file shows up.
    static std::vector<std::string> Names(const fs::path& folder) {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
        // A directory iterator promises no order, so the names are sorted; expected lists must
        // therefore be written in byte order, as in "hard link.txt", "link.txt", "target.txt".
        std::sort(names.begin(), names.end());
        return names;
    }
    static mode_t ModeOf(const std::string& path) {
        struct stat info {};
        EXPECT_EQ(::stat(path.c_str(), &info), 0);
        // The mask drops the file type and keeps the permission bits with set-user-ID,
        // set-group-ID and sticky, so the result compares directly with an octal mode such as
        // 0644.
        return info.st_mode & 07777;
    }
    // Gives the text of a MessageError, or "no error" when the work returns normally, so success
    // and failure can be compared as strings and joined into one. An exception of another kind
    // passes through to the caller.
    static std::string MessageOf(const std::function<void()>& work) {
        try {
            work();
        } catch (const MessageError& error) {
            return error.what();
        }
        return "no error";
    }

    fs::path folder_;
};

TEST_F(AtomicFileTest, FileExistsOnlyForWhatIsNotAFolder) {
    Write(PathOf("file.txt"), "x");
    fs::create_directory(PathOf("folder"));
    EXPECT_TRUE(FileExists(PathOf("file.txt")));
    EXPECT_FALSE(FileExists(PathOf("absent.txt")));
    EXPECT_FALSE(FileExists(PathOf("folder")));
}

TEST_F(AtomicFileTest, ReadingAnAbsentFileIsNoError) {
    // The earlier value is a marker: when the function answers false it must leave the caller's
    // string untouched.
    std::string bytes = "kept";
    EXPECT_FALSE(ReadWholeFile(PathOf("absent.txt"), bytes));
    EXPECT_EQ(bytes, "kept");
}

TEST_F(AtomicFileTest, ReadingGivesEveryByte) {
    // The length is given because a zero byte in the middle would otherwise end the string. The
    // literal has eleven written bytes; the twelfth is its closing zero, so the content ends in a
    // zero byte as well.
    const std::string content("a\r\nb\nc\rd\0e\xff", 12);
    Write(PathOf("mixed.txt"), content);
    EXPECT_EQ(Read(PathOf("mixed.txt")), content);
}

TEST_F(AtomicFileTest, ReadingWhatIsNoFileNamesTheFileAndTheReason) {
    fs::create_directory(PathOf("folder"));
    Write(PathOf("file.txt"), "x");
    // Neither case counts as an absent file, which would give false without an error. A path below
    // a plain file fails with ENOTDIR, not ENOENT, and so has to be reported.
    const struct {
        std::string path;
        int reason;
    } cases[] = {{PathOf("folder"), EISDIR}, {PathOf("file.txt") + "/below.txt", ENOTDIR}};
    for (const auto& c : cases) {
        std::string bytes;
        EXPECT_EQ(MessageOf([&] { ReadWholeFile(c.path, bytes); }),
                  "Cannot read \"" + c.path + "\": " + Reason(c.reason));
    }
}

TEST_F(AtomicFileTest, ReadingStopsAtTheLimitWhateverTheNameIs) {
    Write(PathOf("large.txt"), std::string(1000, 'x'));
    // The device never ends and its reported size is zero, so a limit checked against the size
    // alone would not stop the read; the bytes have to be counted as they arrive.
    fs::create_symlink("/dev/zero", PathOf("zeros"));
    for (const std::string name : {"large.txt", "zeros"}) {
        std::string bytes = "kept";
        // The limit itself is still allowed: the file of 1000 bytes is refused at 999 and read in
        // full at 1000 below. A refused read also leaves the marker in place instead of handing
        // over the part already read.
        EXPECT_EQ(MessageOf([&] { ReadWholeFile(PathOf(name), bytes, 999); }),
                  "Cannot read \"" + PathOf(name) + "\": More than 999 bytes");
        EXPECT_EQ(bytes, "kept");
    }
    std::string bytes;
    EXPECT_TRUE(ReadWholeFile(PathOf("large.txt"), bytes, 1000));
    EXPECT_EQ(bytes.size(), 1000u);
}

TEST_F(AtomicFileTest, AFifoWithoutAWriterReadsAsEmptyAndDoesNotBlock) {
    // A plain open for reading would wait here until some process opened the FIFO for writing.
    // Without a writer a read reports the end at once, so the result is true with an empty string,
    // unlike an absent file, which gives false and keeps the marker.
    ASSERT_EQ(::mkfifo(PathOf("fifo").c_str(), 0600), 0);
    std::string bytes = "kept";
    EXPECT_TRUE(ReadWholeFile(PathOf("fifo"), bytes));
    EXPECT_EQ(bytes, "");
}

// The kinds of name that are no file to append to, each made in the folder.
struct OddName {
    const char* kind;
    std::function<void(const std::string& path)> make;
    // The end of the expected message, after the quoted path: the system's text for a folder, a
    // sentence naming the kind for the others.
    std::string reason;
    // Asked after the refused calls, so it has to look at the name itself and, for a link, at what
    // it points to.
    std::function<bool(const std::string& path)> unchanged;
};

// Checks the device behind a link as well as the link: a replacement that followed the link could,
// with enough rights, put a regular file where the device was.
bool IsCharacterDevice(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISCHR(info.st_mode);
}

std::vector<OddName> OddNames() {
    return {
        {"folder", [](const std::string& p) { fs::create_directory(p); }, std::strerror(EISDIR),
         [](const std::string& p) { return fs::is_directory(p) && fs::is_empty(p); }},
        {"FIFO", [](const std::string& p) { ::mkfifo(p.c_str(), 0600); }, "Not a regular file but a FIFO",
         [](const std::string& p) { return fs::is_fifo(p); }},
        {"link to /dev/null", [](const std::string& p) { fs::create_symlink("/dev/null", p); },
         "Not a regular file but a character device",
         [](const std::string& p) { return fs::is_symlink(p) && IsCharacterDevice("/dev/null"); }},
        {"link to /dev/zero", [](const std::string& p) { fs::create_symlink("/dev/zero", p); },
         "Not a regular file but a character device",
         [](const std::string& p) { return fs::is_symlink(p) && IsCharacterDevice("/dev/zero"); }},
        {"socket",
         [](const std::string& p) {
             const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
             // Binding is what creates the socket's name in the folder, and closing the descriptor
             // does not remove it. The address starts zeroed and the copy leaves out its last
             // byte, so the path stays terminated; a path too long for the field would be cut, and
             // the socket would appear under another name.
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             std::strncpy(address.sun_path, p.c_str(), sizeof address.sun_path - 1);
             ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
             ::close(fd);
         },
         "Not a regular file but a socket", [](const std::string& p) { return fs::is_socket(p); }},
    };
}

TEST_F(AtomicFileTest, OnlyRegularFilesAreAppendedToOrReplacedAndTheRestIsLeftAlone) {
    int made = 0;
    for (const OddName& odd : OddNames()) {
        const std::string path = PathOf("result " + std::to_string(++made) + ".txt");
        odd.make(path);
        // Looks at the name without following it, so a link counts as made by its own presence. If
        // a kind could not be created, the checks below would meet an absent file, which is
        // accepted, and the failure would mislead.
        ASSERT_TRUE(fs::exists(fs::symlink_status(path))) << odd.kind;
        const std::string expected = "Cannot write \"" + path + "\": " + odd.reason;
        EXPECT_EQ(MessageOf([&] { RequireRegularFileOrNothing(path); }), expected);
        EXPECT_EQ(MessageOf([&] { AppendToFile(path, "block\r\n", "\r\n"); }), expected);
        // All three entry points must refuse with the same sentence, so a caller that checks first
        // and one that writes at once report alike.
        EXPECT_EQ(MessageOf([&] { ReplaceFile(path, "content"); }), expected);
        EXPECT_TRUE(odd.unchanged(path)) << odd.kind;
    }
    Write(PathOf("plain.txt"), "x");
    EXPECT_EQ(MessageOf([&] { RequireRegularFileOrNothing(PathOf("plain.txt")); }), "no error");
    EXPECT_EQ(MessageOf([&] { RequireRegularFileOrNothing(PathOf("absent.txt")); }), "no error");
    // One name for each odd kind plus plain.txt. A temporary file left by a refused replacement,
    // or an absent.txt created by the mere check, would raise the count.
    EXPECT_EQ(Names(folder_).size(), OddNames().size() + 1) << "nothing else is made";
}

TEST_F(AtomicFileTest, AppendingCreatesTheFileOrAddsToItsEnd) {
    // The umask is fixed so that the mode of a new file is known whatever the environment sets:
    // 0666 without 022 is 0644. It belongs to the whole process and is put back right after the
    // append.
    const mode_t mask = ::umask(022);
    AppendToFile(PathOf("new.txt"), "first\r\n", "\r\n");
    ::umask(mask);
    EXPECT_EQ(Read(PathOf("new.txt")), "first\r\n");
    EXPECT_EQ(ModeOf(PathOf("new.txt")), 0644u);

    // The separator goes in only when there are earlier bytes and the last one is neither a line
    // feed nor a carriage return. An empty file takes the block alone, and a final zero byte
    // counts as an open line: "a\0" becomes "a\0<end>block". The visible "<end>" shows exactly
    // where it is inserted.
    const struct {
        std::string earlier;
        std::string expected;
    } cases[] = {
        // clang-format off
        {"", "block"},
        {"a\r\n", "a\r\nblock"},
        {"a\n", "a\nblock"},
        {"a\r", "a\rblock"},
        {std::string("a\0", 2), std::string("a\0", 2) + "<end>block"},
        {"no end", "no end<end>block"},
        // clang-format on
    };
    for (const auto& c : cases) {
        Write(PathOf("old.txt"), c.earlier);
        AppendToFile(PathOf("old.txt"), "block", "<end>");
        EXPECT_EQ(Read(PathOf("old.txt")), c.expected) << c.earlier;
    }
    EXPECT_EQ(Names(folder_), (std::vector<std::string>{"new.txt", "old.txt"}));
}

TEST_F(AtomicFileTest, AppendingKeepsTheFileItselfItsModeLinksAndLinkTargets) {
    Write(PathOf("target.txt"), "old\r\n");
    fs::permissions(PathOf("target.txt"), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    fs::create_hard_link(PathOf("target.txt"), PathOf("hard link.txt"));
    fs::create_symlink(PathOf("target.txt"), PathOf("link.txt"));
    struct stat before {};
    ASSERT_EQ(::stat(PathOf("target.txt").c_str(), &before), 0);

    AppendToFile(PathOf("link.txt"), "new\r\n", "\r\n");
    AppendToFile(PathOf("hard link.txt"), "newer\r\n", "\r\n");

    struct stat after {};
    ASSERT_EQ(::stat(PathOf("target.txt").c_str(), &after), 0);
    // Writing a copy and renaming it over the name would give a new inode and cut the hard link
    // off from it. The same inode with two links shows that both appends went into the existing
    // file; the symbolic link does not add to the link count.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_nlink, 2u);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_TRUE(fs::is_symlink(PathOf("link.txt")));
    EXPECT_EQ(Read(PathOf("target.txt")), "old\r\nnew\r\nnewer\r\n");
    EXPECT_EQ(Names(folder_), (std::vector<std::string>{"hard link.txt", "link.txt", "target.txt"}));
}

// Bytes that a read() of this process has taken in, as the kernel counts them.
long long BytesReadSoFar() {
    std::ifstream io("/proc/self/io");
    std::string key;
    long long value = 0;
    // Each line is a name, a colon and a number. Extraction splits at white space, so the colon
    // stays part of the key. Without the file or the line the result is -1, which the caller tests
    // for before it trusts a difference.
    while (io >> key >> value) {
        if (key == "rchar:") return value;
    }
    return -1;
}

TEST_F(AtomicFileTest, AppendingReadsNothingOfWhatIsThereButItsLastByte) {
    // A sparse gigabyte: reading it, or copying it, would show at once.
    const std::string path = PathOf("large.txt");
    Write(path, "");
    // Extending the file leaves a hole that reads as zeros and takes up hardly any disk space. Its
    // last byte is therefore zero, not a line end, so the append has to put the separator in.
    fs::resize_file(path, 1ull << 30);
    const long long before = BytesReadSoFar();
    ASSERT_GE(before, 0);
    AppendToFile(path, "block\r\n", "\r\n");
    // The counter also includes the reading of the counter file itself, so the difference is not
    // exactly one byte; the bound leaves room for that and is still far below the gigabyte.
    EXPECT_LT(BytesReadSoFar() - before, 4096);
    // Two bytes of separator and seven of block follow the old content.
    EXPECT_EQ(fs::file_size(path), (1ull << 30) + 2 + 7);
    std::ifstream file(path, std::ios::binary);
    // Starts at the last old byte, so the ten bytes read are that zero, the two of the separator
    // and the seven of the block.
    file.seekg((1ll << 30) - 1);
    std::string tail(10, '?');
    file.read(tail.data(), 10);
    EXPECT_EQ(tail, std::string("\0\r\nblock\r\n", 10));
    EXPECT_EQ(Names(folder_), std::vector<std::string>{"large.txt"});
}

TEST_F(AtomicFileTest, AnAppendThatFailsHalfwayCutsTheFileBackAndNamesTheReason) {
    Write(PathOf("result.txt"), "old\r\n");
    for (const std::string name : {"result.txt", "new.txt"}) {
        const std::string path = PathOf(name);
        const std::string message = RunInChild([&] {
            // With the signal ignored, a write past the limit fails with EFBIG instead of ending
            // the child.
            std::signal(SIGXFSZ, SIG_IGN);
            // Sixteen bytes let part of the block through in both cases: "old\r\n" takes five, so
            // eleven more fit, and a new file gets sixteen of the hundred. The append must undo
            // that part: cut the old file back to five bytes and remove the one it created.
            const rlimit limit{16, 16};
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return std::string("child: no file size limit");
            return MessageOf([&] { AppendToFile(path, std::string(100, 'x'), "\r\n"); });
        });
        EXPECT_EQ(message, "Cannot write \"" + path + "\": " + Reason(EFBIG));
    }
    EXPECT_EQ(Read(PathOf("result.txt")), "old\r\n");
    EXPECT_EQ(Names(folder_), std::vector<std::string>{"result.txt"}) << "a file the append made goes again";
}

// A name in the current folder, as a run's result file is given, is said
// with that folder, in the words used for the full path.
TEST_F(AtomicFileTest, ANameInTheCurrentFolderIsSaidWithTheFolder) {
    fs::create_directory(PathOf("result.txt"));  // where the file would be
    // Links in the folder's path are resolved here, because the name of the current folder comes
    // back resolved once the child has changed into it; the unresolved path might not match.
    const std::string full = fs::canonical(folder_).string() + "/result.txt";
    const std::string outcome = RunInChild([&] {
        if (::chdir(folder_.c_str()) != 0) return std::string("child: cannot enter the folder");
        std::string bytes;
        return MessageOf([&] { AppendToFile("result.txt", "block\r\n", "\r\n"); }) + "|" +
               MessageOf([&] { ReadWholeFile("result.txt", bytes); });
    });
    // The same two calls with the full path supply the expected words. The check after them keeps
    // two equal but wrong results, such as "no error" on both sides, from passing.
    std::string bytes;
    EXPECT_EQ(outcome, MessageOf([&] { AppendToFile(full, "block\r\n", "\r\n"); }) + "|" +
                           MessageOf([&] { ReadWholeFile(full, bytes); }));
    EXPECT_NE(outcome.find("Cannot write \"" + full + "\": "), std::string::npos) << outcome;
}

// Permission bits do not bind root, so this runs as an ordinary user.
TEST_F(AtomicFileTest, AppendingToAReadOnlyFileIsRefusedAndLeavesIt) {
    Write(PathOf("result.txt"), "old\r\n");
    // Mode 0404. A child that root started runs as another account and is bound by the bits for
    // others, while an ordinary user's child is bound by the owner's; both may read and neither
    // may write.
    fs::permissions(PathOf("result.txt"), fs::perms::owner_read | fs::perms::others_read);
    const std::string path = PathOf("result.txt");
    const std::string message = RunInChild([&] {
        if (!DropPrivilege()) return std::string("child: cannot drop privilege");
        return MessageOf([&] { AppendToFile(path, "new\r\n", "\r\n"); });
    });
    EXPECT_EQ(message, "Cannot write \"" + path + "\": " + Reason(EACCES));
    EXPECT_EQ(Read(path), "old\r\n");
}

// A file without a write bit is refused to root too, as the Windows
// programs refuse a read-only file, before and at the write, appended or
// replaced; as an ordinary user the same, through the permission bits.
TEST_F(AtomicFileTest, AFileNobodyMayWriteIsRefusedWhoeverRunsTheProgram) {
    // Modes 0444, 0500 and 0000: no write bit for anyone, with the other bits varied. Root passes
    // ordinary permission checks, so a refusal there has to come from looking at the mode.
    for (const fs::perms mode : {fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read,
                                 fs::perms::owner_read | fs::perms::owner_exec, fs::perms::none}) {
        const std::string path = PathOf("result.txt");
        Write(path, "old\r\n");
        fs::permissions(path, mode);
        const std::string refused = "Cannot write \"" + path + "\": " + Reason(EACCES);
        // The second argument is the room the coming block needs; a huge value gives ENOSPC in a
        // later test. Here the missing write bit decides.
        EXPECT_EQ(MessageOf([&] { RequireAppendable(path, 4096); }), refused);
        EXPECT_EQ(MessageOf([&] { AppendToFile(path, "new\r\n", "\r\n"); }), refused);
        EXPECT_EQ(MessageOf([&] { ReplaceFile(path, "new\r\n"); }), refused);
        // The last mode lets an ordinary owner not even read, so the bits are opened again before
        // the content is checked.
        fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
        EXPECT_EQ(Read(path), "old\r\n");
        EXPECT_EQ(Names(folder_), std::vector<std::string>{"result.txt"});
        fs::remove(path);
    }
}

// What /proc/self/comm says, as the kernel's table of locks names a process.
std::string OwnProcessName() {
    std::ifstream comm("/proc/self/comm");
    std::string name;
    // Drops the line feed that ends the file, so the name can be put straight into the expected
    // message.
    std::getline(comm, name);
    return name;
}

// The lock is the file's, whatever name it is reached by: one taken through
// a hard link in another folder holds back an append through a symbolic
// link, which says who holds it after the notice time and waits on.
TEST_F(AtomicFileTest, AppendingWaitsForTheFilesOwnLockAndSaysWhoHoldsIt) {
    fs::create_directory(PathOf("one"));
    fs::create_directory(PathOf("two"));
    const std::string path = PathOf("one/result.txt");
    Write(path, "old\r\n");
    fs::create_hard_link(path, PathOf("two/hard.txt"));
    fs::create_symlink(path, PathOf("link.txt"));
    // An flock lock belongs to the opened file, not to a name, and can be taken exclusively
    // through a read-only descriptor.
    const int held = ::open(PathOf("two/hard.txt").c_str(), O_RDONLY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    // Carries the child's notice to the parent. The parent releases the lock only after reading
    // it, so the notice, not a guess at timing, proves that the append was waiting.
    int channel[2];
    ASSERT_EQ(::pipe(channel), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(held);  // the parent's lock stays: the child's copy of the descriptor shares it
        LockWait wait;
        wait.NoticeAfterSeconds = 0.1;
        // Sends the notice as one line, since the line feed is what tells the parent that it is
        // complete.
        wait.Notice = [&](const std::string& notice) {
            const std::string line = notice + "\n";
            (void)!::write(channel[1], line.data(), line.size());
        };
        // The child leaves through _exit on both paths. Returning into the test framework would
        // run the clean-up of a folder the parent still uses.
        try {
            AppendToFile(PathOf("link.txt"), "new\r\n", "\r\n", wait);
        } catch (...) {
            ::_exit(1);
        }
        ::_exit(0);
    }
    ASSERT_GT(child, 0);
    ::close(channel[1]);
    // The parent has closed its own writing end, so if the child ends without a notice the loop
    // sees the end of the pipe and stops instead of waiting for ever.
    std::string notice;
    char c = 0;
    while (::read(channel[0], &c, 1) == 1 && c != '\n') notice += c;
    ::close(channel[0]);
    // The message names the path the append was given, not the file behind the link, and the
    // holder is this process, which took the lock through another name.
    EXPECT_EQ(notice, "Waiting for \"" + PathOf("link.txt") + "\": its lock is held by process " +
                          std::to_string(::getpid()) + " (" + OwnProcessName() + ")");
    EXPECT_EQ(Read(path), "old\r\n") << "nothing is written while the lock is held";
    ::flock(held, LOCK_UN);
    ::close(held);
    int status = -1;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(Read(path), "old\r\nnew\r\n");
}

// Past the bound the append gives up, says so with the holder, and keeps
// the block in a file of its own beside the result file.
TEST_F(AtomicFileTest, ALockHeldTooLongEndsTheWaitAndTheBlockIsKeptBeside) {
    const std::string path = PathOf("result.txt");
    Write(path, "old\r\n");
    // Two separate opens of one file compete for an flock lock even within one process, so no
    // child is needed to hold it against the append.
    const int held = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    LockWait wait;
    // The notice time comes well before the bound, so the wait passes through both stages: one
    // notice after 0.05 s, then giving up after 0.2 s.
    wait.NoticeAfterSeconds = 0.05;
    wait.GiveUpAfterSeconds = 0.2;
    std::vector<std::string> notices;
    wait.Notice = [&](const std::string& notice) { notices.push_back(notice); };
    // The process number in the name keeps blocks set aside by different processes apart, and the
    // error message repeats the path so that the block can be found.
    const std::string side = path + ".unappended-" + std::to_string(::getpid());
    std::string message = "no error";
    try {
        AppendToFile(path, "new\r\n", "\r\n", wait);
    } catch (const LockNotTaken& error) {
        message = error.what();
    }
    ::close(held);
    EXPECT_EQ(message, "Cannot write \"" + path + "\": its lock was held by process " + std::to_string(::getpid()) +
                           " (" + OwnProcessName() + ") for 0.2 s; the block is in \"" + side + "\"");
    EXPECT_EQ(notices.size(), 1u) << "said once";
    EXPECT_EQ(Read(path), "old\r\n");
    EXPECT_EQ(Read(side), "new\r\n");
}

// A file-size limit that the block runs into, with SIGXFSZ as every
// program starts (it would end the process): the append fails, the file
// is cut back, the reason is the system's, and the signal's handling is
// as it was afterwards.
TEST_F(AtomicFileTest, AFileSizeLimitInsideTheBlockCutsTheFileBackWithoutEndingTheProgram) {
    const std::string path = PathOf("result.txt");
    const std::string earlier = "old line\r\nno end";
    // The earlier content has 16 bytes and the append needs 102 more: two of separator and a
    // hundred of block. A limit of 4 lies below the present size, so nothing fits; 21 lets in the
    // separator and three bytes; 115 stops the write three bytes before its end. In each case the
    // file must return to 16 bytes.
    for (const rlim_t limit : {rlim_t{4}, rlim_t{earlier.size() + 5}, rlim_t{earlier.size() + 99}}) {
        Write(path, earlier);
        const std::string outcome = RunInChild([&] {
            // Restores the default action, which ends the process. The child can answer only if
            // the append itself keeps the signal from taking effect.
            std::signal(SIGXFSZ, SIG_DFL);
            const rlimit fileSize{limit, limit};
            if (::setrlimit(RLIMIT_FSIZE, &fileSize) != 0) return std::string("child: no file size limit");
            const std::string message = MessageOf([&] { AppendToFile(path, std::string(100, 'x'), "\r\n"); });
            struct sigaction now {};
            ::sigaction(SIGXFSZ, nullptr, &now);
            // Reports a changed handler as part of the outcome, since the child's signal state is
            // gone once it ends.
            return message + (now.sa_handler == SIG_DFL ? "" : " (SIGXFSZ left changed)");
        });
        EXPECT_EQ(outcome, "Cannot write \"" + path + "\": " + Reason(EFBIG)) << "limit " << limit;
        EXPECT_EQ(Read(path), earlier) << "limit " << limit;
    }
    EXPECT_EQ(Names(folder_), std::vector<std::string>{"result.txt"});
}

// As an ordinary user: a file that can be written but not read gets the
// line end first, whatever its last byte (an empty line is the price of
// never gluing two lines together); a folder that can be written and
// entered but not listed takes new files and appends alike. The bits are
// the owner's and everyone else's alike: root's child is another account,
// an ordinary user's child is the owner itself.
TEST_F(AtomicFileTest, WriteOnlyFilesAndFoldersStillTakeTheBlock) {
    fs::create_directory(PathOf("drop"));
    Write(PathOf("drop/ended.txt"), "a\r\n");
    Write(PathOf("drop/open.txt"), "no end");
    for (const std::string name : {"drop/ended.txt", "drop/open.txt"})
        fs::permissions(PathOf(name), fs::perms::owner_write | fs::perms::others_write);
    fs::permissions(PathOf("drop"),
                    fs::perms::owner_write | fs::perms::owner_exec | fs::perms::others_write | fs::perms::others_exec);
    const std::string outcome = RunInChild([&] {
        if (!DropPrivilege()) return std::string("child: cannot drop privilege");
        std::string said;
        for (const std::string name : {"drop/ended.txt", "drop/open.txt", "drop/new.txt"}) {
            // Collects one result per file, so a failure shows which of the three was refused.
            said += MessageOf([&] { AppendToFile(PathOf(name), "block", "\r\n"); }) + ";";
        }
        return said;
    });
    EXPECT_EQ(outcome, "no error;no error;no error;");
    // Readable again for the checks, which an ordinary user makes as the owner.
    fs::permissions(PathOf("drop"), fs::perms::owner_all, fs::perm_options::add);
    for (const std::string name : {"drop/ended.txt", "drop/open.txt", "drop/new.txt"})
        fs::permissions(PathOf(name), fs::perms::owner_read, fs::perm_options::add);
    // The last byte cannot be looked at, so the separator goes in although the line had ended. The
    // new file below gets none, because an empty file has no line to end.
    EXPECT_EQ(Read(PathOf("drop/ended.txt")), "a\r\n\r\nblock");
    EXPECT_EQ(Read(PathOf("drop/open.txt")), "no end\r\nblock");
    EXPECT_EQ(Read(PathOf("drop/new.txt")), "block");
}

// Everything that would stop the append and can be known without writing
// is said before, in the words the append itself would use.
TEST_F(AtomicFileTest, WhatWouldStopAnAppendIsSaidBeforeInTheSameWords) {
    fs::create_directory(PathOf("read-only"));
    fs::create_directory(PathOf("open"));
    Write(PathOf("read-only file.txt"), "old\r\n");
    Write(PathOf("open/plain.txt"), "old\r\n");
    fs::create_symlink(PathOf("loop b"), PathOf("loop a"));
    fs::create_symlink(PathOf("loop a"), PathOf("loop b"));
    fs::create_symlink(PathOf("absent/result.txt"), PathOf("dangling into nothing"));
    // A relative target counts from the folder of the link, so an append through this name creates
    // target.txt inside "open".
    fs::create_symlink("target.txt", PathOf("open/dangling"));
    // Closed to the owner too: an ordinary user's child is the owner.
    fs::permissions(PathOf("read-only"), fs::perms::all & ~(fs::perms::owner_write | fs::perms::others_write));
    fs::permissions(PathOf("read-only file.txt"), fs::perms::owner_read | fs::perms::others_read);
    fs::permissions(PathOf("open"), fs::perms::all);
    fs::permissions(PathOf("open/plain.txt"), fs::perms::all);
    // The loop and the link into an absent folder show that the check follows links to the place
    // the append would write to, not just the name it was given.
    const struct {
        std::string name;
        std::string reason;  // empty: the append goes through
    } cases[] = {
        {"absent/result.txt", Reason(ENOENT)},
        {"open/plain.txt/result.txt", Reason(ENOTDIR)},
        {"loop a", Reason(ELOOP)},
        {"dangling into nothing", Reason(ENOENT)},
        {"read-only/result.txt", Reason(EACCES)},
        {"read-only file.txt", Reason(EACCES)},
        {"open/plain.txt", ""},
        {"open/new.txt", ""},
        {"open/dangling", ""},
    };
    for (const auto& c : cases) {
        const std::string path = PathOf(c.name);
        const std::string outcome = RunInChild([&] {
            if (!DropPrivilege()) return std::string("child: cannot drop privilege");
            // The check runs first, in the same child and under the same account, so both calls
            // meet the same permissions and their two answers can be compared word for word.
            return MessageOf([&] { RequireAppendable(path, 4096); }) + "|" +
                   MessageOf([&] { AppendToFile(path, "block\r\n", "\r\n"); });
        });
        const std::string expected = c.reason.empty() ? "no error" : "Cannot write \"" + path + "\": " + c.reason;
        EXPECT_EQ(outcome, expected + "|" + expected) << c.name;
    }
    EXPECT_EQ(Read(PathOf("read-only file.txt")), "old\r\n");
    // The loop has to be broken while the test still knows its name; removing one of the two links
    // is enough.
    fs::remove(PathOf("loop a"));  // the folder's clean-up cannot walk a loop
    EXPECT_EQ(Read(PathOf("open/target.txt")), "block\r\n");
    EXPECT_EQ(Read(PathOf("open/plain.txt")), "old\r\nblock\r\n");
    // Far more room than a disk has free, so the check must refuse although the file may be
    // written. No append is tried with this size.
    EXPECT_EQ(MessageOf([&] { RequireAppendable(PathOf("open/plain.txt"), 1ull << 62); }),
              "Cannot write \"" + PathOf("open/plain.txt") + "\": " + Reason(ENOSPC));
}

// A file system of its own, in a mount namespace of the child's: full, and
// then read-only. Needs the right to mount, which root has.
TEST_F(AtomicFileTest, AFullOrReadOnlyFileSystemIsSaidBeforeAndAfter) {
    const std::string mount = PathOf("small");
    fs::create_directory(mount);
    const std::string outcome = RunInChild([&] {
        // The new namespace alone is not enough: mounts may be shared with the parent's, so they
        // are first made private, all the way down. The small file system then exists for the
        // child alone and goes away with it.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", mount.c_str(), "tmpfs", 0, "size=64k") != 0) {
            return std::string("no mount");
        }
        const std::string path = mount + "/result.txt";
        // Written before the filler, while there is still room; afterwards these five bytes could
        // not be stored.
        std::ofstream(path, std::ios::binary) << "old\r\n";
        // A mebibyte into 64 KiB: the stream's write fails part of the way, which is what leaves
        // the file system full.
        std::ofstream(mount + "/filler", std::ios::binary) << std::string(1 << 20, 'f');
        // The block is larger than the unused rest of a 4096-byte page that result.txt already
        // occupies, so it cannot slip in without new space.
        std::string said = MessageOf([&] { RequireAppendable(path, 4096); }) + "|" +
                           MessageOf([&] { AppendToFile(path, std::string(8192, 'b'), "\r\n"); }) + "|";
        std::string bytes;
        ReadWholeFile(path, bytes);
        // The content after the failed append goes into the outcome too, to show that a full disk
        // leaves the old bytes as they were.
        said += bytes + "|";
        ::unlink((mount + "/filler").c_str());
        // The filler is gone by now, so the next refusals must come from the read-only mount and
        // not from lack of space.
        if (::mount(nullptr, mount.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) return said + "no remount";
        return said + MessageOf([&] { RequireAppendable(path, 4096); }) + "|" +
               MessageOf([&] { AppendToFile(path, "block\r\n", "\r\n"); });
    });
    if (outcome == "no mount") GTEST_SKIP() << "no right to mount a file system here";
    const std::string full = "Cannot write \"" + PathOf("small/result.txt") + "\": " + Reason(ENOSPC);
    const std::string readOnly = "Cannot write \"" + PathOf("small/result.txt") + "\": " + Reason(EROFS);
    EXPECT_EQ(outcome, full + "|" + full + "|old\r\n|" + readOnly + "|" + readOnly);
}

TEST_F(AtomicFileTest, ConcurrentAppendsAndDeletionsLoseNoBlock) {
    const std::string path = PathOf("result.txt");
    const std::string other = PathOf("other.txt");
    // A mebibyte without a line end. Whichever append gets in first has to add the separator, and
    // as each block ends its own line, no later one may.
    const std::string earlier(1 << 20, 'e');
    Write(path, earlier);
    constexpr int Writers = 4;
    constexpr int Rounds = 50;
    // Each block is long enough that a torn or interleaved write would show.
    const auto blockOf = [](int writer, int round) {
        return "[" + std::to_string(writer) + ":" + std::to_string(round) + "]" +
               std::string(3000, static_cast<char>('a' + writer)) + "\r\n";
    };
    std::vector<pid_t> children;
    for (int writer = 0; writer < Writers; ++writer) {
        const pid_t child = ::fork();
        if (child == 0) {
            try {
                // Every append takes the lock anew, so the writers interleave block by block. An
                // exception becomes exit status 1, which the parent checks.
                for (int round = 0; round < Rounds; ++round) AppendToFile(path, blockOf(writer, round), "\r\n");
            } catch (...) {
                ::_exit(1);
            }
            ::_exit(0);
        }
        children.push_back(child);
    }
    // A fifth process keeps deleting a neighbour under the same lock.
    const pid_t deleter = ::fork();
    if (deleter == 0) {
        for (int round = 0; round < Rounds; ++round) {
            Write(other, "x");
            DeleteFilesLocked(other, PathOf("absent.txt"));
        }
        ::_exit(0);
    }
    children.push_back(deleter);
    for (const pid_t child : children) {
        int status = -1;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const std::string content = Read(path);
    ASSERT_EQ(content.compare(0, earlier.size(), earlier), 0);
    std::size_t total = earlier.size() + 2;  // the line end after the earlier bytes
    for (int writer = 0; writer < Writers; ++writer) {
        int found = 0;
        for (int round = 0; round < Rounds; ++round) {
            // Finding each block shows that none is lost or torn. The total size then rules out
            // the rest: a block written twice, a second separator or a stray fragment would make
            // the file longer than the sum.
            found += content.find(blockOf(writer, round)) != std::string::npos;
            total += blockOf(writer, round).size();
        }
        EXPECT_EQ(found, Rounds) << "writer " << writer;
    }
    EXPECT_EQ(content.size(), total);
    // The deleter's last act in each round is to delete, so the neighbour must be gone when all
    // children have ended.
    EXPECT_EQ(Names(folder_), std::vector<std::string>{"result.txt"});
}

// Appends through names in two folders of one file (a symbolic link in
// one, a hard link and a link in the other), one writer failing every
// other append at a file-size limit: every block of the others is there,
// whole, and so is each block the failing one got in, and no other. The number of
// appends is OSTRAVINE_APPENDS when set (scripts/stress-appends.sh sets
// 10,000).
TEST_F(AtomicFileTest, AppendsThroughNamesInTwoFoldersWithAFailingWriterLoseAndTearNothing) {
    fs::create_directory(PathOf("data"));
    fs::create_directory(PathOf("one"));
    fs::create_directory(PathOf("two"));
    const std::string path = PathOf("data/result.txt");
    const std::string earlier = "earlier\r\n";
    Write(path, earlier);
    fs::create_symlink(path, PathOf("one/link.txt"));
    fs::create_hard_link(path, PathOf("two/hard.txt"));
    fs::create_symlink(path, PathOf("two/link.txt"));
    const char* asked = std::getenv("OSTRAVINE_APPENDS");
    // The number asked for is shared among three writers: the usual 600 gives 200 rounds each.
    // Text that is not a number counts as zero and is raised to one round.
    const int rounds = std::max(1, (asked != nullptr ? std::atoi(asked) : 600) / 3);
    const auto blockOf = [](int writer, int round) {
        // The filler runs from 500 to 1199 bytes, so blocks differ in length as well as in letter,
        // and a block that starts at the wrong place does not match by chance.
        return "[" + std::to_string(writer) + ":" + std::to_string(round) + "]" +
               std::string(static_cast<std::size_t>(500 + round % 700), static_cast<char>('a' + writer)) + "\r\n";
    };
    const std::string names[] = {PathOf("one/link.txt"), PathOf("two/hard.txt"), PathOf("two/link.txt")};
    std::vector<pid_t> children;
    for (int writer = 0; writer < 3; ++writer) {
        const pid_t child = ::fork();
        if (child == 0) {
            // The third writer's every other append meets a file-size limit
            // half a block past the size the file has just before it: the
            // write stops halfway (or, if others wrote in between, at once).
            const bool limited = writer == 2;
            int failed = 0;
            for (int round = 0; round < rounds; ++round) {
                const bool stopped = limited && round % 2 == 1;
                // The smallest block is longer than 500 bytes and the others only make the file
                // grow, so 250 bytes of room can never be enough: a stopped append must fail.
                const rlim_t size = stopped ? static_cast<rlim_t>(fs::file_size(path)) + 250 : RLIM_INFINITY;
                // Just the soft limit is lowered. The hard one stays unlimited, which lets the
                // next round raise it again.
                const rlimit limit{size, RLIM_INFINITY};
                if (limited && ::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(2);
                try {
                    AppendToFile(names[writer], blockOf(writer, round), "\r\n");
                    // The exit codes tell the failures apart: 2 the limit could not be set, 3 an
                    // error that was not expected, 4 an append that went through in spite of the
                    // limit or a wrong number of failures.
                    if (stopped) ::_exit(4);
                } catch (const MessageError& error) {
                    if (!stopped || std::string(error.what()).find(Reason(EFBIG)) == std::string::npos) ::_exit(3);
                    ++failed;
                }
            }
            ::_exit(limited && failed != rounds / 2 ? 4 : 0);
        }
        children.push_back(child);
    }
    for (const pid_t child : children) {
        int status = -1;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    }
    const std::string content = Read(path);
    ASSERT_EQ(content.compare(0, earlier.size(), earlier), 0);
    int found[3] = {0, 0, 0};
    std::size_t at = earlier.size();
    // Walks the file from block to block without a gap. The header names the writer and round,
    // from which the exact bytes are rebuilt and compared, so a fragment left by a failed append
    // or two mixed blocks stop the walk at the byte where they begin.
    while (at < content.size()) {
        int writer = -1;
        int round = -1;
        ASSERT_EQ(std::sscanf(content.c_str() + at, "[%d:%d]", &writer, &round), 2) << "torn at byte " << at;
        ASSERT_TRUE(writer >= 0 && writer < 3 && round >= 0 && round < rounds) << "torn at byte " << at;
        const std::string block = blockOf(writer, round);
        ASSERT_EQ(content.compare(at, block.size(), block), 0) << "torn at byte " << at;
        ++found[writer];
        at += block.size();
    }
    EXPECT_EQ(found[0], rounds);
    EXPECT_EQ(found[1], rounds);
    // The even rounds run without a limit: 100 of 200, or 101 of 201. A higher count would mean
    // that a failed append had left its block behind.
    EXPECT_EQ(found[2], (rounds + 1) / 2) << "only the appends without a limit";
}

TEST_F(AtomicFileTest, ReplacingCreatesAFileWithTheUsualPermissions) {
    // Fixed for the same reason as in the append test: a replacement that creates the file must
    // give it 0644, not the narrower mode a private temporary file might have.
    const mode_t mask = ::umask(022);
    ReplaceFile(PathOf("new.txt"), "first\r\n");
    ::umask(mask);
    EXPECT_EQ(Read(PathOf("new.txt")), "first\r\n");
    EXPECT_EQ(ModeOf(PathOf("new.txt")), 0644u);
    EXPECT_EQ(Names(folder_), std::vector<std::string>{"new.txt"});
}

TEST_F(AtomicFileTest, ReplacingKeepsThePermissionBitsAndWritesEveryByte) {
    // The old content is the longer one, so bytes of it left behind the new end would show.
    Write(PathOf("old.txt"), "old content that is longer than the new one");
    fs::permissions(PathOf("old.txt"), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    const std::string content("x\0\r\n\n\r", 6);
    ReplaceFile(PathOf("old.txt"), content);
    EXPECT_EQ(Read(PathOf("old.txt")), content);
    // Differs from the 0644 a new file gets under the common umask, so the bits must have been
    // taken over from the old file.
    EXPECT_EQ(ModeOf(PathOf("old.txt")), 0640u);
    EXPECT_EQ(Names(folder_), std::vector<std::string>{"old.txt"});
}

TEST_F(AtomicFileTest, ReplacingWithNothingLeavesAnEmptyFile) {
    Write(PathOf("old.txt"), "old");
    ReplaceFile(PathOf("old.txt"), "");
    EXPECT_EQ(Read(PathOf("old.txt")), "");
}

TEST_F(AtomicFileTest, ANameAtTheLengthLimitCanStillBeReplaced) {
    // A temporary name made by adding something to this one would be too long for the file system.
    // The first call creates the file, the second replaces it, and both have to manage.
    const std::string name(NAME_MAX, 'n');
    ReplaceFile(PathOf(name), "first");
    ReplaceFile(PathOf(name), "second");
    EXPECT_EQ(Read(PathOf(name)), "second");
    EXPECT_EQ(Names(folder_), std::vector<std::string>{name});
}

TEST_F(AtomicFileTest, ReplacingThroughALinkReplacesTheFileItPointsTo) {
    Write(PathOf("target.txt"), "old");
    fs::create_symlink(PathOf("target.txt"), PathOf("link.txt"));
    ReplaceFile(PathOf("link.txt"), "new");
    // Renaming over the name as given would put a regular file in place of the link, so the link
    // has to be followed first.
    EXPECT_TRUE(fs::is_symlink(PathOf("link.txt")));
    EXPECT_EQ(Read(PathOf("target.txt")), "new");
}

TEST_F(AtomicFileTest, ANameThatIsAFolderIsRefusedAndLeftAlone) {
    fs::create_directory(PathOf("result.txt"));
    // With something inside, a folder that was removed and made again would be noticed.
    Write(PathOf("result.txt/inside.txt"), "inside");
    EXPECT_EQ(MessageOf([&] { ReplaceFile(PathOf("result.txt"), "new"); }),
              "Cannot write \"" + PathOf("result.txt") + "\": " + Reason(EISDIR));
    EXPECT_EQ(Names(folder_), std::vector<std::string>{"result.txt"});
    EXPECT_EQ(Names(PathOf("result.txt")), std::vector<std::string>{"inside.txt"});
}

TEST_F(AtomicFileTest, AMissingFolderIsReported) {
    const std::string path = PathOf("absent/result.txt");
    // Parent folders are not created on the way.
    EXPECT_EQ(MessageOf([&] { ReplaceFile(path, "new"); }), "Cannot write \"" + path + "\": " + Reason(ENOENT));
}

// Permission bits do not bind root, so these cases run as an ordinary user.
TEST_F(AtomicFileTest, WithoutWritePermissionTheOldFileStaysAndNothingIsLeft) {
    fs::create_directory(PathOf("locked"));
    fs::create_directory(PathOf("open"));
    Write(PathOf("locked/result.txt"), "old\r\n");
    Write(PathOf("open/result.txt"), "old\r\n");
    // The file itself is open to everyone, so the refusal in the first case can come only from the
    // folder, where no temporary file can be made or renamed.
    fs::permissions(PathOf("locked/result.txt"), fs::perms::all);
    const auto readOnlyFolder =
        fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read | fs::perms::others_exec;
    fs::permissions(PathOf("locked"), readOnlyFolder);
    // A rename asks for rights on the folder alone, so the file's own missing write bit has to be
    // checked separately, or the replacement would go through.
    fs::permissions(PathOf("open/result.txt"), fs::perms::owner_read | fs::perms::others_read);
    fs::permissions(PathOf("open"), fs::perms::all);

    // A folder without write permission; a read-only file in a folder that
    // would let a rename replace it.
    for (const std::string name : {"locked/result.txt", "open/result.txt"}) {
        const std::string path = PathOf(name);
        const std::string message = RunInChild([&] {
            if (!DropPrivilege()) return std::string("child: cannot drop privilege");
            return MessageOf([&] { ReplaceFile(path, "new\r\n"); });
        });
        EXPECT_EQ(message, "Cannot write \"" + path + "\": " + Reason(EACCES));
        EXPECT_EQ(Read(path), "old\r\n");
        EXPECT_EQ(Names(fs::path(path).parent_path()), std::vector<std::string>{"result.txt"});
    }
}

TEST_F(AtomicFileTest, AWriteThatFailsHalfwayLeavesTheOldFileAndNoTemporaryFile) {
    Write(PathOf("result.txt"), "old\r\n");
    const std::string path = PathOf("result.txt");
    const std::string message = RunInChild([&] {
        std::signal(SIGXFSZ, SIG_IGN);
        // The new content stops after 16 of its 100 bytes. The old file must not have been touched
        // by then, and the half-written one must be removed.
        const rlimit limit{16, 16};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return std::string("child: no file size limit");
        return MessageOf([&] { ReplaceFile(path, std::string(100, 'x')); });
    });
    EXPECT_EQ(message, "Cannot write \"" + path + "\": " + Reason(EFBIG));
    EXPECT_EQ(Read(path), "old\r\n");
    EXPECT_EQ(Names(folder_), std::vector<std::string>{"result.txt"});
}

TEST_F(AtomicFileTest, DeletingRemovesAFileAndIgnoresWhatItCannotDelete) {
    Write(PathOf("file.txt"), "x");
    Write(PathOf("second.txt"), "x");
    fs::create_directory(PathOf("folder"));
    DeleteFileIfExists(PathOf("file.txt"));
    DeleteFileIfExists(PathOf("absent.txt"));
    // The folder is empty, so a call that also removes empty folders would delete it; it must
    // still be listed below.
    DeleteFileIfExists(PathOf("folder"));
    EXPECT_EQ(Names(folder_), (std::vector<std::string>{"folder", "second.txt"}));
    // One call, two names, each on its own terms: the file goes, the folder stays. In the next
    // call neither name exists, one not even its folder, and that too passes without an error.
    DeleteFilesLocked(PathOf("second.txt"), PathOf("folder"));
    DeleteFilesLocked(PathOf("absent/one.txt"), PathOf("absent.txt"));
    EXPECT_EQ(Names(folder_), std::vector<std::string>{"folder"});
}

}  // namespace
}  // namespace ostravine
