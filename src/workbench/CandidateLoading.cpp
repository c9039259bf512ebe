// Candidate files loaded from the window: what each file gave, and the
// notice line's words for it.
#include "workbench/CandidateLoading.h"

#include <QFileInfo>

#include "kernels/CandidateFiles.h"
#include "kernels/Precision.h"

namespace ostravine {

namespace {

// Loads candidate files one at a time and keeps an outcome for each, from which the notice line
// and the refusals are made. What a file added is the growth of the lists, summed over the
// precisions, between a count before its load and one after it, so nothing else may change the
// lists in between. A reload empties the lists of loaded candidates and then takes the same path.
int CandidatesListed() {
    int count = 0;
    ForEachPrecision([&count]<class P>(std::type_identity<P>) { count += static_cast<int>(P::Candidates.size()); });
    return count;
}

}  // namespace

std::vector<CandidateFileOutcome> LoadCandidateFilesCounting(const std::vector<std::string>& files) {
    std::vector<CandidateFileOutcome> outcomes;
    for (const std::string& file : files) {
        const int before = CandidatesListed();
        // One file per call, so that the failures and the growth of the lists belong to this file
        // alone.
        const std::vector<std::string> failures = LoadCandidateFiles({file});
        CandidateFileOutcome outcome{file, CandidatesListed() - before, {}};
        // Only the first message is kept. The functions below tell success from refusal by this
        // string being empty, not by Loaded.
        if (!failures.empty()) outcome.Refusal = failures.front();
        outcomes.push_back(std::move(outcome));
    }
    return outcomes;
}

std::vector<CandidateFileOutcome> ReloadCandidateFiles(const std::vector<std::string>& files) {
    // The code of the files loaded before stays mapped: a routine taken
    // from them before (the current candidate, a timing's entry) still runs.
    RemoveLoadedCandidates();
    // The first count is taken after the removal, so the removed candidates do not lower any
    // file's number.
    return LoadCandidateFilesCounting(files);
}

// Loaded files share one sentence and the refusals follow it, whatever the order of the outcomes:
// one candidate from a.S, a refusal "bad" and three from c.S give "Loaded 1 candidate from a.S, 3
// candidates from c.S. bad."
QString CandidateFilesNotice(const std::vector<CandidateFileOutcome>& outcomes) {
    QStringList loaded;
    QStringList refused;
    for (const CandidateFileOutcome& outcome : outcomes) {
        if (!outcome.Refusal.empty()) {
            QString reason = QString::fromStdString(outcome.Refusal);
            while (reason.endsWith(QLatin1Char('.')) || reason.endsWith(QLatin1Char('\n'))) reason.chop(1);
            // Trailing stops and newlines are gone by now, so a reason ends in exactly one stop
            // whether or not it came with its own.
            refused << reason + QLatin1Char('.');
            continue;
        }
        const QString name = QFileInfo(QString::fromStdString(outcome.File)).fileName();
        loaded << QStringLiteral("%1 from %2")
                      .arg(outcome.Loaded == 1 ? QStringLiteral("1 candidate")
                                               : QStringLiteral("%1 candidates").arg(outcome.Loaded),
                           name);
    }
    QStringList parts;
    if (!loaded.isEmpty()) parts << QStringLiteral("Loaded ") + loaded.join(QStringLiteral(", ")) + QLatin1Char('.');
    parts << refused;
    return parts.join(QLatin1Char(' '));
}

bool AnyRefused(const std::vector<CandidateFileOutcome>& outcomes) {
    for (const CandidateFileOutcome& outcome : outcomes) {
        if (!outcome.Refusal.empty()) return true;
    }
    return false;
}

std::vector<std::string> Refusals(const std::vector<CandidateFileOutcome>& outcomes) {
    std::vector<std::string> refusals;
    for (const CandidateFileOutcome& outcome : outcomes) {
        if (!outcome.Refusal.empty()) refusals.push_back(outcome.Refusal);
    }
    return refusals;
}

}  // namespace ostravine
