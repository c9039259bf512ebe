// What every candidate file gives the lists, however the system loaded it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/Errors.h"

namespace ostravine::candidatefiles {

// A failure of one file: its message, said after the file's name.
class FileFailure : public MessageError {
public:
    using MessageError::MessageError;
};

// A routine whose name ends in the word of a precision, after at least one
// character, is a candidate of that precision.
struct NamedCandidate {
    std::size_t Precision;
    std::string ItemText;
    std::uintptr_t Address;
};

std::optional<std::pair<std::size_t, std::string>> CandidateName(const std::string& routine);
std::string RoutineName(const NamedCandidate& candidate);  // "Name_Double"
std::string Quoted(const std::string& text);
// The text with every byte outside printable ASCII written as \t, \r, \n
// or \xNN (and a backslash doubled), for a message that shows a name or a
// line from a file.
std::string Printable(std::string_view text);

// Throws FileFailure for a name a shipped candidate or an earlier file has.
void RefuseClashes(const std::vector<NamedCandidate>& candidates);
// Puts a file's candidates in the file's order (by address), which the
// loaders' symbol and export tables do not keep; throws FileFailure when
// there are none, for a name that is not letters, digits and _ alone (its
// item text goes into result lines as it is), or for a clash.
void OrderAndCheck(std::vector<NamedCandidate>& candidates);
// Adds them to the lists of their precisions, as loaded from path.
void AddCandidates(const std::vector<NamedCandidate>& candidates, const std::string& path);

// Runs load for each file in turn: one message per file that failed,
// naming it.
std::vector<std::string> LoadEach(const std::vector<std::string>& files,
                                  const std::function<void(const std::string&)>& load);

}  // namespace ostravine::candidatefiles
