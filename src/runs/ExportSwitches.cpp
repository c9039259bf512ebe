/*
 * Parses the export switches and refuses, before a run starts, targets whose replacement would
 * lose something. The caller parses the arguments, builds the list of spared files from the result
 * names and candidate files, then passes both to the final check. That check tests each target by
 * path text, by file identity, by name and by content, and last compares the two targets with each
 * other. A refusal leaves as a MessageError, so returning normally is the only sign that the
 * exports may go ahead.
 */
#include "runs/ExportSwitches.h"

#include <fstream>
#include <optional>

#include "platform/AtomicFile.h"
#include "platform/Errors.h"
#include "platform/FileIdentity.h"
#include "runs/Caption.h"

namespace ostravine {

namespace {

constexpr const char* JsonSwitch = "--export-json=";
constexpr const char* CsvSwitch = "--export-csv=";
constexpr const char* I386Mark = "_i386";

// The size test comes first because the subtraction would wrap round for a text shorter than the
// ending.
bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Replaces the last occurrence only; a text without it comes back unchanged, which lets callers
// chain replacements.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    const auto at = text.rfind(from);
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// The same file name of the other build: "_i386" before ".txt" or not.
std::string OtherBuildName(const std::string& fileName) {
    const std::string suffix = std::string(I386Mark) + ".txt";
    // The longer ending has to be tried first, since "_i386.txt" also ends with ".txt":
    // "a_i386.txt" gives "a.txt" and "a.txt" gives "a_i386.txt". With the tests swapped, the mark
    // would be added twice.
    if (EndsWith(fileName, suffix)) return fileName.substr(0, fileName.size() - suffix.size()) + ".txt";
    if (EndsWith(fileName, ".txt")) return fileName.substr(0, fileName.size() - 4) + suffix;
    return fileName;
}

std::string FileNameOf(const std::string& path) {
    // Both separators count on every platform, so a backslash in a name also cuts it.
    const auto slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// "Quillomer_<version>_<Kind>_<base>.txt", of any version and processor.
bool NamedLikeAResultFile(const std::string& path) {
    const std::string name = FileNameOf(path);
    const std::string prefix = std::string(ReportFilePrefix) + "_";
    if (name.compare(0, prefix.size(), prefix) != 0 || !EndsWith(name, ".txt")) return false;
    for (const char* kind : {"_Validation_", "_Benchmark_", "_Results_"}) {
        // The search starts after the prefix, whose underscore is already used up:
        // "Quillomer_1_Results_x.txt" matches, "Quillomer_Results_x.txt" does not.
        if (name.find(kind, prefix.size()) != std::string::npos) return true;
    }
    return false;
}

// A file that begins as every block of a result file begins, whatever its
// name: "[date time] Running "program" validation version ..." (or benchmark).
bool WrittenLikeAResultFile(const std::string& path) {
    // A header line is short: a large file without line ends is not read whole.
    std::ifstream file(path, std::ios::binary);
    char start[4096];
    file.read(start, sizeof start);
    // A file shorter than the buffer sets the stream's fail state, yet gcount still holds the
    // bytes read. A file that did not open gives 0 and so an empty first line, which is no header.
    const std::string read(start, static_cast<std::size_t>(file.gcount()));
    const std::string first = read.substr(0, read.find('\n'));
    return first.size() > 1 && first[0] == '[' && first.find("] Running \"") != std::string::npos &&
           (first.find("\" validation version ") != std::string::npos ||
            first.find("\" benchmark version ") != std::string::npos);
}

[[noreturn]] void Refuse(const std::string& path, const std::string& reason) {
    throw MessageError("Cannot export to \"" + path + "\": " + reason);
}

void RequireTarget(const std::string& path, const std::vector<SparedFile>& spared) {
    // A folder, FIFO or device: said before the run, with the words of the write.
    RequireRegularFileOrNothing(path);
    // The identity is compared only when the target has one. The text comparison in the loop also
    // covers a spared file that does not exist yet, such as the result file of a first run.
    const std::optional<FileIdentity> target = IdentityOf(path);
    for (const SparedFile& file : spared) {
        if (path == file.Path) Refuse(path, "it is " + file.What + "; an export never replaces it");
        // Catches another spelling of the path or a link. The target holds an identity here, so a
        // spared file without one compares unequal.
        if (target && IdentityOf(file.Path) == target) {
            Refuse(path, "it leads to " + file.What + " \"" + file.Path + "\"; an export never replaces it");
        }
    }
    if (NamedLikeAResultFile(path)) Refuse(path, "it is named as a result file; an export never replaces one");
    if (target && WrittenLikeAResultFile(path)) {
        Refuse(path, "it holds result blocks; an export never replaces a result file");
    }
    // A missing or read-only folder, a read-only file: said now, not after the run.
    RequireAppendable(path, 0);
}

}  // namespace

ExportSwitches ParseExportSwitches(const std::vector<std::string>& arguments) {
    ExportSwitches switches;
    const std::string json = JsonSwitch;
    const std::string csv = CsvSwitch;
    for (const std::string& argument : arguments) {
        for (const auto& [name, file] : {std::pair{&json, &switches.json}, std::pair{&csv, &switches.csv}}) {
            if (argument.rfind(*name, 0) != 0) continue;
            // With several uses of one switch the last file wins, but an empty use stays in the
            // unnamed list and is refused even when another use names a file.
            if (argument.size() > name->size()) {
                *file = argument.substr(name->size());
            } else {
                switches.unnamed.push_back(*name);
            }
        }
    }
    return switches;
}

std::vector<SparedFile> FilesAnExportSpares(const std::string& validationFileName, const std::string& benchmarkFileName,
                                            const std::vector<std::string>& candidateFiles) {
    std::vector<SparedFile> spared{{validationFileName, "the validation result file"},
                                   {benchmarkFileName, "the benchmark result file"}};
    for (const std::string* name : {&validationFileName, &benchmarkFileName}) {
        spared.push_back({OtherBuildName(*name), "a result file of the other build"});
        // A name holds one of the two kinds, so one replacement acts and the other passes the text
        // through: "Quillomer_1_Benchmark_x.txt" gives "Quillomer_1_Results_x.txt". Both names may
        // lead to the same results file; the repeated entry does no harm.
        const std::string results = Replaced(Replaced(*name, "_Validation_", "_Results_"), "_Benchmark_", "_Results_");
        spared.push_back({results, "the results file"});
        spared.push_back({OtherBuildName(results), "a results file of the other build"});
    }
    for (const std::string& file : candidateFiles) spared.push_back({file, "a candidate file"});
    return spared;
}

void RequireExportTargets(const ExportSwitches& exports, const std::vector<SparedFile>& spared) {
    for (const std::string& name : exports.unnamed) {
        throw MessageError(name + " names no file: give one after the \"=\"");
    }
    if (!exports.json.empty()) RequireTarget(exports.json, spared);
    if (!exports.csv.empty()) RequireTarget(exports.csv, spared);
    if (!exports.json.empty() && !exports.csv.empty()) {
        const std::optional<FileIdentity> json = IdentityOf(exports.json);
        // Equal text settles the case where neither file exists yet; equal identities settle two
        // paths that lead to one existing file.
        if (exports.json == exports.csv || (json && json == IdentityOf(exports.csv))) {
            Refuse(exports.csv, std::string(JsonSwitch) + " and " + CsvSwitch +
                                    " name one file, and the second export would replace the first");
        }
    }
}

}  // namespace ostravine
