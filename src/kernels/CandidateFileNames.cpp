// What every candidate file gives the lists, however the system loaded it.
#include "kernels/CandidateFileNames.h"

#include <algorithm>
#include <map>
#include <type_traits>

#include "kernels/CandidateFiles.h"
#include "kernels/Precision.h"

namespace ostravine {

namespace candidatefiles {

namespace {

// The file of each loaded candidate, by precision word and item text.
std::map<std::pair<std::string, std::string>, std::string>& LoadedFrom() {
    // Built on first use and shared by the functions below: AddCandidates fills it, RefuseClashes
    // looks names up in it, RemoveLoadedCandidates empties it.
    static std::map<std::pair<std::string, std::string>, std::string> origins;
    return origins;
}

// The precision is an index into PrecisionWords and must be in its range. The callback hands its
// answer back through the captured flag.
bool ShippedHas(std::size_t precision, const std::string& itemText) {
    bool found = false;
    WithPrecisionOfWord(PrecisionWords[precision], [&]<class P>(std::type_identity<P>) {
        for (const auto& entry : P::ShippedCandidates) found = found || itemText == entry.ItemText;
    });
    return found;
}

// The address must already be the one in memory, not the offset in the file: the loader adds the
// base first. The cast checks nothing about the routine's signature; P follows from the name's
// suffix alone.
template <class P>
void AddCandidate(const NamedCandidate& candidate) {
    P::Candidates.Add(candidate.ItemText, reinterpret_cast<typename P::Function>(candidate.Address));
}

}  // namespace

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

std::string Printable(std::string_view text) {
    static constexpr char Digits[] = "0123456789ABCDEF";
    std::string printable;
    for (const char c : text) {
        // Unsigned, so that bytes from 0x80 up compare as large values and the shift below gives
        // an index from 0 to 15.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\\') {
            printable += "\\\\";
        } else if (c == '\t') {
            printable += "\\t";
        } else if (c == '\r') {
            printable += "\\r";
        } else if (c == '\n') {
            printable += "\\n";
        } else if (byte < 0x20 || byte >= 0x7F) {
            // Byte 0x1B gives \x1B: the high half is 1, the low half 11, which is the digit B.
            printable += {'\\', 'x', Digits[byte >> 4], Digits[byte & 0xF]};
        } else {
            printable.push_back(c);
        }
    }
    return printable;
}

// Splits "Foo_Double" into the index of Double in PrecisionWords and "Foo". A name with no such
// ending gives nullopt, and the loader passes over that routine.
std::optional<std::pair<std::size_t, std::string>> CandidateName(const std::string& routine) {
    for (std::size_t i = 0; i < PrecisionWords.size(); ++i) {
        const std::string suffix = "_" + std::string(PrecisionWords[i]);
        // Strictly longer, so "_Double" alone is no candidate and the item text is never empty; it
        // also keeps the subtraction from wrapping around.
        if (routine.size() > suffix.size() &&
            routine.compare(routine.size() - suffix.size(), suffix.size(), suffix) == 0) {
            return std::pair{i, routine.substr(0, routine.size() - suffix.size())};
        }
    }
    return std::nullopt;
}

std::string RoutineName(const NamedCandidate& candidate) {
    return candidate.ItemText + "_" + std::string(PrecisionWords[candidate.Precision]);
}

void RefuseClashes(const std::vector<NamedCandidate>& candidates) {
    for (const NamedCandidate& candidate : candidates) {
        const std::string word(PrecisionWords[candidate.Precision]);
        const std::string what = "the " + word + " candidate " + Quoted(candidate.ItemText);
        if (ShippedHas(candidate.Precision, candidate.ItemText)) {
            throw FileFailure("names " + what + ", which is a shipped one");
        }
        // The key holds the precision word too, so the same item text in two precisions is no
        // clash.
        const auto earlier = LoadedFrom().find({word, candidate.ItemText});
        if (earlier != LoadedFrom().end()) {
            throw FileFailure("names " + what + ", which " + Quoted(earlier->second) + " already gave");
        }
    }
}

void OrderAndCheck(std::vector<NamedCandidate>& candidates) {
    std::sort(candidates.begin(), candidates.end(),
              [](const NamedCandidate& a, const NamedCandidate& b) { return a.Address < b.Address; });
    // The loader reads candidates[0] after this call, so an empty list must not get past here.
    if (candidates.empty()) {
        throw FileFailure(
            "holds no candidate routine: name one Name_Single, Name_Double or Name_Extended, "
            "between KERNEL_ENTRY and KERNEL_END of <ostravine/Candidate.h>");
    }
    for (const NamedCandidate& candidate : candidates) {
        // Spelled-out ranges do not depend on the locale, as isalnum would.
        const bool plain = std::all_of(candidate.ItemText.begin(), candidate.ItemText.end(), [](char c) {
            return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
        });
        if (!plain) {
            throw FileFailure("has the routine " + Quoted(Printable(RoutineName(candidate))) +
                              ", whose name is not letters, digits and _ alone");
        }
    }
    // Last, because its messages quote the item text without Printable, which needs the names to
    // be plain by now.
    RefuseClashes(candidates);
}

// Call it only after RefuseClashes has passed: a name already present would have its recorded file
// overwritten here.
void AddCandidates(const std::vector<NamedCandidate>& candidates, const std::string& path) {
    for (const NamedCandidate& candidate : candidates) {
        WithPrecisionOfWord(PrecisionWords[candidate.Precision],
                            [&candidate]<class P>(std::type_identity<P>) { AddCandidate<P>(candidate); });
        LoadedFrom()[{std::string(PrecisionWords[candidate.Precision]), candidate.ItemText}] = path;
    }
}

// A failure does not stop the files after it. Order matters: when two files give the same
// candidate, the first keeps it and the second is reported.
std::vector<std::string> LoadEach(const std::vector<std::string>& files,
                                  const std::function<void(const std::string&)>& load) {
    std::vector<std::string> failures;
    for (const std::string& path : files) {
        try {
            load(path);
        } catch (const FileFailure& failure) {
            // The failure's text continues the sentence, as in: Candidate file "a.S" does not
            // exist.
            failures.push_back("Candidate file " + Quoted(path) + " " + failure.what());
        } catch (const std::exception& failure) {
            failures.push_back("Candidate file " + Quoted(path) + " cannot be loaded: " + failure.what());
        }
    }
    return failures;
}

}  // namespace candidatefiles

// Both are cleared together: an origin left behind would make loading the same file again fail as
// a clash.
void RemoveLoadedCandidates() {
    ForEachPrecision([]<class P>(std::type_identity<P>) { P::Candidates.RemoveAdded(); });
    candidatefiles::LoadedFrom().clear();
}

}  // namespace ostravine
