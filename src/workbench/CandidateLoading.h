// Candidate files loaded from the window: what each file gave, and the
// notice line's words for it.
#pragma once

#include <string>
#include <vector>

#include <QString>
#include <QStringList>

namespace ostravine {

struct CandidateFileOutcome {
    std::string File;
    int Loaded = 0;       // candidates it added, over all precisions
    std::string Refusal;  // why it added none; empty when it loaded
};

// Loads the files one after the other, in the order given, with the
// loader of the candidate files, counting what each added.
std::vector<CandidateFileOutcome> LoadCandidateFilesCounting(const std::vector<std::string>& files);

// The same files again, from their current content: the candidates of the
// files loaded before are removed from the lists first. Call only while no
// run reads the lists.
std::vector<CandidateFileOutcome> ReloadCandidateFiles(const std::vector<std::string>& files);

// "Loaded 100 candidates from hundred.S." and each refusal in its own
// words; empty for no file.
QString CandidateFilesNotice(const std::vector<CandidateFileOutcome>& outcomes);
bool AnyRefused(const std::vector<CandidateFileOutcome>& outcomes);

// The refusals alone, one message each.
std::vector<std::string> Refusals(const std::vector<CandidateFileOutcome>& outcomes);

}  // namespace ostravine
