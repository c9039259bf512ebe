// The running program's file and the version note read back from ELF files.
#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/ProgramFile.h"

namespace ostravine {
namespace {

using Bytes = std::vector<unsigned char>;

// Writes the low `width` bytes of the value with the lowest byte first, so Put(file, 0x10, 2, 2)
// stores 02 00. The buffer grows with zeros when the range passes its end; bytes already there are
// overwritten. Elf relies on this to fill zeroed headers, and the tests use it to damage one field
// of a finished file.
void Put(Bytes& bytes, std::size_t offset, std::uint64_t value, int width) {
    if (bytes.size() < offset + width) bytes.resize(offset + width);
    for (int i = 0; i < width; ++i) bytes[offset + i] = static_cast<unsigned char>(value >> (8 * i));
}

void Append(Bytes& bytes, std::uint64_t value, int width) { Put(bytes, bytes.size(), value, width); }

// One note, padded as the ELF format pads it.
Bytes Note(const std::string& owner, std::uint32_t type, const std::vector<std::uint32_t>& description,
           int padding = 4) {
    Bytes note;
    // The stored name size counts the closing zero but not the padding, so "GNU" is stored as 4. A
    // reader has to round it up itself to find the description.
    Append(note, owner.size() + 1, 4);
    Append(note, description.size() * 4, 4);
    Append(note, type, 4);
    for (const char c : owner) note.push_back(static_cast<unsigned char>(c));
    note.push_back(0);
    while (note.size() % padding != 0) note.push_back(0);
    // Padding is measured from the start of the note, 12-byte header included. With owner "GNU"
    // the description starts at 12 + 4 = 16. Three words then end at 28, which stays 28 with a
    // padding of 4 and becomes 32 with a padding of 8.
    for (const std::uint32_t word : description) Append(note, word, 4);
    while (note.size() % padding != 0) note.push_back(0);
    return note;
}

// Each word packs two 16-bit numbers, the more significant one in the high half: 0x0002000A with
// 0x012C0004 is 2.10.300.4. The file version comes first and the product version after it.
Bytes VersionNote(std::uint32_t fileMost, std::uint32_t fileLeast, std::uint32_t productMost = 0x00010000,
                  std::uint32_t productLeast = 0) {
    return Note(VersionNoteOwner, VersionNoteType, {fileMost, fileLeast, productMost, productLeast});
}

enum class Tables { Sections, Segments, Both };

// A minimal little-endian ELF file whose only content is the given notes,
// named by a note section, a note segment or both.
Bytes Elf(bool wide, const Bytes& notes, Tables tables = Tables::Sections, std::uint64_t alignment = 4) {
    const std::size_t header = wide ? 0x40 : 0x34;
    const std::size_t sectionEntry = wide ? 0x40 : 0x28;
    const std::size_t segmentEntry = wide ? 0x38 : 0x20;
    const bool sections = tables != Tables::Segments;
    const bool segments = tables != Tables::Sections;
    // The file is laid out as header, notes, segment entry, section entries. The offsets are
    // worked out first because the header in front has to name them. For a wide file with 32 bytes
    // of notes, the notes start at 0x40 and the segment entry at 0x60; the section entries start
    // at 0x98 with both tables, or at 0x60 without the segment entry.
    const std::size_t notesAt = header;
    const std::size_t segmentsAt = notesAt + notes.size();
    const std::size_t sectionsAt = segmentsAt + (segments ? segmentEntry : 0);
    Bytes file(header, 0);
    file[0] = 0x7F, file[1] = 'E', file[2] = 'L', file[3] = 'F';
    // Class (2 for 64-bit, 1 for 32-bit), little-endian byte order and format version. The class
    // decides the width and place of nearly all later fields, so a reader must check it first.
    file[4] = wide ? 2 : 1;
    file[5] = 1;
    file[6] = 1;
    const int word = wide ? 8 : 4;
    Put(file, 0x10, 2, 2);              // executable
    Put(file, 0x12, wide ? 62 : 3, 2);  // x86-64 or i386
    Put(file, 0x14, 1, 4);
    // The entry point is one word wide, so the two table offsets start at 0x20 in a wide file and
    // at 0x1C in a narrow one. The segment table's offset comes first, then the section table's.
    const std::size_t tablesAt = 0x18 + word;  // after the entry point
    Put(file, tablesAt, segments ? segmentsAt : 0, word);
    Put(file, tablesAt + word, sections ? sectionsAt : 0, word);
    // Skips both offsets and the four bytes of flags, reaching 0x34 in a wide file and 0x28 in a
    // narrow one.
    const std::size_t sizesAt = tablesAt + 2 * word + 4;
    Put(file, sizesAt, header, 2);
    Put(file, sizesAt + 2, segmentEntry, 2);
    // An absent table has a count of zero as well as an offset of zero, while its entry size is
    // still filled in.
    Put(file, sizesAt + 4, segments ? 1 : 0, 2);
    Put(file, sizesAt + 6, sectionEntry, 2);
    Put(file, sizesAt + 8, sections ? 2 : 0, 2);
    file.insert(file.end(), notes.begin(), notes.end());
    if (segments) {
        Bytes entry(segmentEntry, 0);
        Put(entry, 0, 4, 4);  // PT_NOTE
        // File offset, file size and alignment sit at different places in the two classes.
        // Addresses and memory size stay zero, so the notes can only be found through their file
        // offset.
        Put(entry, wide ? 0x08 : 0x04, notesAt, word);
        Put(entry, wide ? 0x20 : 0x10, notes.size(), word);
        Put(entry, wide ? 0x30 : 0x1C, alignment, word);
        file.insert(file.end(), entry.begin(), entry.end());
    }
    if (sections) {
        // ELF reserves section 0, so the notes are entry 1 and the count in the header is 2. No
        // section has a name here, which leaves the type as the only way to recognise the notes.
        Bytes entries(2 * sectionEntry, 0);    // the null section, then the notes
        Put(entries, sectionEntry + 4, 7, 4);  // SHT_NOTE
        Put(entries, sectionEntry + (wide ? 0x18 : 0x10), notesAt, word);
        Put(entries, sectionEntry + (wide ? 0x20 : 0x14), notes.size(), word);
        Put(entries, sectionEntry + (wide ? 0x30 : 0x20), alignment, word);
        file.insert(file.end(), entries.begin(), entries.end());
    }
    return file;
}

class VersionNoteFileTest : public ::testing::Test {
protected:
    void TearDown() override { std::remove(path_.c_str()); }

    FileVersionNumbers Read(const Bytes& bytes) {
        // The stream is a temporary, destroyed at the end of this statement. That flushes and
        // closes the file before it is read back. Opening it also empties what an earlier call in
        // the same test wrote.
        std::ofstream(path_, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return ReadProgramFileVersion(path_);
    }

    static std::string Show(const FileVersionNumbers& v) {
        return std::to_string(v.Major) + "." + std::to_string(v.Minor) + "." + std::to_string(v.Release) + "." +
               std::to_string(v.Build);
    }

    // The process id keeps test processes running at the same time from overwriting each other's
    // file.
    std::string path_ = ::testing::TempDir() + "version_note_test." + std::to_string(::getpid()) + ".bin";
};

TEST_F(VersionNoteFileTest, FindsTheFileVersionInBothClassesAndEveryTable) {
    const Bytes note = VersionNote(0x0002000A, 0x012C0004, 0x00090009, 0x00090009);
    for (const bool wide : {false, true}) {
        for (const Tables tables : {Tables::Sections, Tables::Segments, Tables::Both}) {
            EXPECT_EQ(Show(Read(Elf(wide, note, tables))), "2.10.300.4") << wide << " " << int(tables);
        }
    }
}

TEST_F(VersionNoteFileTest, SkipsOtherNotesOnTheWay) {
    Bytes notes = Note("GNU", 1, {0, 3, 2, 0});
    const Bytes other = Note(VersionNoteOwner, 2, {0x00050005, 0x00050005});  // another type of ours
    const Bytes lookalike = Note("Ostravinf", VersionNoteType, {0x00050005, 0x00050005});
    const Bytes version = VersionNote(0x00010002, 0x0000000F);
    for (const Bytes* part : {&other, &lookalike, &version}) notes.insert(notes.end(), part->begin(), part->end());
    EXPECT_EQ(Show(Read(Elf(true, notes))), "1.2.0.15");
}

TEST_F(VersionNoteFileTest, EightByteAlignedRegionsPadToEight) {
    // This note is 28 bytes long and padded to 32. A reader that steps by four would look for the
    // next note at 28 and miss the version.
    Bytes notes = Note("GNU", 5, {0xC0000002, 4, 3}, 8);  // like .note.gnu.property
    const Bytes version = Note(VersionNoteOwner, VersionNoteType, {0x00010002, 0x0000000F, 0x00010000, 0}, 8);
    notes.insert(notes.end(), version.begin(), version.end());
    EXPECT_EQ(Show(Read(Elf(true, notes, Tables::Sections, 8))), "1.2.0.15");
}

TEST_F(VersionNoteFileTest, AnythingElseGivesZeros) {
    const Bytes good = Elf(true, VersionNote(0x00010002, 0x0000000F));
    Bytes bigEndian = good;
    bigEndian[5] = 2;
    Bytes badMagic = good;
    badMagic[1] = 'e';
    Bytes badClass = good;
    badClass[4] = 3;
    Bytes hugeName = good;
    // The note starts at 0x40 with its name size, followed by the description size at 0x44. A
    // value this close to the 32-bit limit would wrap to a small one if rounded up and added in 32
    // bits, and so pass a careless bounds check.
    Put(hugeName, 0x40, 0xFFFFFFF0, 4);
    Bytes hugeDescription = good;
    Put(hugeDescription, 0x44, 0x7FFFFFFF, 4);
    Bytes sectionsBeyondTheFile = Elf(true, VersionNote(0x00010002, 0x0000000F));
    // In a 64-bit header, 0x28 holds the section table's offset.
    Put(sectionsBeyondTheFile, 0x28, 0xFFFFFFFFFFFF0000ull, 8);
    Bytes regionBeyondTheFile = good;
    // The last 0x40 bytes are the note section's entry, and its size field is at 0x20. Adding the
    // region's offset to this size passes the largest signed 64-bit value.
    Put(regionBeyondTheFile, regionBeyondTheFile.size() - 0x40 + 0x20, 0x7FFFFFFFFFFFFFFFull, 8);
    // Keeps the 0x40-byte header and only 8 of the note's 12 header bytes; the section table the
    // header names is gone too.
    Bytes truncated(good.begin(), good.begin() + 0x48);
    const struct {
        const char* name;
        Bytes bytes;
    } cases[] = {
        // clang-format off
        {"no note of ours", Elf(true, Note("GNU", 1, {0, 3, 2, 0}))},
        {"no notes at all", Elf(false, {})},
        {"a description too short", Elf(true, Note(VersionNoteOwner, VersionNoteType, {0x00010002}))},
        {"big-endian", bigEndian},
        {"not ELF", badMagic},
        {"unknown class", badClass},
        {"name size beyond the region", hugeName},
        {"description size beyond the region", hugeDescription},
        {"section table beyond the file", sectionsBeyondTheFile},
        {"note region beyond the file", regionBeyondTheFile},
        {"cut short", truncated},
        {"four bytes", Bytes{0x7F, 'E', 'L', 'F'}},
        {"empty", Bytes{}},
        // clang-format on
    };
    for (const auto& c : cases) EXPECT_EQ(Show(Read(c.bytes)), "0.0.0.0") << c.name;
    EXPECT_EQ(Show(ReadProgramFileVersion("/nonexistent/file")), "0.0.0.0");
    EXPECT_EQ(Show(ReadProgramFileVersion("/")), "0.0.0.0") << "a folder";
}

TEST(ProgramFileTest, PathAndNameOfTheRunningProgram) {
    char resolved[PATH_MAX];
    // /proc/self/exe is a link to the running program, so resolving it gives an absolute path that
    // does not depend on how the test was started.
    ASSERT_NE(realpath("/proc/self/exe", resolved), nullptr);
    EXPECT_EQ(ProgramFilePath(), resolved);
    EXPECT_EQ(ProgramFilePath().front(), '/');
    EXPECT_EQ(ProgramFileName(), "platform_test");
}

}  // namespace
}  // namespace ostravine
