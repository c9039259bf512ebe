// Reading whole files and replacing them all or nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>

#include "ChildProcess.h"
#include "platform/AtomicFile.h"
#include "platform/Errors.h"

namespace ostravine {
namespace {

namespace fs = std::filesystem;

// Checks reading, replacing and deleting files against a real temporary folder, comparing error
// messages in full with the system's own text for the expected errno. After a replacement,
// successful or not, many cases list the folder as well as reading the file, so a leftover
// temporary file fails the test. Cases that must give up privileges or limit file size do so in a
// child process and compare the message it hands back.
std::string Reason(int errorCode) { return std::strerror(errorCode); }

class AtomicFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp overwrites the X characters in place, so it needs a writable buffer, and pattern
        // holds the real folder name afterwards.
        std::string pattern = (fs::temp_directory_path() / "atomic-file-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        // Open to the unprivileged account that some cases run as.
        fs::permissions(folder_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                     fs::perms::others_read | fs::perms::others_exec);
    }
    void TearDown() override {
        for (const auto& entry : fs::recursive_directory_iterator(folder_)) {
            // Some cases take write permission from a folder, which would stop an ordinary user
            // from deleting its contents. The iterator enters a folder only after this body has
            // run, so the permission is back in time. is_directory follows links, so links are
            // excluded to leave their targets' permissions alone.
            if (entry.is_directory() && !entry.is_symlink()) fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add);
        }
        fs::remove_all(folder_);
    }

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
        // The mask drops the file type bits and keeps the permission, set-id and sticky bits.
        return info.st_mode & 07777;
    }
    // Runs the work and turns its outcome into text, so that a missing error shows up as "no
    // error" in the comparison. Only MessageError is caught; another exception type passes
    // through.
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
    // The buffer starts with content to show that a false return leaves it untouched.
    std::string bytes = "kept";
    EXPECT_FALSE(ReadWholeFile(PathOf("absent.txt"), bytes));
    EXPECT_EQ(bytes, "kept");
}

TEST_F(AtomicFileTest, ReadingGivesEveryByte) {
    // The explicit length is needed because construction from the bare literal would stop at the
    // embedded NUL, after eight bytes. Twelve counts the eleven bytes written out plus the
    // literal's terminating NUL.
    const std::string content("a\r\nb\nc\rd\0e\xff", 12);
    Write(PathOf("mixed.txt"), content);
    EXPECT_EQ(Read(PathOf("mixed.txt")), content);
}

TEST_F(AtomicFileTest, ReadingWhatIsNoFileNamesTheFileAndTheReason) {
    fs::create_directory(PathOf("folder"));
    Write(PathOf("file.txt"), "x");
    const struct {
        // Unlike an absent file, which just gives false, both of these must throw: a folder, and a
        // path that goes through a regular file as if it were a folder.
        std::string path;
        int reason;
    } cases[] = {{PathOf("folder"), EISDIR}, {PathOf("file.txt") + "/below.txt", ENOTDIR}};
    for (const auto& c : cases) {
        std::string bytes;
        EXPECT_EQ(MessageOf([&] { ReadWholeFile(c.path, bytes); }), "Cannot read \"" + c.path + "\": " + Reason(c.reason));
    }
}

TEST_F(AtomicFileTest, ReplacingCreatesAFileWithTheUsualPermissions) {
    // A fixed mask makes the expected mode certain: 0666 without 022 is 0644. The mask belongs to
    // the whole process, so the previous one is put back.
    const mode_t mask = ::umask(022);
    ReplaceFile(PathOf("new.txt"), "first\r\n");
    ::umask(mask);
    EXPECT_EQ(Read(PathOf("new.txt")), "first\r\n");
    EXPECT_EQ(ModeOf(PathOf("new.txt")), 0644u);
    EXPECT_EQ(Names(folder_), std::vector<std::string>{"new.txt"});
}

TEST_F(AtomicFileTest, ReplacingKeepsThePermissionBitsAndWritesEveryByte) {
    Write(PathOf("old.txt"), "old content that is longer than the new one");
    // This is 0640, which differs from the 0644 a newly created file gets under the common mask
    // 022, so a replacement that lost the old bits would be noticed.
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
    // A temporary name formed by adding to this one would exceed NAME_MAX and could not be
    // created. The first call covers creating the file, the second replacing it.
    const std::string name(NAME_MAX, 'n');
    ReplaceFile(PathOf(name), "first");
    ReplaceFile(PathOf(name), "second");
    EXPECT_EQ(Read(PathOf(name)), "second");
    EXPECT_EQ(Names(folder_), std::vector<std::string>{name});
}

TEST_F(AtomicFileTest, ReplacingThroughALinkReplacesTheFileItPointsTo) {
    Write(PathOf("target.txt"), "old");
    fs::create_symlink(PathOf("target.txt"), PathOf("link.txt"));
    // Renaming a new file onto the link's own path would replace the link and leave the target
    // old; the two checks below rule that out.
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
    // The two folders separate the causes of refusal. In "locked" the file is open to everyone
    // (0777) but the folder is 0505; in "open" the folder is 0777 but the file is 0404. The files
    // are written first, since the restrictions could block the setup itself.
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
        // The privilege is dropped in a child so that the test process keeps its own for the
        // checks and the cleanup. If dropping fails, the returned text does not match the expected
        // message and tells why.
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
        // By default SIGXFSZ ends the process when a write passes the size limit. With it ignored,
        // the write fails with EFBIG instead: of the 100 bytes, at most 16 fit. Signal handling
        // and limit are process-wide, hence the child.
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
    fs::create_directory(PathOf("folder"));
    DeleteFileIfExists(PathOf("file.txt"));
    DeleteFileIfExists(PathOf("absent.txt"));
    // The folder is empty, so a general remove call would succeed in deleting it; it must still be
    // there afterwards. Neither this call nor the one for the absent file may throw.
    DeleteFileIfExists(PathOf("folder"));
    EXPECT_EQ(Names(folder_), std::vector<std::string>{"folder"});
}

}  // namespace
}  // namespace ostravine
