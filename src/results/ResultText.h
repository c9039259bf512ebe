// The result files' names, header lines and blocks as a reader of many machines' files meets them.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kernels/ResultLineText.h"
#include "results/Diagnostics.h"
#include "results/LineReader.h"

namespace ostravine {

inline constexpr std::string_view X86_64Abi = "x86-64";
inline constexpr std::string_view I386Abi = "i386";

// "Quillomer_<version>_<Validation|Benchmark>_<processor>[_i386].txt"
struct ResultFileName {
    std::string Version;
    bool Validation = false;
    std::string Target;  // the processor part without "_i386"
    bool I386 = false;
};
std::optional<ResultFileName> ParseResultFileName(std::string_view fileName);

// "[date time] Running "program" validation|benchmark version V ..."
struct RunHeader {
    std::string Program;
    bool Validation = false;
    std::string Version;
};
std::optional<RunHeader> ParseHeaderLine1(std::string_view line);

// A processor description without what changes from run to run on one
// machine: the measured clock and the processor counts that follow it.
struct ProcessorText {
    std::string NameAndSignature;
    std::string Clock;  // "2445.4" or "2445,4"; empty when the description has none
    bool DecimalComma = false;
};
ProcessorText SplitProcessorDescription(std::string_view description);

// "OS: "os". CPU :"description / features"."
struct MachineHeader {
    ProcessorText Processor;
    std::string Features;
};
std::optional<MachineHeader> ParseHeaderLine2(std::string_view line);

// The processor a block or an export belongs to, as the tables name it:
// the description's name and signature, and the target of the file's name.
std::string ProcessorLabel(const std::string& nameAndSignature, const std::string& target);
// "1.10.0" after "1.9.2": versions compare by their numbers.
bool VersionBefore(std::string_view a, std::string_view b);

// One whole block of a result file.
struct ResultBlock {
    std::string Processor;
    std::string Abi;
    std::string Version;
    std::size_t FirstLine = 0;
    std::vector<BenchmarkResultLine> Benchmarks;
    std::vector<ValidationResultLine> Validations;
};

struct TextFileOutcome {
    std::size_t BlocksUsed = 0;
    bool ResultFile = false;  // it held at least one header line
};

// Reads the lines of one result file and hands over each whole block; says
// on diagnostics what it leaves out and why. fileName is the file's own
// name (its processor target and ABI), shownName the path the messages use.
TextFileOutcome ReadResultText(LineReader& reader, const std::string& shownName, const std::string& fileName,
                               Diagnostics& diagnostics, const std::function<void(const ResultBlock&)>& onBlock);

}  // namespace ostravine
