// Damaged CPUID dumps: every query line the reader takes is one the documented form allows.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "SysinfoTestSupport.h"
#include "platform/Errors.h"

namespace ostravine {
namespace {

// The README's form of a query line, written apart from the reader: the
// word in any case, the leaf, EAX, EBX, ECX and EDX, at most the note.
const std::regex& QueryForm() {
    // Groups 1 to 5 are the leaf, EAX, EBX, ECX and EDX; group 6 is the sub-leaf of an optional
    // [SL nn] note. Expect reads the groups by number, so a new group must not shift them.
    static const std::regex form(
        "^[ \\t]*[Cc][Pp][Uu][Ii][Dd][ \\t]+([0-9A-Fa-f]{8})(?::[ \\t]*|[ \\t]+)"
        "([0-9A-Fa-f]{8})(?:[ \\t]*-[ \\t]*|[ \\t]+)([0-9A-Fa-f]{8})(?:[ \\t]*-[ \\t]*|[ \\t]+)"
        "([0-9A-Fa-f]{8})(?:[ \\t]*-[ \\t]*|[ \\t]+)([0-9A-Fa-f]{8})(?:[ \\t]+\\[SL ([0-9A-Fa-f]{2})\\])?[ \\t]*$");
    return form;
}

const std::regex& MeantAsQuery() {
    // Deliberately looser than QueryForm: a line that begins with the word but breaks the form,
    // such as "CPUIDx", must be refused, while a line without the word is skipped as plain text.
    static const std::regex start("^[ \\t]*[Cc][Pp][Uu][Ii][Dd]");
    return start;
}

std::vector<std::string> FixtureLines(const std::string& name) {
    // Binary mode keeps the carriage returns, so they are stripped here the same way on each
    // platform. A file that cannot be opened gives an empty list, which the test catches by its
    // size check.
    std::ifstream file(testing::FixturePath(name), std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// What a dump must give: the leaves' sub-leaves in order, or the line
// (from 1) that must be refused.
struct Expected {
    std::size_t refusedLine = 0;
    // The index in each vector is the sub-leaf number, counted in the order of the lines for that
    // leaf.
    std::map<std::uint32_t, std::vector<CpuidResult>> leaves;
};

Expected Expect(const std::vector<std::string>& lines) {
    Expected expected;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (!std::regex_search(lines[i], MeantAsQuery())) continue;
        std::smatch match;
        if (!std::regex_match(lines[i], match, QueryForm())) {
            expected.refusedLine = i + 1;
            return expected;
        }
        const auto hex = [&match](int group) {
            return static_cast<std::uint32_t>(std::stoul(match[group], nullptr, 16));
        };
        std::vector<CpuidResult>& subLeaves = expected.leaves[hex(1)];
        // A note must name the next free sub-leaf: after one line for leaf 4, "[SL 01]" fits,
        // while "[SL 00]" or "[SL 02]" is refused. A line without a note simply takes the next
        // number.
        if (match[6].matched && hex(6) != subLeaves.size()) {
            expected.refusedLine = i + 1;
            return expected;
        }
        subLeaves.push_back({hex(2), hex(3), hex(4), hex(5)});
    }
    return expected;
}

// One to three changes of the kinds that damage a line by hand or by a
// faulty tool; line ends are never made, so line numbers stay.
std::string Mutated(std::string line, const std::vector<std::string>& lines, std::mt19937& random) {
    static const std::string pool =
        std::string("0123456789ABCDEFabcdefGgXx:-[]SLCPUIDcpuid#;,. \t\v\f\x7F\x80\xFF") + std::string(1, '\0');
    // Gives an index from 0 to size - 1. The size must not be 0, since size - 1 would wrap round
    // to the largest value.
    const auto pick = [&random](std::size_t size) {
        return std::uniform_int_distribution<std::size_t>(0, size - 1)(random);
    };
    const std::size_t changes = 1 + pick(3);
    for (std::size_t change = 0; change < changes; ++change) {
        // The position may equal the length, one past the last character. Insertion then appends,
        // while overwriting and erasing do nothing, so a mutant can come out unchanged.
        const std::size_t at = line.empty() ? 0 : pick(line.size() + 1);
        switch (pick(6)) {
            case 0:
                if (at < line.size()) line[at] = pool[pick(pool.size())];
                break;
            case 1: line.insert(at, 1, pool[pick(pool.size())]); break;
            case 2:
                if (at < line.size()) line.erase(at, 1);
                break;
            case 3: {  // a piece of the line twice
                const std::size_t from = pick(line.size() + 1);
                line.insert(at, line.substr(from, pick(12) + 1));
                break;
            }
            case 4: line.resize(at); break;
            // Added to a query, a second query breaks the form and must be refused; added to a
            // blank line it can become a good extra query, which moves the later sub-leaves of its
            // leaf up by one.
            case 5: line += (pick(2) == 0 ? " " : "") + lines[pick(lines.size())]; break;  // two lines on one
        }
    }
    return line;
}

// OSTRAVINE_DUMP_MUTANTS sets how many dumps are made (30000 for the full check).
TEST(DumpMutationTest, EveryDamagedQueryLineIsRefusedByItsNumberAndTheRestReadAsWritten) {
    const char* wanted = std::getenv("OSTRAVINE_DUMP_MUTANTS");
    const long mutants = wanted != nullptr && *wanted != '\0' ? std::strtol(wanted, nullptr, 10) : 3000;
    std::vector<std::vector<std::string>> fixtures;
    for (const char* name :
         {"intel_yonah_family6_model14.txt", "intel_northwood_pentium4.txt", "amd_athlon64x2_family15.txt",
          "amd_epyc_family25_15cores.txt", "centaur_via_samuel2.txt", "unknown_vendor.txt"}) {
        fixtures.push_back(FixtureLines(name));
        // Stops on a missing or nearly empty fixture, which would otherwise make the choice of a
        // line below meaningless.
        ASSERT_GT(fixtures.back().size(), 2u) << name;
    }
    // A fixed seed repeats the same mutants from run to run, so a failure can be reproduced.
    std::mt19937 random(20241224);
    long refused = 0;
    long read = 0;
    for (long n = 0; n < mutants; ++n) {
        std::vector<std::string> lines = fixtures[n % fixtures.size()];
        const std::size_t changed = std::uniform_int_distribution<std::size_t>(0, lines.size() - 1)(random);
        lines[changed] = Mutated(lines[changed], fixtures[n % fixtures.size()], random);
        std::string text;
        for (const std::string& line : lines) text += line + "\r\n";
        const Expected expected = Expect(lines);
        try {
            const RecordedCpuidSource source(text, "mutant");
            // The streamed text is evaluated only when the assertion fails, so refusedLine - 1 is
            // never computed from 0.
            ASSERT_EQ(expected.refusedLine, 0u) << "read although line " << expected.refusedLine << " is damaged: \""
                                                << lines[expected.refusedLine - 1] << "\"";
            std::size_t queries = 0;
            for (const auto& [leaf, subLeaves] : expected.leaves) {
                for (std::size_t sub = 0; sub < subLeaves.size(); ++sub, ++queries) {
                    // The source is const and Query is not, so each query runs on a fresh copy. An
                    // answer therefore cannot depend on the queries made before it.
                    RecordedCpuidSource replay = source;
                    const CpuidResult got = replay.Query(leaf, static_cast<std::uint32_t>(sub));
                    const CpuidResult& want = subLeaves[sub];
                    ASSERT_TRUE(got.EAX == want.EAX && got.EBX == want.EBX && got.ECX == want.ECX &&
                                got.EDX == want.EDX)
                        << "leaf " << std::hex << leaf << " sub-leaf " << sub << " in: \"" << lines[changed] << "\"";
                }
            }
            // The loops above check just the expected queries; comparing the totals also catches a
            // query that the reader took from a line the form does not allow.
            ASSERT_EQ(source.RecordedQueries(), queries) << lines[changed];
            ++read;
        } catch (const MessageError& error) {
            ASSERT_NE(expected.refusedLine, 0u) << "refused a dump of readable lines: " << error.what();
            const std::string named = "\"mutant\" line " + std::to_string(expected.refusedLine) + ": ";
            // Searching backwards from position 0 tests for a prefix: the message must begin with
            // the source's name and the number of the first bad line.
            ASSERT_EQ(std::string(error.what()).rfind(named, 0), 0u) << error.what();
            ++refused;
        }
    }
    std::printf("%ld mutated dumps: %ld refused, each naming the damaged line; %ld read as written\n", mutants, refused,
                read);
}

}  // namespace
}  // namespace ostravine
