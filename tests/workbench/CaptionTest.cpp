// The caption and the three file names as composed from their parts.
#include <QTest>

#include "workbench/Caption.h"

using namespace ostravine;

// Checks the two composing functions against literal results: one caption joined from its design,
// compiler, option and processor texts, and a table of report file names. Each table row carries a
// kind, a base and the expected name; the kind travels as an int and is cast back to
// ReportFileKind before the call. No case opens a window, so the tests run without an application
// object.
class CaptionTest : public QObject {
    Q_OBJECT

private slots:
    void ComposesTheCaption() {
        QCOMPARE(ComposeCaption(DesignCaption, "GCC 12.2.0", "R- Q- O+", "Blended_SSE2", "Intel MMX SSE SSE2 SSE3"),
                 std::string("Ostravine for Velotrix Version 1.2.0   (GCC 12.2.0 with R- Q- O+) "
                             "(Blended_SSE2 : Intel MMX SSE SSE2 SSE3)"));
    }

    void ComposesTheFileNames_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("name");
        const int validation = int(ReportFileKind::Validation), benchmark = int(ReportFileKind::Benchmark),
                  results = int(ReportFileKind::Results);
        QTest::newRow("one design") << validation << "Northwood" << "Quillomer_1.2.0_Validation_Northwood.txt";
        QTest::newRow("benchmark") << benchmark << "Northwood" << "Quillomer_1.2.0_Benchmark_Northwood.txt";
        QTest::newRow("results") << results << "Northwood" << "Quillomer_1.2.0_Results_Northwood.txt";
        QTest::newRow("blended") << validation << "Blended_SSE2_Intel_F6_M15"
                                 << "Quillomer_1.2.0_Validation_Blended_SSE2_Intel_F6_M15.txt";
        // The base goes into the name as it stands: its spaces, parentheses and underscores must
        // all come out unchanged between "Benchmark_" and ".txt".
        QTest::newRow("vendor with spaces") << benchmark << "Blended_IA32_Centaur (VIA)_F6_M9"
                                            << "Quillomer_1.2.0_Benchmark_Blended_IA32_Centaur (VIA)_F6_M9.txt";
    }

    void ComposesTheFileNames() {
        QFETCH(int, kind);
        QFETCH(QString, base);
        QFETCH(QString, name);
        QCOMPARE(QString::fromStdString(ComposeReportFileName(ReportFileKind(kind), "1.2.0", base.toStdString())),
                 name);
    }
};

QTEST_APPLESS_MAIN(CaptionTest)
#include "CaptionTest.moc"
