// Finding and reading the input files.
#include "results/ResultInputs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <utility>

#include "results/LineReader.h"
#include "results/ResultText.h"
#include "results/TimingExports.h"

namespace ostravine {

namespace fs = std::filesystem;

// Walks the given paths, reads each regular file once and hands what it holds to the collection.
// ReadInputs uses one InputReader for all paths; Path sends a folder to Folder, which calls itself
// for subfolders, and anything else to File, which checks the opened descriptor and passes it to
// Content. Content tells an export from a result text by its first bytes, so this test of the name
// serves the folder search alone. A file named outright is read whatever it is called.
bool LooksLikeResultFile(const std::string& fileName) {
    return ParseResultFileName(fileName).has_value() || fileName.ends_with(".json");
}

namespace {

class InputReader {
public:
    InputReader(ResultCollection& collection, Diagnostics& diagnostics)
        : Collection(collection), Diagnostic(diagnostics) {}

    void Path(const std::string& path);
    InputSummary Summary;

private:
    void Skip(const std::string& shown, const std::string& text) {
        Diagnostic.Report(InputIssue::Skipped, shown, 0, text);
    }
    void Folder(const fs::path& root, const fs::path& folder, const std::string& shown);
    void File(const std::string& path, const std::string& shown, const std::string& fileName, bool followLink);
    void Content(int descriptor, const std::string& shown, const std::string& fileName);

    ResultCollection& Collection;
    Diagnostics& Diagnostic;
    // Device and inode of the regular files met so far, over all paths given. The pair is the same
    // for a hard link or another spelling of the path, which comparing names would miss.
    std::set<std::pair<dev_t, ino_t>> Seen;
};

std::string ErrorText(int error) { return std::strerror(error); }

bool Inside(const fs::path& root, const fs::path& path) {
    // Compares the paths as text only, so both must be canonical already. From /data/run,
    // /data/run/a/x gives "a/x" and is inside; /data/other gives "../other" and is not.
    const fs::path relative = path.lexically_relative(root);
    return !relative.empty() && *relative.begin() != "..";
}

void InputReader::Path(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return Skip(path, "cannot open: " + ErrorText(errno));
    if (S_ISDIR(status.st_mode)) {
        std::error_code error;
        const fs::path root = fs::canonical(path, error);
        if (error) return Skip(path, "cannot open the folder: " + error.message());
        return Folder(root, root, path);
    }
    // A link's target carries the name the workbench gave the file.
    std::error_code error;
    const fs::path real = fs::canonical(path, error);
    File(path, path, (error ? fs::path(path) : real).filename().string(), true);
}

void InputReader::Folder(const fs::path& root, const fs::path& folder, const std::string& shown) {
    std::error_code error;
    std::vector<fs::directory_entry> entries;
    // The list is completed before anything in it is read, because the iterator promises no order.
    // An error part way through leaves out the whole folder, including entries already listed.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        entries.push_back(*it);
    }
    if (error) return Skip(shown, "cannot read the folder: " + error.message());
    std::sort(entries.begin(), entries.end(),
              [](const fs::directory_entry& a, const fs::directory_entry& b) { return a.path() < b.path(); });
    for (const fs::directory_entry& entry : entries) {
        const std::string name = entry.path().filename().string();
        const std::string entryShown = (fs::path(shown) / name).string();
        const fs::file_status status = entry.symlink_status(error);
        if (error) {
            Skip(entryShown, "cannot look at it: " + error.message());
            continue;
        }
        if (fs::is_symlink(status)) {
            const fs::path target = fs::canonical(entry.path(), error);
            if (error) {
                // A broken link is worth a message only if its own name suggests a result; the
                // name of its target cannot be had.
                if (LooksLikeResultFile(name)) Skip(entryShown, "a link that leads nowhere: " + error.message());
                continue;
            }
            if (!Inside(root, target)) {
                Skip(entryShown, "a link that leads out of the folder (to " + target.string() + "): not followed");
                continue;
            }
            // A folder it leads to is walked where it lies.
            if (fs::is_regular_file(target, error) && LooksLikeResultFile(target.filename().string())) {
                // The resolved target is opened, not the link, because File refuses a link at the
                // end of the path here. Messages still show the link's place in the folder.
                File(target.string(), entryShown, target.filename().string(), false);
            }
            continue;
        }
        // The status is that of the entry itself, so links never lead the walk into a folder and
        // cannot send it round in circles.
        if (fs::is_directory(status)) {
            if (!name.starts_with('.')) Folder(root, entry.path(), entryShown);
            continue;
        }
        if (!LooksLikeResultFile(name)) continue;
        if (!fs::is_regular_file(status)) {
            Skip(entryShown, "not a regular file");
            continue;
        }
        File(entry.path().string(), entryShown, name, false);
    }
}

void InputReader::File(const std::string& path, const std::string& shown, const std::string& fileName,
                       bool followLink) {
    // No blocking on a FIFO, no following a link that was swapped in.
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | (followLink ? 0 : O_NOFOLLOW));
    if (descriptor < 0) return Skip(shown, "cannot open: " + ErrorText(errno));
    // Asks the open descriptor and not the path, so the answer holds for the very file that will
    // be read, even if the path has come to name another since.
    struct stat status {};
    if (::fstat(descriptor, &status) != 0) {
        Skip(shown, "cannot open: " + ErrorText(errno));
    } else if (!S_ISREG(status.st_mode)) {
        Skip(shown, "not a regular file");
    } else if (!Seen.emplace(status.st_dev, status.st_ino).second) {
        Diagnostic.Report(InputIssue::Note, shown, 0, "the same file as one read before: read once");
    } else {
        Content(descriptor, shown, fileName);
    }
    ::close(descriptor);
}

void InputReader::Content(int descriptor, const std::string& shown, const std::string& fileName) {
    ++Summary.FilesRead;
    char head[512];
    // Reading at a fixed offset leaves the descriptor's position at the start, so whichever reader
    // follows still sees the whole file. If this read fails or gives nothing, the file goes to the
    // text reader.
    const ssize_t count = ::pread(descriptor, head, sizeof head, 0);
    std::string_view start(head, count > 0 ? static_cast<std::size_t>(count) : 0);
    if (start.starts_with("\xEF\xBB\xBF")) start.remove_prefix(3);
    const std::size_t first = start.find_first_not_of(" \t\r\n");
    if (first != std::string_view::npos && start[first] == '{') {
        if (std::optional<TimingExportFigures> figures = ReadTimingExport(descriptor, shown, Diagnostic)) {
            Collection.AddExport(*figures);
            ++Summary.ExportsUsed;
        }
        // A file that begins like an export is not tried again as result text when no figures come
        // of it.
        return;
    }
    LineReader reader(descriptor);
    const TextFileOutcome outcome = ReadResultText(reader, shown, fileName, Diagnostic,
                                                   [this](const ResultBlock& block) { Collection.AddBlock(block); });
    Summary.BlocksUsed += outcome.BlocksUsed;
}

}  // namespace

InputSummary ReadInputs(const std::vector<std::string>& paths, ResultCollection& collection, Diagnostics& diagnostics) {
    InputReader reader(collection, diagnostics);
    for (const std::string& path : paths) reader.Path(path);
    return reader.Summary;
}

}  // namespace ostravine
