// Appending to files under the folder lock, reading them bounded, and
// replacing them all or nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/file.h>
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

std::string Reason(int errorCode) { return std::strerror(errorCode); }

class AtomicFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = test::MakeTemporaryFolder("atomic-file");
        // Open to the unprivileged account that some cases run as.
        fs::permissions(folder_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                     fs::perms::others_read | fs::perms::others_exec);
    }
    void TearDown() override { test::RemoveTemporaryFolder(folder_); }

    std::string PathOf(const std::string& name) const { return (folder_ / name).string(); }

    static void Write(const std::string& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary) << bytes;
    }
    static std::string Read(const std::string& path) {
        std::string bytes;
        EXPECT_TRUE(ReadWholeFile(path, bytes)) << path;
        return bytes;
    }
    // Everything in a folder, so a stray temporary file shows up.
    static std::vector<std::string> Names(const fs::path& folder) {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    static mode_t ModeOf(const std::string& path) {
        struct stat info {};
        EXPECT_EQ(::stat(path.c_str(), &info), 0);
        return info.st_mode & 07777;
    }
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
    std::string bytes = "kept";
    EXPECT_FALSE(ReadWholeFile(PathOf("absent.txt"), bytes));
    EXPECT_EQ(bytes, "kept");
}

TEST_F(AtomicFileTest, ReadingGivesEveryByte) {
    const std::string content("a\r\nb\nc\rd\0e\xff", 12);
    Write(PathOf("mixed.txt"), content);
    EXPECT_EQ(Read(PathOf("mixed.txt")), content);
}

TEST_F(AtomicFileTest, ReadingWhatIsNoFileNamesTheFileAndTheReason) {
    fs::create_directory(PathOf("folder"));
    Write(PathOf("file.txt"), "x");
    const struct {
        std::string path;
        int reason;
    } cases[] = {{PathOf("folder"), EISDIR}, {PathOf("file.txt") + "/below.txt", ENOTDIR}};
    for (const auto& c : cases) {
        std::string bytes;
        EXPECT_EQ(MessageOf([&] { ReadWholeFile(c.path, bytes); }), "Cannot read \"" + c.path + "\": " + Reason(c.reason));
    }
}

TEST_F(AtomicFileTest, ReadingStopsAtTheLimitWhateverTheNameIs) {
    Write(PathOf("large.txt"), std::string(1000, 'x'));
    fs::create_symlink("/dev/zero", PathOf("zeros"));
    for (const std::string name : {"large.txt", "zeros"}) {
        std::string bytes = "kept";
        EXPECT_EQ(MessageOf([&] { ReadWholeFile(PathOf(name), bytes, 999); }),
                  "Cannot read \"" + PathOf(name) + "\": More than 999 bytes");
        EXPECT_EQ(bytes, "kept");
    }
    std::string bytes;
    EXPECT_TRUE(ReadWholeFile(PathOf("large.txt"), bytes, 1000));
    EXPECT_EQ(bytes.size(), 1000u);
}

TEST_F(AtomicFileTest, AFifoWithoutAWriterReadsAsEmptyAndDoesNotBlock) {
    ASSERT_EQ(::mkfifo(PathOf("fifo").c_str(), 0600), 0);
    std::string bytes = "kept";
    EXPECT_TRUE(ReadWholeFile(PathOf("fifo"), bytes));
    EXPECT_EQ(bytes, "");
}

// The kinds of name that are no file to append to, each made in the folder.
struct OddName {
    const char* kind;
    std::function<void(const std::string& path)> make;
    std::string reason;
    std::function<bool(const std::string& path)> unchanged;
};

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
        ASSERT_TRUE(fs::exists(fs::symlink_status(path))) << odd.kind;
        const std::string expected = "Cannot write \"" + path + "\": " + odd.reason;
        EXPECT_EQ(MessageOf([&] { RequireRegularFileOrNothing(path); }), expected);
        EXPECT_EQ(MessageOf([&] { AppendToFile(path, "block\r\n", "\r\n"); }), expected);
        EXPECT_EQ(MessageOf([&] { ReplaceFile(path, "content"); }), expected);
        EXPECT_TRUE(odd.unchanged(path)) << odd.kind;
    }
    Write(PathOf("plain.txt"), "x");
    EXPECT_EQ(MessageOf([&] { RequireRegularFileOrNothing(PathOf("plain.txt")); }), "no error");
    EXPECT_EQ(MessageOf([&] { RequireRegularFileOrNothing(PathOf("absent.txt")); }), "no error");
    EXPECT_EQ(Names(folder_).size(), OddNames().size() + 1) << "nothing else is made";
}

TEST_F(AtomicFileTest, AppendingCreatesTheFileOrAddsToItsEnd) {
    const mode_t mask = ::umask(022);
    AppendToFile(PathOf("new.txt"), "first\r\n", "\r\n");
    ::umask(mask);
    EXPECT_EQ(Read(PathOf("new.txt")), "first\r\n");
    EXPECT_EQ(ModeOf(PathOf("new.txt")), 0644u);

    const struct {
        std::string earlier;
        std::string expected;
    } cases[] = {
        {"", "block"},
        {"a\r\n", "a\r\nblock"},
        {"a\n", "a\nblock"},
        {"a\r", "a\rblock"},
        {std::string("a\0", 2), std::string("a\0", 2) + "<end>block"},
        {"no end", "no end<end>block"},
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
    while (io >> key >> value) {
        if (key == "rchar:") return value;
    }
    return -1;
}

TEST_F(AtomicFileTest, AppendingReadsNothingOfWhatIsThereButItsLastByte) {
    // A sparse gigabyte: reading it, or copying it, would show at once.
    const std::string path = PathOf("large.txt");
    Write(path, "");
    fs::resize_file(path, 1ull << 30);
    const long long before = BytesReadSoFar();
    ASSERT_GE(before, 0);
    AppendToFile(path, "block\r\n", "\r\n");
    EXPECT_LT(BytesReadSoFar() - before, 4096);
    EXPECT_EQ(fs::file_size(path), (1ull << 30) + 2 + 7);
    std::ifstream file(path, std::ios::binary);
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
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{16, 16};
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return std::string("child: no file size limit");
            return MessageOf([&] { AppendToFile(path, std::string(100, 'x'), "\r\n"); });
        });
        EXPECT_EQ(message, "Cannot write \"" + path + "\": " + Reason(EFBIG));
    }
    EXPECT_EQ(Read(PathOf("result.txt")), "old\r\n");
    EXPECT_EQ(Names(folder_), std::vector<std::string>{"result.txt"}) << "a file the append made goes again";
}

// Permission bits do not bind root, so this runs as an ordinary user.
TEST_F(AtomicFileTest, AppendingToAReadOnlyFileIsRefusedAndLeavesIt) {
    Write(PathOf("result.txt"), "old\r\n");
    fs::permissions(PathOf("result.txt"), fs::perms::owner_read | fs::perms::others_read);
    const std::string path = PathOf("result.txt");
    const std::string message = RunInChild([&] {
        if (!DropPrivilege()) return std::string("child: cannot drop privilege");
        return MessageOf([&] { AppendToFile(path, "new\r\n", "\r\n"); });
    });
    EXPECT_EQ(message, "Cannot write \"" + path + "\": " + Reason(EACCES));
    EXPECT_EQ(Read(path), "old\r\n");
}

TEST_F(AtomicFileTest, AppendingWaitsForTheFolderLock) {
    const std::string path = PathOf("result.txt");
    Write(path, "old\r\n");
    const int folder = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(folder, 0);
    ASSERT_EQ(::flock(folder, LOCK_EX), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        try {
            AppendToFile(path, "new\r\n", "\r\n");
        } catch (...) {
            ::_exit(1);
        }
        ::_exit(0);
    }
    ASSERT_GT(child, 0);
    // While the lock is held the child cannot have written.
    ::usleep(200 * 1000);
    EXPECT_EQ(Read(path), "old\r\n");
    ::flock(folder, LOCK_UN);
    ::close(folder);
    int status = -1;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(Read(path), "old\r\nnew\r\n");
}

TEST_F(AtomicFileTest, ConcurrentAppendsAndDeletionsLoseNoBlock) {
    const std::string path = PathOf("result.txt");
    const std::string other = PathOf("other.txt");
    const std::string earlier(1 << 20, 'e');
    Write(path, earlier);
    constexpr int Writers = 4;
    constexpr int Rounds = 50;
    // Each block is long enough that a torn or interleaved write would show.
    const auto blockOf = [](int writer, int round) {
        return "[" + std::to_string(writer) + ":" + std::to_string(round) + "]" + std::string(3000, static_cast<char>('a' + writer)) +
               "\r\n";
    };
    std::vector<pid_t> children;
    for (int writer = 0; writer < Writers; ++writer) {
        const pid_t child = ::fork();
        if (child == 0) {
            try {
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
            found += content.find(blockOf(writer, round)) != std::string::npos;
            total += blockOf(writer, round).size();
        }
        EXPECT_EQ(found, Rounds) << "writer " << writer;
    }
    EXPECT_EQ(content.size(), total);
    EXPECT_EQ(Names(folder_), std::vector<std::string>{"result.txt"});
}

TEST_F(AtomicFileTest, ReplacingCreatesAFileWithTheUsualPermissions) {
    const mode_t mask = ::umask(022);
    ReplaceFile(PathOf("new.txt"), "first\r\n");
    ::umask(mask);
    EXPECT_EQ(Read(PathOf("new.txt")), "first\r\n");
    EXPECT_EQ(ModeOf(PathOf("new.txt")), 0644u);
    EXPECT_EQ(Names(folder_), std::vector<std::string>{"new.txt"});
}

TEST_F(AtomicFileTest, ReplacingKeepsThePermissionBitsAndWritesEveryByte) {
    Write(PathOf("old.txt"), "old content that is longer than the new one");
    fs::permissions(PathOf("old.txt"), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    const std::string content("x\0\r\n\n\r", 6);
    ReplaceFile(PathOf("old.txt"), content);
    EXPECT_EQ(Read(PathOf("old.txt")), content);
    EXPECT_EQ(ModeOf(PathOf("old.txt")), 0640u);
    EXPECT_EQ(Names(folder_), std::vector<std::string>{"old.txt"});
}

TEST_F(AtomicFileTest, ReplacingWithNothingLeavesAnEmptyFile) {
    Write(PathOf("old.txt"), "old");
    ReplaceFile(PathOf("old.txt"), "");
    EXPECT_EQ(Read(PathOf("old.txt")), "");
}

TEST_F(AtomicFileTest, ANameAtTheLengthLimitCanStillBeReplaced) {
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
    EXPECT_TRUE(fs::is_symlink(PathOf("link.txt")));
    EXPECT_EQ(Read(PathOf("target.txt")), "new");
}

TEST_F(AtomicFileTest, ANameThatIsAFolderIsRefusedAndLeftAlone) {
    fs::create_directory(PathOf("result.txt"));
    Write(PathOf("result.txt/inside.txt"), "inside");
    EXPECT_EQ(MessageOf([&] { ReplaceFile(PathOf("result.txt"), "new"); }),
              "Cannot write \"" + PathOf("result.txt") + "\": " + Reason(EISDIR));
    EXPECT_EQ(Names(folder_), std::vector<std::string>{"result.txt"});
    EXPECT_EQ(Names(PathOf("result.txt")), std::vector<std::string>{"inside.txt"});
}

TEST_F(AtomicFileTest, AMissingFolderIsReported) {
    const std::string path = PathOf("absent/result.txt");
    EXPECT_EQ(MessageOf([&] { ReplaceFile(path, "new"); }), "Cannot write \"" + path + "\": " + Reason(ENOENT));
}

// Permission bits do not bind root, so these cases run as an ordinary user.
TEST_F(AtomicFileTest, WithoutWritePermissionTheOldFileStaysAndNothingIsLeft) {
    fs::create_directory(PathOf("locked"));
    fs::create_directory(PathOf("open"));
    Write(PathOf("locked/result.txt"), "old\r\n");
    Write(PathOf("open/result.txt"), "old\r\n");
    fs::permissions(PathOf("locked/result.txt"), fs::perms::all);
    const auto readOnlyFolder = fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read |
                                fs::perms::others_exec;
    fs::permissions(PathOf("locked"), readOnlyFolder);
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
    DeleteFileIfExists(PathOf("folder"));
    EXPECT_EQ(Names(folder_), (std::vector<std::string>{"folder", "second.txt"}));
    DeleteFilesLocked(PathOf("second.txt"), PathOf("folder"));
    DeleteFilesLocked(PathOf("absent/one.txt"), PathOf("absent.txt"));
    EXPECT_EQ(Names(folder_), std::vector<std::string>{"folder"});
}

}  // namespace
}  // namespace ostravine
