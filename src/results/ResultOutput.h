// The tables as Markdown, as CSV and as a self-contained HTML page with a chart per precision.
#pragma once

#include <ostream>
#include <string>

#include "results/ResultTables.h"

namespace ostravine {

inline constexpr const char* ResultsCsvHeader =
    "precision,candidate,processor,abi,version,blocks,best,median,spread,verdict,fastest";

// A table per precision, candidates by processor, and the processors' legend.
void WriteMarkdown(const ResultTables& tables, std::ostream& out);
// One row per precision, candidate, processor, ABI and version.
void WriteCsv(const ResultTables& tables, std::ostream& out);
// Tables and an inline SVG chart per precision; no script, nothing fetched.
void WriteHtml(const ResultTables& tables, std::ostream& out);

// Text of a figure: no decimals when whole, else the given number; a point
// whatever the locale.
std::string FigureText(double value, int decimals = 1);

}  // namespace ostravine
