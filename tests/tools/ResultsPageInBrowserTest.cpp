// The results page opened in a real headless browser: it renders its tables and charts from the file alone.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "ResultScenario.h"
#include "TemporaryFolder.h"
#include "tools/ResultsCommand.h"

namespace ostravine {
namespace {

namespace fs = std::filesystem;

// The outcome of one RunProgram call. Status is the raw value from waitpid, not an exit code, so
// it has to be read through the WIFEXITED family of macros, as Succeeded and WhyNotRun do.
struct Finished {
    // To those macros -1 is neither a normal exit nor a death by signal. A run that returns early
    // because the pipe failed therefore does not count as succeeded, and WhyNotRun reports it as
    // not started.
    int Status = -1;
    std::string Out;
    std::string Errors;
};

// A file that cannot be opened reads as an empty string, with no error raised; the screenshot test
// relies on its size check to notice a missing picture. Binary mode keeps the PNG's bytes as they
// are.
std::string ReadFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Runs the program without a shell, its output captured and its error
// output kept in a file beside it (the browser writes much there, and a
// pipe of its own could fill while the first is read), killed after the
// deadline.
Finished RunProgram(const std::vector<std::string>& arguments, const fs::path& errorFile,
                    std::chrono::seconds deadline) {
    int channel[2];
    if (::pipe(channel) != 0) return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(channel[1], 1);
        const int errors = ::open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(errors, 2);
        ::close(channel[0]);
        std::vector<char*> argv;
        // execvp wants pointers to non-const characters. They point into the strings of arguments,
        // which stay alive in the child until exec replaces it.
        for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(channel[1]);
    Finished finished;
    // The steady clock is used so that a change of the system's time cannot move the deadline.
    const auto end = std::chrono::steady_clock::now() + deadline;
    char buffer[4096];
    // Ends at end of file or at the deadline. End of file comes once no process holds the write
    // end, which is why the parent has closed its own copy above.
    for (;;) {
        // Recomputed on each round, so the deadline bounds the whole run and not a single wait.
        // The cast truncates: with 0.4 ms left it gives 0 and the child is killed.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            ::kill(child, SIGKILL);
            break;
        }
        pollfd wait{channel[0], POLLIN, 0};
        // A poll that times out returns 0 and goes back to the top, where the time left is now
        // used up and the kill follows.
        if (::poll(&wait, 1, static_cast<int>(left.count())) <= 0) continue;
        const ssize_t got = ::read(channel[0], buffer, sizeof buffer);
        if (got <= 0) break;
        finished.Out.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(channel[0]);
    ::waitpid(child, &finished.Status, 0);
    // Read after waitpid, when the child has ended and what it wrote is in the file.
    finished.Errors = ReadFile(errorFile);
    return finished;
}

bool Succeeded(const Finished& finished) { return WIFEXITED(finished.Status) && WEXITSTATUS(finished.Status) == 0; }

// Why the browser did not run, in its own words where it gave them.
std::string WhyNotRun(const Finished& finished) {
    std::string why = "chromium did not run: ";
    if (WIFEXITED(finished.Status)) {
        why += "exit " + std::to_string(WEXITSTATUS(finished.Status));
        // 127 is also what the child of RunProgram exits with when execvp fails, hence the hint
        // about installing.
        if (WEXITSTATUS(finished.Status) == 127) why += " (not installed? scripts/install-deps.sh tests installs it)";
    } else if (WIFSIGNALED(finished.Status)) {
        // The 90 s in this text repeats the deadline both tests pass to RunProgram; change them
        // together.
        why += "ended by signal " + std::to_string(WTERMSIG(finished.Status)) + " (killed after 90 s if it hung)";
    } else {
        why += "not started";
    }
    const std::string& errors = finished.Errors;
    // Keeps the last 2000 bytes: 5000 bytes of errors are cut from offset 3000, while 2000 or
    // fewer are shown whole.
    return why + "; its error output ends:\n" + errors.substr(errors.size() > 2000 ? errors.size() - 2000 : 0);
}

// Only root runs the browser without its sandbox; an ordinary user's
// browser needs one, which a container that refuses user namespaces
// cannot give.
bool SandboxRefused(const Finished& finished) {
    return ::geteuid() != 0 && finished.Errors.find("No usable sandbox") != std::string::npos;
}

constexpr const char* NoSandbox =
    "chromium has no usable sandbox here (\"No usable sandbox\"): this machine refuses an ordinary user the user "
    "namespaces it needs, and only root runs it without one";

// The part of the command line shared by all runs; the caller appends the mode and the page's URL.
// Each run is given a profile folder of its own, so it starts without state from another.
std::vector<std::string> Browser(const fs::path& profile) {
    std::vector<std::string> command = {"chromium",
                                        "--headless",
                                        "--disable-gpu",
                                        "--no-first-run",
                                        "--disable-background-networking",
                                        "--disable-component-update",
                                        "--disable-sync",
                                        "--user-data-dir=" + profile.string()};
    // The sandbox refuses root; for anyone else it stays.
    if (::geteuid() == 0) command.push_back("--no-sandbox");
    return command;
}

// Overlapping matches count too, since the search resumes one character after the last hit: "aa"
// is found twice in "aaa".
std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t count = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
    return count;
}

TEST(ResultsPageInBrowser, RendersItsTablesAndChartsAndAScreenshotOfThem) {
    const fs::path folder = test::MakeTemporaryFolder("results-page");
    test::WriteScenario(folder / "results");
    std::ostringstream page, errors;
    ASSERT_EQ(RunResultsCommand({"--html", (folder / "results").string()}, page, errors), 0) << errors.str();
    const fs::path html = folder / "results.html";
    test::WriteFile(html.string(), page.str());
    const std::string url = "file://" + html.string();

    std::vector<std::string> dump = Browser(folder / "profile-dom");
    dump.insert(dump.end(), {"--dump-dom", url});
    const Finished dom = RunProgram(dump, folder / "dom-errors.txt", std::chrono::seconds(90));
    if (!Succeeded(dom) && SandboxRefused(dom)) {
        // GTEST_SKIP returns from the test at once, so the folder has to go first.
        test::RemoveTemporaryFolder(folder);
        GTEST_SKIP() << NoSandbox;
    }
    ASSERT_TRUE(Succeeded(dom)) << WhyNotRun(dom);
    // The browser's own document: what it parsed, not the file's text.
    EXPECT_EQ(Count(dom.Out, "<table class=\"results\""), 2u);
    EXPECT_EQ(Count(dom.Out, "<svg class=\"chart\""), 2u);
    // The class is left without its closing quote, so bars with further classes after the first
    // are counted as well.
    EXPECT_EQ(Count(dom.Out, "<rect class=\"bar"), 20u);
    EXPECT_NE(dom.Out.find("<td class=\"fastest\">"), std::string::npos);
    EXPECT_NE(dom.Out.find("RegtSubQMVIA32_1"), std::string::npos);

    const fs::path shot = folder / "results.png";
    std::vector<std::string> screenshot = Browser(folder / "profile-shot");
    screenshot.insert(screenshot.end(),
                      {"--hide-scrollbars", "--window-size=1400,1800", "--screenshot=" + shot.string(), url});
    const Finished picture = RunProgram(screenshot, folder / "shot-errors.txt", std::chrono::seconds(90));
    ASSERT_TRUE(Succeeded(picture)) << WhyNotRun(picture);
    const std::string bytes = ReadFile(shot);
    // The checks below read up to byte 23: an 8-byte signature, 8 bytes of chunk length and type,
    // then width at 16 and height at 20, four bytes each. ASSERT stops the test before a shorter
    // file is indexed.
    ASSERT_GE(bytes.size(), 24u);
    EXPECT_EQ(bytes.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    // PNG stores its numbers with the highest byte first. The cast to unsigned char comes before
    // the widening, as a signed char of 0x80 or more would otherwise fill the upper bits. A width
    // of 1400 is the bytes 0, 0, 5, 120: 5 * 256 + 120.
    const auto be32 = [&](std::size_t at) {
        return (static_cast<unsigned>(static_cast<unsigned char>(bytes[at])) << 24) |
               (static_cast<unsigned>(static_cast<unsigned char>(bytes[at + 1])) << 16) |
               (static_cast<unsigned>(static_cast<unsigned char>(bytes[at + 2])) << 8) |
               static_cast<unsigned>(static_cast<unsigned char>(bytes[at + 3]));
    };
    EXPECT_EQ(be32(16), 1400u);
    EXPECT_EQ(be32(20), 1800u);
    // A blank page compresses to a few kilobytes; text, tables and bars do not.
    EXPECT_GT(bytes.size(), 40000u);
    // Copied before the folder is removed, and also when an EXPECT above has failed, since those
    // do not end the test.
    if (const char* keep = std::getenv("OSTRAVINE_KEEP_SCREENSHOT"))
        fs::copy_file(shot, keep, fs::copy_options::overwrite_existing);
    test::RemoveTemporaryFolder(folder);
}

// Names that are markup, and names too long for the chart's column, in the
// browser's own layout: no element made from a name, and every name drawn
// inside its chart. The page holds no script; the test adds one that
// measures and writes what it found into the document it dumps.
TEST(ResultsPageInBrowser, HostileNamesStayTextAndLongNamesAreDrawnWholeInsideTheirChart) {
    const fs::path folder = test::MakeTemporaryFolder("results-hostile-page");
    const test::MadeUpProcessor processor{"<b>Bold</b> CPU (GenuineIntel, type 0, family 6, model F, stepping 6)",
                                          "Hostile"};
    std::vector<std::string> lines;
    // Six names: an element with a handler, a tag that would close the chart, an entity already
    // written out, an ordinary long name, and two of 70 and 42 characters made of wide letters.
    for (const std::string& name : {std::string("<img src=x onerror=alert(1)>"), std::string("</svg><b>x</b>"),
                                    std::string("Tom&amp;Jerry"), std::string("RegtSubQMVIA32_WithALongerName_2"),
                                    "WideName" + std::string(60, 'W') + "_2", std::string(40, 'm') + "_3"}) {
        lines.push_back(test::BenchmarkLine(name, "Double", 10, 12));
    }
    fs::create_directories(folder / "results");
    test::WriteFile((folder / "results" / test::ResultFileNameOf(processor, {}, false)).string(),
                    test::BlockText(processor, {}, false, lines));
    std::ostringstream page, errors;
    ASSERT_EQ(RunResultsCommand({"--html", (folder / "results").string()}, page, errors), 0) << errors.str();
    std::string html = page.str();
    // The findings become attributes of the body because the dumped document is what the test gets
    // back. A text of zero width counts as outside, so one that was not laid out cannot pass as
    // fitting.
    const std::string measure =
        "<script>\n"
        "const texts = [...document.querySelectorAll('svg.chart text.name, svg.chart text.legend')];\n"
        "const outside = texts.filter(t => { const b = t.getBBox(); const w = t.ownerSVGElement.width.baseVal.value;\n"
        "  return b.width === 0 || b.x < 0 || b.x + b.width > w; }).map(t => t.textContent);\n"
        "document.body.setAttribute('data-names', texts.length);\n"
        "document.body.setAttribute('data-outside', JSON.stringify(outside));\n"
        "document.body.setAttribute('data-made', document.querySelectorAll('body img, body b').length);\n"
        "</script>\n";
    // Placed at the end of the body, so the charts are already parsed when the script looks for
    // them. Without a closing body tag, rfind gives npos and insert throws std::out_of_range.
    html.insert(html.rfind("</body>"), measure);
    const fs::path file = folder / "hostile.html";
    test::WriteFile(file.string(), html);

    std::vector<std::string> dump = Browser(folder / "profile");
    dump.insert(dump.end(), {"--dump-dom", "file://" + file.string()});
    const Finished dom = RunProgram(dump, folder / "dom-errors.txt", std::chrono::seconds(90));
    if (!Succeeded(dom) && SandboxRefused(dom)) {
        test::RemoveTemporaryFolder(folder);
        GTEST_SKIP() << NoSandbox;
    }
    ASSERT_TRUE(Succeeded(dom)) << WhyNotRun(dom);
    // This also proves that the script ran and found the texts; an empty list of outside names
    // would mean little if nothing had been measured.
    EXPECT_NE(dom.Out.find("data-names=\"7\""), std::string::npos) << "six names and one legend";
    EXPECT_NE(dom.Out.find("data-outside=\"[]\""), std::string::npos) << dom.Out.substr(0, 400);
    // A name taken as markup would have made an img or b element and raised this number.
    EXPECT_NE(dom.Out.find("data-made=\"0\""), std::string::npos);
    EXPECT_EQ(Count(dom.Out, "<svg class=\"chart\""), 1u);
    test::RemoveTemporaryFolder(folder);
}

}  // namespace
}  // namespace ostravine
