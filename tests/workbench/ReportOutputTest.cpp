// Printing the report: pages, the job name, tab stops and a failing printer.
#include <QApplication>
#include <QFile>
#include <QFontMetricsF>
#include <QPrinter>
#include <QRegularExpression>
#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <cstring>
#include <functional>

#include "platform/Errors.h"
#include "workbench/ReportOutput.h"

using namespace ostravine;

namespace {

// A file that cannot be opened reads as empty, so a report that was not written shows up as zero
// pages in the caller's comparison.
QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

int PageCount(const QByteArray& pdf) {
    // The lookahead keeps the page tree node out of the count: "/Type /Page" matches, while "/Type
    // /Pages" does not because a letter follows.
    static const QRegularExpression page(QStringLiteral("/Type\\s*/Page(?![a-zA-Z])"));
    int count = 0;
    // Latin-1 turns each byte into one character, so the compressed parts of the PDF cannot upset
    // the decoding. The loop's step consumes the match.
    for (auto it = page.globalMatch(QString::fromLatin1(pdf)); it.hasNext(); it.next()) ++count;
    return count;
}

// A PDF text string as the writer stores it: UTF-16 big-endian after a byte order mark.
QByteArray PdfText(const QString& text) {
    // The length is passed so that exactly the two mark bytes are taken. "A" then comes out as FE
    // FF 00 41, high byte first.
    QByteArray bytes("\xfe\xff", 2);
    for (QChar c : text) {
        bytes.append(static_cast<char>(c.unicode() >> 8));
        bytes.append(static_cast<char>(c.unicode() & 0xff));
    }
    return bytes;
}

// Turns the outcome of a call into text that can be compared. Work that ends normally gives "no
// error", so a missing exception fails with a readable difference; exceptions of other types pass
// through.
std::string MessageOf(const std::function<void()>& work) {
    try {
        work();
    } catch (const MessageError& error) {
        return error.what();
    }
    return "no error";
}

}  // namespace

class ReportOutputTest : public QObject {
    Q_OBJECT

private:
    // Shared by all tests of the class and removed with its contents when the object is destroyed,
    // so each test that writes a report uses its own file name.
    QTemporaryDir folder_;

    QString PathOf(const QString& name) const { return folder_.filePath(name); }

    static void UsePdf(QPrinter& printer, const QString& path) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(path);
    }

private slots:
    // Qt Test runs this before the other slots and skips them if it fails, so they can rely on the
    // folder.
    void initTestCase() { QVERIFY(folder_.isValid()); }

    void anEmptyReportPrintsOneEmptyPageAsOneNamedJob() {
        const QString path = PathOf("empty.pdf");
        QPrinter printer;
        UsePdf(printer, path);
        PrintReport({}, printer);
        const QByteArray pdf = ReadAll(path);
        QCOMPARE(PageCount(pdf), 1);
        // The job name is looked for as raw bytes, which is why it must first be put into the
        // encoding of the file.
        QVERIFY(pdf.contains(PdfText(QString::fromUtf8(ReportDocumentName))));
    }

    void aLongReportIsLaidOverAsManyPagesAsItNeeds() {
        const QString path = PathOf("long.pdf");
        QPrinter printer;
        UsePdf(printer, path);
        // Two and a half pages of lines, so the count does not hang on the
        // last pixel of a page.
        const double lineHeight = QFontMetricsF(QGuiApplication::font(), &printer).lineSpacing();
        const double pageHeight = printer.pageRect(QPrinter::DevicePixel).height();
        // Both heights are in the printer's device pixels, so their ratio is the number of lines
        // on a page. If a page held 40 lines, this would give 100: two full pages and 20 lines on
        // a third. The lines must stay short enough not to wrap, or the count would grow.
        const int lineCount = static_cast<int>(2.5 * pageHeight / lineHeight);
        std::vector<std::string> lines;
        for (int i = 0; i < lineCount; ++i) lines.push_back("RegtSubQMVIA32_2\tDouble\t8\t" + std::to_string(i));
        PrintReport(lines, printer);
        QCOMPARE(PageCount(ReadAll(path)), 3);
        QCOMPARE(printer.docName(), QString::fromUtf8(ReportDocumentName));
    }

    // Printed fields start at the pane's stops, measured from the text's left edge.
    void printedTabsLineUpAtTheFiveStops() {
        QPrinter printer;
        UsePdf(printer, PathOf("tabs.pdf"));
        const auto document =
            ReportPrintDocument({"a\tb\tc\td\te\tf", "RegtSubQMVIA32_1\tDouble\t0\t31\t30\t61"}, printer);
        // The page size has to be set before the layout is asked for, because the lines are broken
        // to its width.
        document->setPageSize(printer.pageRect(QPrinter::DevicePixel).size());
        document->documentLayout()->documentSize();  // lays the text out
        // Stops are given in points, 72 to the inch, while the layout works in device pixels. At
        // 144 dots per inch a point is two pixels.
        const double pixelsPerPoint = printer.logicalDpiX() / 72.0;
        for (int b = 0; b < 2; ++b) {
            const QTextBlock block = document->findBlockByNumber(b);
            const QTextLine line = block.layout()->lineAt(0);
            QVERIFY(line.isValid());
            int field = 0;
            for (int i = 0; i < block.text().size(); ++i) {
                if (block.text().at(i) != QLatin1Char('\t')) continue;
                // The position after the tab is where the next field begins. Subtracting the start
                // of the line takes out the document margin.
                const double x = line.cursorToX(i + 1) - line.cursorToX(0);
                QVERIFY2(qAbs(x - ReportTabStopPoints[field] * pixelsPerPoint) < 1.0,
                         qPrintable(QStringLiteral("line %1 field %2 at %3").arg(b).arg(field + 1).arg(x)));
                ++field;
            }
            // Without this count, a line that had lost its tabs would pass with no stop checked.
            QCOMPARE(field, 5);
        }
    }

    void aPrinterThatFailsIsReported() {
        // The folder "absent" is not created, so the printer cannot open its output file.
        const QString path = PathOf("absent/report.pdf");
        QPrinter printer;
        UsePdf(printer, path);
        QCOMPARE(MessageOf([&] { PrintReport({"a"}, printer); }),
                 "Cannot print the report on \"" + path.toStdString() + "\".");
        QVERIFY(!QFile::exists(path));
    }

    void theFallBackPrinterOfASystemWithoutPrintersIsRefused() {
        QPrinter printer;
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(QString());
        QCOMPARE(MessageOf([&] { PrintReport({"a"}, printer); }), std::string(NoPrinterMessage));
    }

    void theSaveFilterListsTextFilesInBothCases() {
        const QString filter = SaveDialogFilter();
        QVERIFY(filter.startsWith(QStringLiteral("Text files (")));
        // Takes the pattern list from the last pair of brackets, which must end the filter. "Text
        // files (*.a *.b)" would give "*.a *.b".
        const QRegularExpression patterns(QStringLiteral("\\(([^)]*)\\)$"));
        const auto match = patterns.match(filter);
        QVERIFY(match.hasMatch());
        const QStringList list = match.captured(1).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        for (const QString& name : {QStringLiteral("report.txt"), QStringLiteral("REPORT.TXT")}) {
            bool found = false;
            for (const QString& pattern : list) {
                // Matching is case-sensitive by default, so a lower-case pattern alone would not
                // accept the upper-case name. One matching pattern is enough for each name.
                const QRegularExpression wildcard(QRegularExpression::wildcardToRegularExpression(pattern));
                found |= wildcard.match(name).hasMatch();
            }
            QVERIFY2(found, qPrintable(name));
        }
    }
};

// Creates the application object before the tests run, which fonts and text layout need. The moc
// output is included below because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(ReportOutputTest)
#include "ReportOutputTest.moc"
