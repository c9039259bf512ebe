// Appending to files under their own lock, reading them bounded, and
// replacing them all or nothing, on Windows files.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>
#include <windows.h>
#undef ReplaceFile  // windows.h names ReplaceFileA so; ours is another function

#include "TemporaryFolder.h"
#include "TestSystem.h"
#include "platform/AtomicFile.h"
#include "platform/Errors.h"

namespace ostravine {
namespace {

namespace fs = std::filesystem;

// Exercises AppendToFile, ReplaceFile, ReadWholeFile and DeleteFilesLocked on real files, in a
// folder that is made before each test and removed after it. Tests put files in place with plain
// streams, call the function under test, then compare the bytes, the error text and the names left
// in the folder, so that a stray temporary file shows up as well as a wrong result. The threaded
// tests give each block its own tag and add up the expected size, which together reveal lost, torn
// or repeated blocks. The last test holds the file's lock itself to drive an append past its
// waiting limit.
class AtomicFileTest : public ::testing::Test {
protected:
    void SetUp() override { folder_ = test::MakeTemporaryFolder("atomic-file"); }
    void TearDown() override {
        // Windows refuses to delete a read-only file, and one test leaves such a file behind, so
        // the attribute is cleared before the folder is removed. Only direct entries are visited,
        // not those in subfolders.
        for (const auto& entry : fs::directory_iterator(folder_)) {
            SetFileAttributesA(entry.path().string().c_str(), FILE_ATTRIBUTE_NORMAL);
        }
        test::RemoveTemporaryFolder(folder_);
    }

    std::string PathOf(const std::string& name) const { return (folder_ / name).string(); }
    // Binary mode keeps "\r\n" as two bytes; text mode would write "\r\r\n". The stream is a
    // temporary, so the file is closed again before the next statement opens it.
    static void Write(const std::string& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary) << bytes;
    }
    static std::string Read(const std::string& path) {
        std::string bytes;
        EXPECT_TRUE(ReadWholeFile(path, bytes)) << path;
        return bytes;
    }
    // Directory order is unspecified, so the names are sorted to compare equal to a fixed list.
    // Subfolders are listed but not entered.
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder_)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // Turns the outcome into text, so that one comparison covers both whether the call failed and
    // how. A call that succeeds gives "no error", which matches no expected message; an exception
    // of another type passes through and fails the test.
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

TEST_F(AtomicFileTest, AppendingCreatesTheFileOrAddsToItsEndWithALineEndBetween) {
    const std::string path = PathOf("result.txt");
    AppendToFile(path, "a\r\n", "\r\n");
    EXPECT_EQ(Read(path), "a\r\n");
    AppendToFile(path, "b\r\n", "\r\n");
    EXPECT_EQ(Read(path), "a\r\nb\r\n");
    Write(path, "no end");
    AppendToFile(path, "c\r\n", "\r\n");
    EXPECT_EQ(Read(path), "no end\r\nc\r\n") << "the line end goes in front, in the same write";
    EXPECT_EQ(Names(), std::vector<std::string>{"result.txt"});
}

// A name in the current folder, as a run's result file is given, is said
// with that folder, in the words used for the full path; a device's name
// stays as it is.
TEST_F(AtomicFileTest, ANameInTheCurrentFolderIsSaidWithTheFolder) {
    fs::create_directory(PathOf("result.txt"));  // where the file would be
    const fs::path before = fs::current_path();
    // The current folder belongs to the whole process, so it is put back before the full-path
    // calls and before TearDown, which could not remove a folder still in use as the current one.
    // MessageOf catches the expected errors, so they cannot skip that step.
    fs::current_path(folder_);
    // Built from the current folder as the system reports it, which may be spelled differently
    // from folder_.
    const std::string full = (fs::current_path() / "result.txt").string();
    std::string bytes;
    const std::string relative = MessageOf([&] { AppendToFile("result.txt", "block\r\n", "\r\n"); }) + "|" +
                                 MessageOf([&] { ReadWholeFile("result.txt", bytes); });
    fs::current_path(before);
    EXPECT_EQ(relative, MessageOf([&] { AppendToFile(full, "block\r\n", "\r\n"); }) + "|" +
                            MessageOf([&] { ReadWholeFile(full, bytes); }));
    EXPECT_NE(relative.find("Cannot write \"" + full + "\": "), std::string::npos) << relative;
}

TEST_F(AtomicFileTest, WhatIsNoRegularFileIsRefusedAndLeftAlone) {
    const std::string folder = PathOf("folder");
    fs::create_directory(folder);
    const struct {
        std::string path;
        std::string reason;
    } cases[] = {
        // clang-format off
        {folder, "Is a directory"},
        {"NUL", "Not a regular file but a character device"},
        // clang-format on
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MessageOf([&] { AppendToFile(c.path, "x\r\n", "\r\n"); }),
                  "Cannot write \"" + c.path + "\": " + c.reason);
        EXPECT_EQ(MessageOf([&] { ReplaceFile(c.path, "x"); }), "Cannot write \"" + c.path + "\": " + c.reason);
    }
    EXPECT_TRUE(fs::is_directory(folder));
    // Nothing was left inside the folder either, such as a temporary file of the refused
    // replacement.
    EXPECT_TRUE(fs::is_empty(folder));
    std::string bytes;
    EXPECT_EQ(MessageOf([&] { ReadWholeFile("NUL", bytes); }),
              "Cannot read \"NUL\": Not a regular file but a character device");
}

TEST_F(AtomicFileTest, AReadOnlyFileRefusesBothAndKeepsItsBytes) {
    const std::string path = PathOf("result.txt");
    Write(path, "earlier\r\n");
    ASSERT_TRUE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY));
    // Searching backwards from position 0 can match only at the start, so this checks the prefix
    // and leaves the system's own reason open.
    EXPECT_EQ(MessageOf([&] { AppendToFile(path, "x\r\n", "\r\n"); }).rfind("Cannot write \"" + path + "\": ", 0), 0u);
    EXPECT_EQ(MessageOf([&] { ReplaceFile(path, "x"); }).rfind("Cannot write \"" + path + "\": ", 0), 0u);
    EXPECT_EQ(Read(path), "earlier\r\n");
    EXPECT_EQ(Names(), std::vector<std::string>{"result.txt"});
}

TEST_F(AtomicFileTest, ReadingIsBoundedAndAnAbsentFileIsNoError) {
    const std::string path = PathOf("big.txt");
    Write(path, std::string(100, 'x'));
    std::string bytes;
    // The bound is inclusive: 100 bytes pass under a bound of 100 and are refused under 99.
    EXPECT_TRUE(ReadWholeFile(path, bytes, 100));
    EXPECT_EQ(bytes.size(), 100u);
    EXPECT_EQ(MessageOf([&] { ReadWholeFile(path, bytes, 99); }), "Cannot read \"" + path + "\": More than 99 bytes");
    EXPECT_FALSE(ReadWholeFile(PathOf("absent.txt"), bytes));
}

TEST_F(AtomicFileTest, ReplacingWritesEveryByteAndLeavesNoTemporaryFile) {
    const std::string path = PathOf("saved.txt");
    ReplaceFile(path, "first");
    // Goes from 5 bytes to 70000 over an existing file, so both creating and replacing are
    // covered.
    ReplaceFile(path, std::string(70000, 'y'));
    EXPECT_EQ(Read(path), std::string(70000, 'y'));
    EXPECT_EQ(Names(), std::vector<std::string>{"saved.txt"});
    EXPECT_EQ(MessageOf([&] { ReplaceFile(PathOf("absent\\saved.txt"), "x"); }).rfind("Cannot write", 0), 0u);
}

// Threads appending to one file and one deleting its neighbour all wait for
// each other, and no block is lost or torn.
TEST_F(AtomicFileTest, ConcurrentAppendsAndDeletionsLoseNoBlock) {
    const std::string path = PathOf("result.txt");
    const std::string other = PathOf("other.txt");
    // Ends without a line end on purpose, so the first append to get the lock has to add one.
    const std::string earlier(1 << 16, 'e');
    Write(path, earlier);
    constexpr int Writers = 4;
    constexpr int Rounds = 40;
    // The tag makes each block unique, and the writer's own letter makes a block with another's
    // bytes mixed in fail the search.
    const auto blockOf = [](int writer, int round) {
        return "[" + std::to_string(writer) + ":" + std::to_string(round) + "]" +
               std::string(3000, static_cast<char>('a' + writer)) + "\r\n";
    };
    std::vector<std::thread> threads;
    for (int writer = 0; writer < Writers; ++writer) {
        threads.emplace_back([&, writer] {
            for (int round = 0; round < Rounds; ++round) AppendToFile(path, blockOf(writer, round), "\r\n");
        });
    }
    // The second name never exists, so each round also covers deleting an absent file.
    threads.emplace_back([&] {
        for (int round = 0; round < Rounds; ++round) {
            Write(other, "x");
            DeleteFilesLocked(other, PathOf("absent.txt"));
        }
    });
    for (std::thread& thread : threads) thread.join();
    const std::string content = Read(path);
    ASSERT_EQ(content.compare(0, earlier.size(), earlier), 0);
    // The 2 is the single "\r\n" put after the earlier text: 65536 + 2. Each block ends its own
    // line, so later appends add nothing.
    std::size_t total = earlier.size() + 2;
    for (int writer = 0; writer < Writers; ++writer) {
        int found = 0;
        for (int round = 0; round < Rounds; ++round) {
            found += content.find(blockOf(writer, round)) != std::string::npos;
            total += blockOf(writer, round).size();
        }
        EXPECT_EQ(found, Rounds) << "writer " << writer;
    }
    // The searches show that each block is there whole; the exact size rules out repeated blocks
    // and extra line ends.
    EXPECT_EQ(content.size(), total);
    EXPECT_EQ(Names(), std::vector<std::string>{"result.txt"});
}

// The lock is the file's own: appends through a hard link in another
// folder and through the first name wait for each other.
TEST_F(AtomicFileTest, AppendsThroughHardLinksInTwoFoldersShareOneLock) {
    fs::create_directory(PathOf("one"));
    fs::create_directory(PathOf("two"));
    const std::string path = PathOf("one\\result.txt");
    Write(path, "earlier\r\n");
    ASSERT_TRUE(CreateHardLinkA(PathOf("two\\hard.txt").c_str(), path.c_str(), nullptr));
    constexpr int Rounds = 60;
    const auto blockOf = [](int writer, int round) {
        return "[" + std::to_string(writer) + ":" + std::to_string(round) + "]" +
               std::string(2000, static_cast<char>('a' + writer)) + "\r\n";
    };
    const std::string names[] = {path, PathOf("two\\hard.txt")};
    std::vector<std::thread> threads;
    for (int writer = 0; writer < 2; ++writer) {
        // The writer number is copied because the loop changes it while threads run; the rest is
        // captured by reference and outlives them through the joins.
        threads.emplace_back([&, writer] {
            for (int round = 0; round < Rounds; ++round) AppendToFile(names[writer], blockOf(writer, round), "\r\n");
        });
    }
    for (std::thread& thread : threads) thread.join();
    const std::string content = Read(path);
    // This text already ends its line, so no 2 bytes are added here.
    std::size_t total = std::string("earlier\r\n").size();
    for (int writer = 0; writer < 2; ++writer) {
        for (int round = 0; round < Rounds; ++round) {
            EXPECT_NE(content.find(blockOf(writer, round)), std::string::npos) << writer << ":" << round;
            total += blockOf(writer, round).size();
        }
    }
    EXPECT_EQ(content.size(), total);
}

// Past the bound the append gives up, having said that it waits, and keeps
// the block in a file beside the result file.
TEST_F(AtomicFileTest, ALockHeldTooLongEndsTheWaitAndTheBlockIsKeptBeside) {
    const std::string path = PathOf("result.txt");
    Write(path, "old\r\n");
    std::unique_ptr<test::HeldFileLock> held = test::HoldFileLock(path);
    ASSERT_TRUE(held);
    LockWait wait;
    // Well below the limit of 0.3 s, so the notice comes before the append gives up.
    wait.NoticeAfterSeconds = 0.05;
    wait.GiveUpAfterSeconds = 0.3;
    std::vector<std::string> notices;
    wait.Notice = [&](const std::string& notice) { notices.push_back(notice); };
    const std::string message = MessageOf([&] { AppendToFile(path, "new\r\n", "\r\n", wait); });
    // Released only after the append has given up; the append at the end needs the lock free.
    held.reset();
    const std::string side = path + ".unappended-" + std::to_string(GetCurrentProcessId());
    EXPECT_EQ(message, "Cannot write \"" + path +
                           "\": its lock was held by another process for 0.3 s; the block is in \"" + side + "\"");
    EXPECT_EQ(notices, std::vector<std::string>{"Waiting for \"" + path + "\": its lock is held by another process"});
    EXPECT_EQ(Read(path), "old\r\n");
    EXPECT_EQ(Read(side), "new\r\n");
    // The block kept beside is not merged in: the file ends up with "new" once, from this call.
    AppendToFile(path, "new\r\n", "\r\n");
    EXPECT_EQ(Read(path), "old\r\nnew\r\n") << "the lock is free again";
}

}  // namespace
}  // namespace ostravine
