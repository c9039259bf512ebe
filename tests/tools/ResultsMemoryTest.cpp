// The results command's memory follows the table it prints: many files of distinct processors, one column each.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "ResultFiles.h"
#include "TemporaryFolder.h"

namespace ostravine {
namespace {

namespace fs = std::filesystem;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool Sanitized = true;
#else
constexpr bool Sanitized = false;
#endif

// The peak resident size of the program run to its end, in bytes; its
// output goes to /dev/null.
long PeakBytesOf(const std::vector<std::string>& arguments) {
    const pid_t child = ::fork();
    if (child == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        std::vector<char*> argv;
        for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    if (child < 0 || ::wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return -1;
    }
    return usage.ru_maxrss * 1024L;
}

// 20,000 benchmark files, each of a processor of its own, with ten cells:
// a table of 200,000 cells, whose HTML is some 80 MB. Each cell may take
// 500 bytes; the output, however large, is not held.
TEST(ResultsCommandMemory, PeakFollowsTheCellsOfTheTableNotTheOutputOrTheFiles) {
    if (Sanitized) GTEST_SKIP() << "AddressSanitizer's own memory would be measured";
    constexpr int Files = 20000;
    const char* words[3] = {"Extended", "Double", "Single"};
    const std::vector<std::string> names[3] = {
        {"RegtSubQMVPas1", "RegtSubQMVIA32_1", "RectSub_WAZ_IA32"},
        {"RegtSubQMVPas1", "RegtSubQMVIA32_1", "RegtSubQMVIA32_2", "RectSub_WAZ_IA32"},
        {"RegtSubQMVPas1", "RegtSubQMVIA32_1", "RectSub_WAZ_IA32"}};
    const fs::path folder = test::MakeTemporaryFolder("results-memory");
    std::size_t cells = 0;
    for (int file = 0; file < Files; ++file) {
        const test::MadeUpProcessor processor{
            "Made-up CPU " + std::to_string(file) + " (GenuineIntel, type 0, family 6, model F, stepping 6)",
            "Blended_SSE2_Intel_F6_M" + std::to_string(file)};
        std::vector<std::string> lines;
        for (int precision = 0; precision < 3; ++precision) {
            for (const std::string& name : names[precision]) {
                lines.push_back(test::BenchmarkLine(name, words[precision], 10 + file % 40, 10 + file % 17));
            }
        }
        cells += lines.size();
        const fs::path into = folder / std::to_string(file % 100);
        fs::create_directories(into);
        test::WriteFile((into / test::ResultFileNameOf(processor, {}, false)).string(),
                        test::BlockText(processor, {}, false, lines));
    }
    const long bound = 500L * static_cast<long>(cells) + (16L << 20);
    for (const char* format : {"--html", "--markdown"}) {
        const long peak = PeakBytesOf({OSTRAVINE_RESULTS_PROGRAM, format, folder.string()});
        ASSERT_GT(peak, 0) << format << ": the command did not run to its end";
        EXPECT_LT(peak, bound) << format << ": " << peak / cells << " bytes per cell";
    }
    test::RemoveTemporaryFolder(folder);
}

}  // namespace
}  // namespace ostravine
