// Prints the detected processor facts and system texts, for bug reports and for checking a machine.
#include "tools/SysinfoCommand.h"

#include <cstdio>
#include <exception>

#include "platform/Fpu.h"
#include "sysinfo/ProgramHelp.h"
#include "sysinfo/SystemInfo.h"

namespace ostravine {

namespace {

// Prints processor facts from one of two sources. Without arguments the machine is probed into the
// shared globals, and the texts that can fail are added one by one, so that a failure costs only
// its own line. With a recording the same probe and classification run on the file's CPUID answers
// and fill local variables. Both paths print the common part through WriteClassification, and both
// turn exceptions caught on the way into an error message and exit code 1.
constexpr const char* Usage =
    "usage: ostravine-sysinfo [--cpuid FILE]\n"
    "  Prints what the workbench detects on this machine: the processor facts,\n"
    "  the target, the feature list, the processor description, the OS text and\n"
    "  the program version.\n"
    "  --cpuid FILE  the same for a recorded processor, from lines such as\n"
    "                \"CPUID 00000001: 00000F27-00010809-00004400-BFEBFBFF\";\n"
    "                the clock and the processor counts belong to this machine\n"
    "                and are left out.\n"
    "  --help        print this text and exit\n"
    "  --version     print the version and exit\n"
    "  Everything goes to standard output; it writes no file.\n";

std::string Hex8(std::uint32_t value) {
    // Eight digits and the terminating zero. Small values keep their leading zeros: 0xF27 gives
    // 00000F27.
    char text[9];
    std::snprintf(text, sizeof text, "%08X", value);
    return text;
}

std::string FeatureNames(const TProcessorFacts& facts) {
    std::string names;
    // Walks the feature numbers from 0 up, so the names come out in enum order whatever the
    // processor; without features the result is empty.
    for (int feature = 0; feature < ProcessorFeatureCount; ++feature) {
        if (!HasFeature(facts, static_cast<ProcessorFeature>(feature))) continue;
        if (!names.empty()) names += ' ';
        names += FeatureName(static_cast<ProcessorFeature>(feature));
    }
    return names;
}

void WriteClassification(const TProcessorFacts& facts, TProcessorTarget target, std::ostream& out) {
    WriteProcessorFacts(facts, out);
    out << "ProcessorTarget: " << unsigned{target} << " (" << TargetNames[target] << ")\n";
    out << "FeatureList: " << FeatureList(facts) << '\n';
}

// A line whose text may fail: the failure goes to the error stream and the
// other lines are still printed.
template <class Text>
bool WriteLine(const char* name, Text text, std::ostream& out, std::ostream& errors) {
    try {
        // The text is fetched before the name is written, so a failure leaves no half-finished
        // line in the output.
        const std::string value = text();
        out << name << ": " << value << '\n';
        return true;
    } catch (const std::exception& error) {
        // Pushes out the lines already written, so that they come before the message when both
        // streams share a destination.
        out.flush();
        errors << "ostravine-sysinfo: " << name << ": " << error.what() << '\n';
        return false;
    }
}

int DescribeThisMachine(std::ostream& out, std::ostream& errors) {
    // The workbench's own start-up order.
    InitialiseFpuAtStartup();
    // Must come before the next line, which reads the globals this call fills.
    InitialiseProcessorIdentification();
    WriteClassification(ProcessorFacts, ProcessorTarget, out);
    bool complete = WriteLine(
        "ProcessorDescription", [] { return ProcessorDescription(); }, out, errors);
    // The call stands to the left of && so that it runs even when an earlier line failed; the
    // other way round, short-circuiting would skip this text. One failure keeps the result false
    // to the end.
    complete = WriteLine(
                   "OsDescription", [] { return OsDescription(); }, out, errors) &&
               complete;
    complete = WriteLine(
                   "ProgramVersion", [] { return ProgramVersion(); }, out, errors) &&
               complete;
    return complete ? 0 : 1;
}

int DescribeRecording(const std::string& path, std::ostream& out, std::ostream& errors) {
    try {
        RecordedCpuidSource recording = RecordedCpuidSource::FromFile(path);
        // A file without CPUID lines gets its own message naming the path, ahead of the
        // completeness check.
        if (recording.RecordedQueries() == 0) {
            errors << "ostravine-sysinfo: " << path << " holds no CPUID lines\n";
            return 1;
        }
        recording.RequireComplete();
        // The facts stay local: describing a recording leaves ProcessorFacts and ProcessorTarget
        // as they were.
        const TProcessorFacts facts = ProbeProcessor(recording, RecordedProbeEnvironment());
        const TProcessorTarget target = ClassifyProcessorTarget(facts);
        WriteClassification(facts, target, out);
        out << "ResultFileNameBase: " << ResultFileNameBase(facts, target) << '\n';
        out << "ProcessorNameAndSignature: " << ProcessorNameAndSignature(recording) << '\n';
        return 0;
    } catch (const std::exception& error) {
        // Lines written before the exception stay in the output, so exit code 1 can come with a
        // partial description.
        errors << "ostravine-sysinfo: " << error.what() << '\n';
        return 1;
    }
}

}  // namespace

void WriteProcessorFacts(const TProcessorFacts& facts, std::ostream& out) {
    const unsigned vendor = facts.VendorIndex;
    // An index past the end of the name table prints its own number with the name of entry 0, so
    // the lookup stays within the table.
    out << "VendorIndex: " << vendor << " (" << VendorNames[vendor < VendorNames.size() ? vendor : 0] << ")\n"
        << "ProcessorSignature: " << Hex8(facts.ProcessorSignature) << '\n'
        << "Family: " << unsigned{facts.Family} << '\n'
        << "Model: " << unsigned{facts.Model} << '\n'
        << "BaseModel: " << unsigned{facts.BaseModel} << '\n'
        << "L1CodeCacheKB: " << facts.L1CodeCacheKB << '\n'
        << "L1DataCacheKB: " << facts.L1DataCacheKB << '\n'
        << "L2CacheKB: " << facts.L2CacheKB << '\n'
        << "L3CacheKB: " << facts.L3CacheKB << '\n'
        << "Features: " << FeatureNames(facts) << '\n';
}

int RunSysinfoCommand(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& errors) {
    if (arguments.empty()) return DescribeThisMachine(out, errors);
    // Help and version count only as the sole argument: "--help --version" falls through to the
    // usage text on the error stream and returns 2.
    if (arguments.size() == 1 && (arguments[0] == "--help" || arguments[0] == "-h")) {
        out << Usage;
        return 0;
    }
    if (arguments.size() == 1 && arguments[0] == "--version") {
        out << VersionText("ostravine-sysinfo");
        return 0;
    }
    if (arguments.size() == 2 && arguments[0] == "--cpuid") return DescribeRecording(arguments[1], out, errors);
    errors << Usage;
    return 2;
}

}  // namespace ostravine
