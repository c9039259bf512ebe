// Printing the report, and the save dialog's filter.
#include "workbench/ReportOutput.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextOption>

#include "platform/Errors.h"

namespace ostravine {

namespace {

// The printed lines, one paragraph each; a line break inside a line would
// start a paragraph of its own, so it prints as a space, as the pane shows it.
QString DocumentText(const std::vector<std::string>& lines) {
    QString text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) text += QLatin1Char('\n');
        QString line = QString::fromUtf8(lines[i]);
        line.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
        text += line;
    }
    return text;
}

QString PrinterShownName(const QPrinter& printer) {
    return printer.outputFormat() == QPrinter::PdfFormat ? printer.outputFileName() : printer.printerName();
}

[[noreturn]] void PrintFailed(const QPrinter& printer) {
    throw MessageError("Cannot print the report on \"" + PrinterShownName(printer).toStdString() + "\".");
}

}  // namespace

bool DefaultPrinterAvailable() { return !QPrinterInfo::defaultPrinter().isNull(); }

std::unique_ptr<QTextDocument> ReportPrintDocument(const std::vector<std::string>& lines, QPaintDevice& device) {
    auto document = std::make_unique<QTextDocument>();
    document->documentLayout()->setPaintDevice(&device);
    document->setDocumentMargin(0);
    QTextOption option = document->defaultTextOption();
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    document->setDefaultTextOption(option);
    document->setPlainText(DocumentText(lines));

    // The layout takes its tabs from each paragraph's format, not from the
    // document's default option, so every paragraph gets the stops.
    const double pixelsPerPoint = device.logicalDpiX() / 72.0;
    QList<QTextOption::Tab> tabs;
    for (double point : ReportTabStopPoints)
        tabs.append(QTextOption::Tab(point * pixelsPerPoint, QTextOption::LeftTab));
    QTextBlockFormat format;
    format.setTabPositions(tabs);
    QTextCursor cursor(document.get());
    cursor.select(QTextCursor::Document);
    cursor.mergeBlockFormat(format);
    return document;
}

void PrintReport(const std::vector<std::string>& lines, QPrinter& printer) {
    // A PDF printer without a file is what Qt falls back to when there is no
    // printer; it would take the job and print nothing.
    if (printer.outputFormat() == QPrinter::PdfFormat && printer.outputFileName().isEmpty()) {
        throw MessageError(NoPrinterMessage);
    }
    printer.setDocName(QString::fromUtf8(ReportDocumentName));

    const auto document = ReportPrintDocument(lines, printer);

    // The painter's origin is the corner of the printable area.
    const QSizeF page = printer.pageRect(QPrinter::DevicePixel).size();
    document->setPageSize(page);

    QPainter painter;
    if (!painter.begin(&printer)) PrintFailed(printer);
    const int pages = document->pageCount();
    for (int i = 0; i < pages; ++i) {
        if (i > 0 && !printer.newPage()) {
            painter.end();
            PrintFailed(printer);
        }
        const QRectF shown(0, i * page.height(), page.width(), page.height());
        painter.save();
        painter.translate(0, -shown.top());
        document->drawContents(&painter, shown);
        painter.restore();
    }
    if (!painter.end() || printer.printerState() == QPrinter::Error) PrintFailed(printer);
}

QString SaveDialogFilter() { return QStringLiteral("Text files (*.txt *.TXT)"); }

}  // namespace ostravine
