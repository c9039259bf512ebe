// Printing the report, and the save dialog's filter.
#pragma once

#include <QString>
#include <array>
#include <memory>
#include <string>
#include <vector>

class QPaintDevice;
class QPrinter;
class QTextDocument;

namespace ostravine {

// The document name that the print queue shows.
inline constexpr char ReportDocumentName[] = "Complex number Subition Report";

// The report pane's left tab stops, in points from the left edge of the text.
inline constexpr std::array<double, 5> ReportTabStopPoints{100, 140, 170, 210, 250};

// Shown instead of printing when the system has no printer at all.
inline constexpr char NoPrinterMessage[] = "No printer is installed, so the report cannot be printed.";

// Whether the system names a default printer. Without one a QPrinter falls
// back to writing a PDF file with no name, which prints nothing.
bool DefaultPrinterAvailable();

// The report as it is printed on device: one paragraph per line, wrapped,
// with the pane's tab stops.
std::unique_ptr<QTextDocument> ReportPrintDocument(const std::vector<std::string>& lines, QPaintDevice& device);

// Prints the lines on printer as one job named ReportDocumentName, over as
// many pages as they need, with the report pane's tab stops; no lines still
// make one job of one empty page. A printer that fails raises MessageError.
void PrintReport(const std::vector<std::string>& lines, QPrinter& printer);

// The save dialog's one entry, "Text files (*.txt)"; both spellings are
// listed so that dialogs that match patterns by case find either.
QString SaveDialogFilter();

}  // namespace ostravine
