// The window with a hundred Double candidates from a file: the groups of
// the shipped lists as before, the long one scrolling inside its frame, and
// a loaded candidate selected, validated and benchmarked through the window.
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTest>

#include "TemporaryFolder.h"
#include "kernels/CandidateFiles.h"
#include "kernels/Precision.h"
#include "platform/Fpu.h"
#include "sysinfo/VelotrixCPUID.h"
#include "workbench/MainForm.h"
#include "workbench/RadioGroup.h"
#include "workbench/ReportPane.h"

using namespace ostravine;

namespace {

// The names below pad their number to two digits, and the checks expect the last item to be
// Loaded99, so this count and those texts have to change together.
constexpr int Loaded = 100;

// A hundred correct Double candidates, "Loaded00" to "Loaded99".
std::string HundredCandidates() {
    // The header supplies the macros that the entries use, so it stands once ahead of them. Each
    // kernel then subtracts the real parts, stores the result, and does the same for the imaginary
    // parts at their offset.
    std::string text = "#include <ostravine/Candidate.h>\n    .intel_syntax noprefix\n";
    for (int i = 0; i < Loaded; ++i) {
        // Item 7 becomes Loaded07_Double here. The radio group shows it as Loaded07, without the
        // precision suffix.
        const std::string name = "Loaded" + std::string(i < 10 ? "0" : "") + std::to_string(i) + "_Double";
        text += "KERNEL_ENTRY(" + name +
                ")\n"
                "fld QWORD PTR [ARG_X]\nfsub QWORD PTR [ARG_Y]\nfstp QWORD PTR [ARG_Z]\n"
                "fld QWORD PTR [ARG_X + COMPLEX_DOUBLE_IM]\nfsub QWORD PTR [ARG_Y + COMPLEX_DOUBLE_IM]\n"
                "fstp QWORD PTR [ARG_Z + COMPLEX_DOUBLE_IM]\nret\nKERNEL_END(" +
                name + ")\n";
    }
    return text;
}

// Button geometries are relative to the button's parent, so the lists taken from two different
// windows can be compared directly.
std::vector<QRect> ItemGeometries(RadioGroup* group) {
    std::vector<QRect> geometries;
    for (int i = 0; i < group->Count(); ++i) geometries.push_back(group->Button(i)->geometry());
    return geometries;
}

}  // namespace

class LoadedCandidatesTest : public QObject {
    Q_OBJECT

    std::filesystem::path folder;

private slots:
    void initTestCase() {
        InitialiseFpuAtStartup();
        InitialiseProcessorIdentification();
        folder = test::MakeTemporaryFolder("loaded-candidates");
    }
    // The candidates leave the process-wide list before the folder that holds their source file is
    // deleted.
    void cleanupTestCase() {
        RemoveLoadedCandidates();
        test::RemoveTemporaryFolder(folder);
    }

    void TheGroupsListTheLoadedCandidatesAndTheShippedOnesKeepTheirLayout() {
        std::vector<std::vector<QRect>> shipped;
        {
            // This window has to be made before the file is loaded, since it supplies the layout
            // of the shipped lists alone. The inner scope destroys it before the second window
            // exists.
            TMainForm before;
            before.show();
            QVERIFY(QTest::qWaitForWindowExposed(&before));
            for (RadioGroup* group :
                 {before.ExtendedFunctionSelectionRadioGroup, before.DoubleFunctionSelectionRadioGroup,
                  before.SingleFunctionSelectionRadioGroup, before.Set8087PrecisionRadioGroup,
                  before.SetRoundModeRadioGroup}) {
                QVERIFY(!group->Scrolls());
                // The position in this vector follows the order of the loop: 0 Extended, 1 Double,
                // 2 Single, 3 precision, 4 rounding. The comparisons further down rely on it and
                // leave out 1, the group that grows.
                shipped.push_back(ItemGeometries(group));
            }
        }
        const std::string file = (folder / "hundred.S").string();
        // The temporary stream closes at the end of this statement, so the whole text is on disk
        // before the loader reads it.
        std::ofstream(file) << HundredCandidates();
        QCOMPARE(LoadCandidateFiles({file}), std::vector<std::string>{});

        TMainForm form;
        form.SetPauseOverride(0);
        QStringList failures;
        form.SetFailureSink([&failures](const QString& message) { failures << message; });
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        RadioGroup* doubles = form.DoubleFunctionSelectionRadioGroup;
        // Loaded candidates follow the shipped ones, so the first of them sits at the index equal
        // to the shipped count and the last 99 places after it.
        const int shippedDoubles = static_cast<int>(DoublePrecision::ShippedCandidates.size());
        QCOMPARE(doubles->Count(), shippedDoubles + Loaded);
        QCOMPARE(doubles->ItemText(shippedDoubles), QStringLiteral("Loaded00"));
        QCOMPARE(doubles->ItemText(shippedDoubles + Loaded - 1), QStringLiteral("Loaded99"));
        QVERIFY(doubles->Scrolls());
        // The frame keeps its size however many items it holds; only its content scrolls.
        QCOMPARE(doubles->geometry(), QRect(160, 208, 169, 137));
        // The groups without loaded candidates are laid out exactly as before.
        QCOMPARE(ItemGeometries(form.ExtendedFunctionSelectionRadioGroup), shipped[0]);
        QCOMPARE(ItemGeometries(form.SingleFunctionSelectionRadioGroup), shipped[2]);
        QCOMPARE(ItemGeometries(form.Set8087PrecisionRadioGroup), shipped[3]);
        QCOMPARE(ItemGeometries(form.SetRoundModeRadioGroup), shipped[4]);

        // The last one, selected as a user would after scrolling to it.
        doubles->ScrollBar()->setValue(doubles->ScrollBar()->maximum());
        // The scroll bar has to be at its end first, because a mouse click reaches only a button
        // that lies in the visible part of the group.
        QRadioButton* last = doubles->Button(doubles->Count() - 1);
        QTest::mouseClick(last, Qt::LeftButton, {}, QPoint(6, last->height() / 2));
        QCOMPARE(doubles->ItemIndex(), doubles->Count() - 1);
        QVERIFY(DoubleFunction == DoublePrecision::Candidates.back().Routine);

        form.ValidateDoubleButton->click();
        // The click only starts the run. The benchmark button takes no click until the validation
        // has ended, so the wait has to stand between them.
        QVERIFY(form.WaitForRunEnd());
        form.BenchmarkDoubleButton->click();
        QVERIFY(form.WaitForRunEnd());
        QCOMPARE(failures, QStringList());
        const std::vector<std::string> lines = form.ReportRichEdit->Lines();
        QCOMPARE(lines.size(), std::size_t{2});
        QVERIFY2(QString::fromStdString(lines[0]).startsWith(QStringLiteral("Loaded99\tDouble\t")), lines[0].c_str());
        QVERIFY2(QString::fromStdString(lines[0]).endsWith(QStringLiteral("\tPassed")), lines[0].c_str());
        QVERIFY2(QString::fromStdString(lines[1]).startsWith(QStringLiteral("Loaded99\tDouble\t")), lines[1].c_str());
        // The times vary from machine to machine, so the benchmark line is only checked for the
        // absence of a failure.
        QVERIFY2(!QString::fromStdString(lines[1]).contains(QStringLiteral("Failed")), lines[1].c_str());
        // The pointer still refers to the routine of Loaded99, so it is cleared before
        // cleanupTestCase removes the loaded candidates.
        DoubleFunction = nullptr;
    }
};

QTEST_MAIN(LoadedCandidatesTest)
#include "LoadedCandidatesTest.moc"
