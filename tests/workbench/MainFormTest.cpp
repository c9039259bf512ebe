// The window: start-up state, layout, selection, settings, single runs and
// the spread display.
#include <memory>
#include <string>
#include <vector>

#include <QClipboard>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QToolTip>
#include <QTimer>
#include <QToolButton>

#include "ShippedCandidates.h"
#include "TestKernels.h"
#include "benchmark/BenchmarkData.h"
#include "kernels/Precision.h"
#include "platform/Errors.h"
#include "platform/Fpu.h"
#include "platform/Locale.h"
#include "sysinfo/SystemInfo.h"
#include "sysinfo/VelotrixCPUID.h"
#include "runs/Caption.h"
#include "workbench/InfoEdit.h"
#include "workbench/MainForm.h"
#include "workbench/RadioGroup.h"
#include "workbench/ReportPane.h"
#include "workbench/ToolTipText.h"

using namespace ostravine;

namespace {

// Splits a report line at its tabs, so that a test can check single fields. A validation line
// gives four (name, precision, address digit, result) and a benchmark line six; an empty field
// would keep its place in the list.
QStringList Fields(const std::string& line) { return QString::fromStdString(line).split(QLatin1Char('\t')); }

// The colour that a widget shows well inside its right edge, away from any text.
QColor ShownColour(QWidget* widget) {
    // The sample point is six pixels in from the right edge at half height: for an edit of 121 by
    // 21 grabbed at a pixel ratio of 1 that is (115, 10). Text long enough to reach that point
    // would be sampled instead of the background.
    const QImage image = widget->grab().toImage();
    return image.pixelColor(image.width() - 6, image.height() / 2);
}

// Gives the last hexadecimal digit of the routine's address, which the report prints as its third
// field: an address ending in 0x3A gives "A", one on a 16-byte boundary "0". The tests compute it
// from the linked routine because the address may differ from build to build.
template <class Function>
QString DigitOf(Function routine) {
    return QString::number(reinterpret_cast<quintptr>(routine) % 16, 16).toUpper();
}

// Records what the window shows each time it is painted.
class PaintRecorder : public QObject {
public:
    // The filter sits on the watched widget alone, so a child's own repaint adds no sample. Qt
    // drops the filter when the recorder is destroyed, so a recorder local to a test may go before
    // its widget.
    PaintRecorder(QWidget* watched, std::function<QString()> sample) : sample_(std::move(sample)) {
        watched->installEventFilter(this);
    }
    QStringList Samples;

protected:
    // A filter runs before the widget handles the event, so the sample holds the state that is
    // about to be painted. A state that is set and replaced between two paints leaves no sample,
    // which is why a match shows that the user had a chance to see it.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            Samples << sample_();
        }
        // Returning false passes the event on; true would swallow the paint, and the widget would
        // not draw itself.
        return false;
    }

private:
    std::function<QString()> sample_;
};

}  // namespace

// Each test, and each row of a test with data, gets a new window from init and loses it in
// cleanup. The x87 control word and the current routines live outside the window, so a change to
// them can outlast the window that made it. The tests drive the window through its public controls
// and then compare the report, the edits and those outside values.
class MainFormTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TMainForm> form;
    // Filled by the failure sink that init installs. A test that expects no message to the user
    // checks that it is empty.
    QStringList failures;

    // Tests that grab pixels, send mouse clicks or need the focus call this first; the others work
    // on the hidden window. By default a failed QVERIFY leaves this helper only, so the calling
    // test goes on after it.
    void Show() {
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    }

private slots:
    // Both steps concern the whole program and run once, before init makes the first window. The
    // caption and the result file names are composed from the processor facts, so identification
    // has to come first.
    void initTestCase() {
        InitialiseFpuAtStartup();
        InitialiseProcessorIdentification();
    }

    void init() {
        failures.clear();
        form = std::make_unique<TMainForm>();
        // With no pause, a validation goes through the setting groups without stopping for a
        // viewer, which keeps the tests that run one short.
        form->SetPauseOverride(0);
        // Without this sink a failure would open a modal message box, and the test would hang
        // until somebody closed it. It is set after construction, so it does not record a message
        // from the constructor.
        form->SetFailureSink([this](const QString& message) { failures << message; });
    }

    void cleanup() {
        form.reset();
        // These are the x87 field values for extended precision (3) and rounding to nearest (0).
        // They undo what a setting test left behind, since the next test's window does not apply
        // its setting groups when it is made.
        SetPrecisionControl(3);
        SetRoundingControl(0);
    }

    void StartsEmptyOnTheFirstCandidatesAndTheStartUpControlWord() {
        QCOMPARE(form->ReportRichEdit->Count(), 0);
        QCOMPARE(form->ReportRichEdit->toPlainText(), QString());
        for (InfoEdit* edit : form->findChildren<InfoEdit*>()) {
            QVERIFY2(edit->text().isEmpty(), qPrintable(edit->objectName()));
            QVERIFY2(edit->isReadOnly(), qPrintable(edit->objectName()));
        }
        QCOMPARE(form->findChildren<InfoEdit*>().size(), 10);  // the table's nine and the failure reason
        QCOMPARE(form->ExtendedFunctionSelectionRadioGroup->ItemIndex(), 0);
        QCOMPARE(form->DoubleFunctionSelectionRadioGroup->ItemIndex(), 0);
        QCOMPARE(form->SingleFunctionSelectionRadioGroup->ItemIndex(), 0);
        QCOMPARE(form->Set8087PrecisionRadioGroup->SelectedText(), QStringLiteral("Extended"));
        QCOMPARE(form->SetRoundModeRadioGroup->SelectedText(), QStringLiteral("rmNearest"));
        QVERIFY(ExtendedFunction == &RegtSubQMVPas1_Extended);
        QVERIFY(DoubleFunction == &RegtSubQMVPas1_Double);
        QVERIFY(SingleFunction == &RegtSubQMVPas1_Single);
        QVERIFY(SSEAvailable);  // every x86-64 processor reports it
        // Creation applies neither setting group; bit 6 always reads back set.
        QCOMPARE(ReadControlWord() & ~0x0040, 0x1332);
        QVERIFY(BenchmarkData() != nullptr);
        QVERIFY(form->ResultFileLines.empty());
    }

    void ShowsTheCandidateAndSettingItems() {
        // Reads the texts back from the group in item order, so the comparisons below cover the
        // order and the number of the items as well as their words.
        const auto items = [](RadioGroup* group) {
            QStringList texts;
            for (int i = 0; i < group->Count(); ++i) {
                texts << group->ItemText(i);
            }
            return texts;
        };
        // The candidate groups show their lists as they stand.
        const auto listed = [](const std::vector<std::string>& texts) {
            QStringList list;
            for (const std::string& text : texts) list << QString::fromStdString(text);
            return list;
        };
        QCOMPARE(items(form->ExtendedFunctionSelectionRadioGroup), listed(shipped::ItemTexts<ExtendedPrecision>()));
        QCOMPARE(items(form->DoubleFunctionSelectionRadioGroup), listed(shipped::ItemTexts<DoublePrecision>()));
        QCOMPARE(items(form->SingleFunctionSelectionRadioGroup), listed(shipped::ItemTexts<SinglePrecision>()));
        QCOMPARE(items(form->Set8087PrecisionRadioGroup), (QStringList{"Single", "Double", "Extended"}));
        QCOMPARE(items(form->SetRoundModeRadioGroup), (QStringList{"rmNearest", "rmDown", "rmUp", "rmTruncate"}));
        QCOMPARE(form->ExtendedFunctionSelectionRadioGroup->title(), QStringLiteral("Extended Function Selection"));
        QCOMPARE(form->DoubleFunctionSelectionRadioGroup->title(), QStringLiteral("Double Function Selection"));
        QCOMPARE(form->SingleFunctionSelectionRadioGroup->title(), QStringLiteral("Single Function Selection"));
        QCOMPARE(form->Set8087PrecisionRadioGroup->title(), QStringLiteral("Set 8087 CW - Precision"));
        QCOMPARE(form->SetRoundModeRadioGroup->title(), QStringLiteral("Set Round Mode"));
    }

    void ComposesTheCaptionAndTheFileNamesFromTheProcessor() {
        const QString caption = form->windowTitle();
        // The target's name and the feature list are taken from the same program-wide facts that
        // the window uses, so the expected tail fits whatever processor runs the test.
        const QString tail =
            QStringLiteral("(%1 : %2)")
                .arg(QString::fromLatin1(TargetNames[ProcessorTarget]), QString::fromStdString(FeatureList()));
        // The 32-bit program says so after the compiler and in its file
        // names; the x86-64 one keeps both exactly as they were.
        const bool i386 = sizeof(void*) == 4;
        // The version text is escaped because its dots would otherwise match any character. The
        // compiler's version is matched by its shape, three numbers with dots, so a compiler
        // upgrade does not break the test. The second argument is empty in a 64-bit build, and the
        // pattern then allows nothing between the version and " with".
        const QRegularExpression build(QStringLiteral("^Ostravine for Velotrix Version %1   "
                                                      "\\((GCC|Clang) \\d+\\.\\d+\\.\\d+%2 with R- Q- O\\+\\) ")
                                           .arg(QRegularExpression::escape(QStringLiteral(OSTRAVINE_VERSION_TEXT)),
                                                i386 ? QStringLiteral(" i386") : QString()));
        QVERIFY2(build.match(caption).hasMatch(), qPrintable(caption));
        // The pattern above is open at its end; this check pins the rest, so nothing may stand
        // between the build options and the processor's part or after it.
        QVERIFY2(caption.endsWith(QStringLiteral(" with R- Q- O+) ") + tail), qPrintable(caption));
        const std::string stem = "Quillomer_" + ProgramVersion() + "_";
        // The i386 mark goes between the base and the extension, so a 32-bit and a 64-bit run on
        // the same processor write to different files.
        const std::string base = ResultFileNameBase(ProcessorFacts, ProcessorTarget) + (i386 ? "_i386" : "") + ".txt";
        QCOMPARE(form->ValidationFileName, stem + "Validation_" + base);
        QCOMPARE(form->BenchmarkFileName, stem + "Benchmark_" + base);
        QCOMPARE(form->ResultsFileName, stem + "Results_" + base);
    }

    // One row for each control, with its rectangle as left, top, width and height in the 860 by
    // 584 layout. The row is named after the control, so a failure says which one is out of place.
    // A new size or place in the layout needs the same change here.
    void PlacesEveryControl_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("geometry");
        QTest::newRow("Panel1") << "Panel1" << QRect(0, 0, 860, 41);
        QTest::newRow("SaveReportSpeedButton") << "SaveReportSpeedButton" << QRect(16, 8, 23, 22);
        QTest::newRow("PrintReportSpeedButton") << "PrintReportSpeedButton" << QRect(48, 8, 23, 22);
        QTest::newRow("ValidationEdit") << "ValidationEdit" << QRect(8, 72, 121, 21);
        QTest::newRow("ValidateExtendedButton") << "ValidateExtendedButton" << QRect(8, 104, 121, 25);
        QTest::newRow("ValidateDoubleButton") << "ValidateDoubleButton" << QRect(8, 136, 121, 25);
        QTest::newRow("ValidateSingleButton") << "ValidateSingleButton" << QRect(8, 168, 121, 25);
        QTest::newRow("RuntimeEdit") << "RuntimeEdit" << QRect(8, 216, 121, 21);
        QTest::newRow("BenchmarkExtendedButton") << "BenchmarkExtendedButton" << QRect(8, 248, 121, 25);
        QTest::newRow("BenchmarkDoubleButton") << "BenchmarkDoubleButton" << QRect(8, 280, 121, 25);
        QTest::newRow("BenchmarkSingleButton") << "BenchmarkSingleButton" << QRect(8, 312, 121, 25);
        QTest::newRow("Set8087PrecisionRadioGroup") << "Set8087PrecisionRadioGroup" << QRect(8, 344, 137, 105);
        QTest::newRow("SetRoundModeRadioGroup") << "SetRoundModeRadioGroup" << QRect(8, 464, 137, 105);
        QTest::newRow("ExtendedFunctionSelectionRadioGroup")
            << "ExtendedFunctionSelectionRadioGroup" << QRect(160, 56, 169, 137);
        QTest::newRow("DoubleFunctionSelectionRadioGroup")
            << "DoubleFunctionSelectionRadioGroup" << QRect(160, 208, 169, 137);
        QTest::newRow("SingleFunctionSelectionRadioGroup")
            << "SingleFunctionSelectionRadioGroup" << QRect(160, 360, 169, 137);
        QTest::newRow("ReportRichEdit") << "ReportRichEdit" << QRect(336, 56, 377, 441);
        QTest::newRow("ClearButton") << "ClearButton" << QRect(344, 520, 75, 25);
        QTest::newRow("ValidateAllButton") << "ValidateAllButton" << QRect(464, 520, 97, 41);
        QTest::newRow("BenchmarkAllButton") << "BenchmarkAllButton" << QRect(592, 520, 97, 41);
        QTest::newRow("Bench1Edit") << "Bench1Edit" << QRect(728, 72, 121, 21);
        QTest::newRow("Bench2Edit") << "Bench2Edit" << QRect(728, 120, 121, 21);
        QTest::newRow("MaxSpreadBenchPercentageEdit") << "MaxSpreadBenchPercentageEdit" << QRect(728, 168, 121, 21);
        QTest::newRow("FunctionNameEdit") << "FunctionNameEdit" << QRect(728, 216, 121, 21);
        QTest::newRow("BenchTestButton") << "BenchTestButton" << QRect(752, 248, 75, 25);
        QTest::newRow("AlignMaxSpreadBenchPercentageEdit")
            << "AlignMaxSpreadBenchPercentageEdit" << QRect(728, 304, 121, 21);
        QTest::newRow("AlignFunctionName1Edit") << "AlignFunctionName1Edit" << QRect(728, 344, 121, 21);
        QTest::newRow("AlignFunctionName2Edit") << "AlignFunctionName2Edit" << QRect(728, 384, 121, 21);
        QTest::newRow("CleanResultsButton") << "CleanResultsButton" << QRect(752, 424, 75, 25);
        QTest::newRow("BitBtn1") << "BitBtn1" << QRect(768, 536, 75, 25);
        // Labels keep their place and grow to their text in a wider font.
        QTest::newRow("Label1") << "Label1" << QRect(8, 56, 46, 13);
        QTest::newRow("Label2") << "Label2" << QRect(8, 200, 54, 13);
        QTest::newRow("Label3") << "Label3" << QRect(728, 56, 37, 13);
        QTest::newRow("Label4") << "Label4" << QRect(728, 104, 37, 13);
        QTest::newRow("Label5") << "Label5" << QRect(728, 152, 74, 13);
        QTest::newRow("Label6") << "Label6" << QRect(728, 200, 72, 13);
        QTest::newRow("Label7") << "Label7" << QRect(728, 288, 97, 13);
        QTest::newRow("Label8") << "Label8" << QRect(728, 328, 81, 13);
        QTest::newRow("Label9") << "Label9" << QRect(728, 368, 81, 13);
    }

    void PlacesEveryControl() {
        QFETCH(QString, name);
        QFETCH(QRect, geometry);
        QWidget* control = form->findChild<QWidget*>(name);
        QVERIFY2(control != nullptr, qPrintable(name));
        // The geometry is relative to the control's parent, not to the screen, so the numbers hold
        // wherever the window is placed.
        QCOMPARE(control->geometry().topLeft(), geometry.topLeft());
        if (qobject_cast<QLabel*>(control)) {
            // A label may be larger than its row says but not smaller, and it must be as wide as
            // its text asks. Label1 at (8, 56), for instance, passes with a width of 52 if its
            // size hint is 52 or less, and fails at 45.
            QVERIFY(control->width() >= geometry.width() && control->height() >= geometry.height());
            QVERIFY(control->width() >= control->sizeHint().width());
        } else {
            QCOMPARE(control->size(), geometry.size());
        }
    }

    // The panel follows the width; the report pane takes the room a larger
    // window gives, the controls right of it and below it move along, and
    // the others keep their places.
    void ALargerWindowGivesItsRoomToTheReportPane() {
        // The later sums start from this size: going from 860 by 584 to 1000 by 700 adds 140 to
        // the width and 116 to the height, the dx and dy below.
        QCOMPARE(form->size(), QSize(860, 584));
        std::vector<std::pair<QWidget*, QRect>> before;
        // Only direct children are taken, since a child deeper down moves with its parent. Panel1
        // is not among them, because its parent is the window itself; it is checked on its own
        // below.
        for (QWidget* child : form->Client->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            // A child that is a window of its own has its geometry in screen coordinates and takes
            // no part in the layout.
            if (!child->isWindow()) {
                before.emplace_back(child, child->geometry());
            }
        }
        form->resize(1000, 700);
        Show();
        QCOMPARE(form->Panel1->geometry(), QRect(0, 0, 1000, 41));
        const int dx = 140, dy = 116;
        for (const auto& [child, geometry] : before) {
            QRect expected = geometry;
            if (child == form->ReportRichEdit) {
                // The right and bottom edges move while the left and top stay, so the pane grows
                // to 517 by 557.
                expected.adjust(0, 0, dx, dy);
            } else if (child == form->FailureReasonEdit) {
                // The top moves down with the bottom, so the height stays; only the right edge
                // moves out, and the edit gets wider by dx.
                expected.adjust(0, dy, dx, dy);
            } else {
                // The limits are the report pane's edges in the original layout: 336 + 377 = 713
                // on the right and 56 + 441 = 497 at the bottom. The two tests are independent, so
                // BitBtn1 at (768, 536) moves both ways to (908, 652). SetRoundModeRadioGroup
                // reaches below 497 but starts at 464, and so it stays.
                if (geometry.left() >= 713) expected.translate(dx, 0);
                if (geometry.top() >= 497) expected.translate(0, dy);
            }
            QVERIFY2(child->geometry() == expected, qPrintable(child->objectName()));
        }
        QCOMPARE(form->ReportRichEdit->geometry(), QRect(336, 56, 377 + dx, 441 + dy));
        QCOMPARE(form->BenchmarkAllButton->pos(), QPoint(592, 520 + dy));
        QCOMPARE(form->Bench1Edit->pos(), QPoint(728 + dx, 72));
        QCOMPARE(form->BitBtn1->pos(), QPoint(768 + dx, 536 + dy));
        QCOMPARE(form->SetRoundModeRadioGroup->pos(), QPoint(8, 464));
        // Back at the layout's size, the layout is the table's again.
        form->resize(860, 584);
        // Runs the event loop for a moment, so that resize and layout events still waiting are
        // handled before the places are compared.
        QTest::qWait(20);
        for (const auto& [child, geometry] : before)
            QVERIFY2(child->geometry() == geometry, qPrintable(child->objectName()));
    }

    void LooksAsTheDesktopGivesIt() {
        Show();
        const QFont font = form->font();
        QCOMPARE(font.pointSize(), 8);  // its family: DesktopUseTest
        QCOMPARE(form->ValidationEdit->font().pointSize(), 8);
        // The expected colour comes from the running palette, not from a fixed value, so the test
        // holds under any desktop theme.
        const QColor infoBk = QGuiApplication::palette().color(QPalette::ToolTipBase);
        for (QWidget* shown : std::initializer_list<QWidget*>{form->ValidationEdit, form->FunctionNameEdit,
                                                              form->AlignFunctionName2Edit}) {
            QCOMPARE(ShownColour(shown), infoBk);
        }
        // The pane's content is drawn in its viewport, so that is what gets grabbed. The report is
        // empty here, so the point (20, 20) shows background and no text.
        QCOMPARE(form->ReportRichEdit->viewport()->grab().toImage().pixelColor(20, 20), infoBk);
        QCOMPARE(form->AlignMaxSpreadBenchPercentageEdit->toolTip(),
                 QStringLiteral("Spread due to differences in code alignment inclusive measurement errors"));
        QCOMPARE(form->CleanResultsButton->toolTip(),
                 QStringLiteral("Removes multiple results from same function. Preserves the fastest result"));
        QCOMPARE(form->BitBtn1->text(), QStringLiteral("&Close"));
        QVERIFY(!form->BitBtn1->icon().isNull());
        QVERIFY(!form->SaveReportSpeedButton->icon().isNull());
        QVERIFY(!form->PrintReportSpeedButton->icon().isNull());
        const QList<QLabel*> labels = form->findChildren<QLabel*>();
        QStringList labelTexts;
        for (QLabel* label : labels) {
            labelTexts << label->text();
        }
        for (const char* text : {"Validation", "Benchmark", "Bench1", "Bench2", "Max Spread [%]", "Function Name",
                                 "Alignment Spread[%]", "Function Name 1", "Function Name 2"}) {
            QVERIFY2(labelTexts.contains(QString::fromLatin1(text)), text);
        }
    }

    void TabsFromBenchmarkAllAndSkipsTheDisplayEdits() {
        Show();
        form->activateWindow();
        // A window that is not active has no focus widget, so without this wait the key clicks
        // below would be sent to a null pointer.
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        QCOMPARE(QApplication::focusWidget(), form->BenchmarkAllButton);
        QList<QWidget*> visited;
        for (int i = 0; i < 4; ++i) {
            // The key goes to whichever control has the focus at that moment, so each step starts
            // from where the last one ended, as it does for a user.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            visited << QApplication::focusWidget();
        }
        QCOMPARE(visited, (QList<QWidget*>{form->ValidateAllButton, form->BenchTestButton,
                                           form->BenchmarkExtendedButton, form->ValidateExtendedButton}));
        for (QWidget* outside : std::initializer_list<QWidget*>{
                 form->ValidationEdit, form->RuntimeEdit, form->Bench1Edit, form->Bench2Edit,
                 form->MaxSpreadBenchPercentageEdit, form->FunctionNameEdit, form->ReportRichEdit}) {
            QVERIFY(!(outside->focusPolicy() & Qt::TabFocus));
        }
        // This edit is the contrast to those above: it takes part in the tab order although it
        // shows a result as they do.
        QVERIFY(form->AlignMaxSpreadBenchPercentageEdit->focusPolicy() & Qt::TabFocus);
    }

    void SelectingAnItemMakesItsCandidateCurrent() {
        // The first pass asks for item 0, which is already selected and therefore runs no handler;
        // it checks the routine that the window starts with. The later passes check that a change
        // of item reaches the routine pointer.
        for (std::size_t i = 0; i < std::size(ExtendedCandidates); ++i) {
            form->ExtendedFunctionSelectionRadioGroup->SetItemIndex(static_cast<int>(i));
            QVERIFY(ExtendedFunction == ExtendedCandidates[i].Routine);
        }
        for (std::size_t i = 0; i < std::size(SingleCandidates); ++i) {
            form->SingleFunctionSelectionRadioGroup->SetItemIndex(static_cast<int>(i));
            QVERIFY(SingleFunction == SingleCandidates[i].Routine);
        }
        for (std::size_t i = 0; i < std::size(DoubleCandidates); ++i) {
            form->DoubleFunctionSelectionRadioGroup->SetItemIndex(static_cast<int>(i));
            QVERIFY(DoubleFunction == DoubleCandidates[i].Routine);
        }
        // A click by the user does the same.
        Show();
        QRadioButton* item2 = form->DoubleFunctionSelectionRadioGroup->Button(2);
        // A radio button reacts to a click on its indicator or its text, not on its whole
        // rectangle. Six pixels from the left at half height hits the indicator, where the centre
        // of a wide button with a short text could miss.
        QTest::mouseClick(item2, Qt::LeftButton, {}, QPoint(6, item2->height() / 2));
        QVERIFY(DoubleFunction == &RegtSubQMVIA32_2_Double);
        QVERIFY(failures.isEmpty());
    }

    void SelectingTheSelectedItemRunsNothing() {
        // The test has to stand on item 1 before it swaps the routine: this call is a real change
        // and runs the handler. The same call after the swap is no change, so the foreign routine
        // survives and proves that nothing ran.
        form->DoubleFunctionSelectionRadioGroup->SetItemIndex(1);
        DoubleFunction = &TestSwapped_Double;  // a handler run would put item 1's routine back
        form->DoubleFunctionSelectionRadioGroup->SetItemIndex(1);
        QVERIFY(DoubleFunction == &TestSwapped_Double);
        Show();
        QRadioButton* item1 = form->DoubleFunctionSelectionRadioGroup->Button(1);
        QTest::mouseClick(item1, Qt::LeftButton, {}, QPoint(6, item1->height() / 2));
        QVERIFY(DoubleFunction == &TestSwapped_Double);
    }

    void AnIndexOutsideTheListIsAnInvalidFunctionNumber() {
        form->SingleFunctionSelectionRadioGroup->SetItemIndex(2);
        form->SingleFunctionSelectionRadioGroup->SetItemIndex(-1);
        try {
            // The handler is called directly so that its exception arrives here; run as a click it
            // would end in the failure sink instead.
            form->SingleFunctionSelectionRadioGroupClick();
            QFAIL("no exception");
        } catch (const MessageError& error) {
            QCOMPARE(QString::fromUtf8(error.what()), QStringLiteral("Invalid Function Number"));
        }
        // The bad index must leave the routine alone: it is still the one that item 2 selected
        // before.
        QVERIFY(SingleFunction == &RectSub_WAZ_IA32_Single);
    }

    void TheSettingGroupsSetTheControlWord_data() {
        QTest::addColumn<int>("precisionItem");
        QTest::addColumn<int>("roundingItem");
        QTest::addColumn<int>("word");
        // Bits 8 and 9 of the word hold the precision (0 single, 2 double, 3 extended) and bits 10
        // and 11 the rounding (0 nearest, 1 down, 2 up, 3 truncate). Item 1 of the precision group
        // therefore gives field value 2, and "Single, rmTruncate" is 0x0032 + 0x1000 + 3 * 0x0400
        // = 0x1C32.
        QTest::newRow("Single") << 0 << 0 << 0x1032;
        QTest::newRow("Double") << 1 << 0 << 0x1232;
        QTest::newRow("Extended") << 2 << 0 << 0x1332;
        QTest::newRow("rmDown") << 2 << 1 << 0x1732;
        QTest::newRow("rmUp") << 2 << 2 << 0x1B32;
        QTest::newRow("rmTruncate") << 2 << 3 << 0x1F32;
        QTest::newRow("Single, rmTruncate") << 0 << 3 << 0x1C32;
    }

    void TheSettingGroupsSetTheControlWord() {
        QFETCH(int, precisionItem);
        QFETCH(int, roundingItem);
        QFETCH(int, word);
        // From the other end first, so that every row changes both groups.
        form->SelectPrecisionItem(precisionItem == 0 ? 1 : 0);
        form->SelectRoundingItem(roundingItem == 0 ? 1 : 0);
        form->SelectPrecisionItem(precisionItem);
        form->SelectRoundingItem(roundingItem);
        QCOMPARE(ReadControlWord() & ~0x0040, word);
        // The stored default must follow the register; otherwise code that reloads the default
        // word would undo the user's setting.
        QCOMPARE(DefaultControlWord & ~0x0040, word);
        QCOMPARE(form->SelectedPrecisionItem(), precisionItem);
        QCOMPARE(form->SelectedRoundingItem(), roundingItem);
    }

    void AUserClickOnASettingSetsTheControlWord() {
        Show();
        QRadioButton* single = form->Set8087PrecisionRadioGroup->Button(0);
        QTest::mouseClick(single, Qt::LeftButton, {}, QPoint(6, single->height() / 2));
        QCOMPARE(ReadControlWord() & ~0x0040, 0x1032);
    }

    void ValidatingAGoodCandidateAppendsAPassedLineInGreen() {
        Show();
        form->DoubleFunctionSelectionRadioGroup->SetItemIndex(2);
        // The recorder has to exist before the click, as the running state may be painted at once.
        // Each sample joins the button's text and the edit's colour, so a match means that both
        // were set at the same paint.
        PaintRecorder recorder(form->Client, [this] {
            return form->ValidateDoubleButton->text() + QLatin1Char('/') + form->ValidationEdit->Background().name();
        });
        form->ValidateDoubleButton->click();
        // The click returns while the validation is still going on, so nothing about its result
        // can be read before this wait.
        QVERIFY(form->WaitForRunEnd());
        QVERIFY(failures.isEmpty());
        QCOMPARE(form->ReportRichEdit->Count(), 1);
        QCOMPARE(Fields(form->ReportRichEdit->Line(0)),
                 (QStringList{"RegtSubQMVIA32_2", "Double", DigitOf(&RegtSubQMVIA32_2_Double), "Passed"}));
        // Green (0, 128, 0) marks a pass and red (255, 0, 0) a failure; blue, #0000ff in the
        // samples below, stands there while the run goes on.
        QCOMPARE(ShownColour(form->ValidationEdit), QColor(0, 128, 0));
        QCOMPARE(ShownCaption(form->ValidateDoubleButton->text()), QStringLiteral("Validate Double"));
        QVERIFY(form->ValidationEdit->text().isEmpty());
        // The clicked button offers to cancel while the validation is shown running.
        QVERIFY2(recorder.Samples.contains(QStringLiteral("Cancel/#0000ff")), qPrintable(recorder.Samples.join(' ')));
        // The test walked both setting groups and put them back.
        QCOMPARE(form->SelectedPrecisionItem(), 2);
        QCOMPARE(form->SelectedRoundingItem(), 0);
        QCOMPARE(ReadControlWord() & ~0x0040, 0x1332);
    }

    void AWrongOrFaultingCandidateFailsInRedAndTheWindowGoesOn_data() {
        QTest::addColumn<void*>("routine");
        // The routines travel as void pointers because Qt's test tables already know that type;
        // the test casts each back to its own type before it is used. The zero divide traps
        // because the start-up word ends in 0x32, which leaves bit 2, the mask for that exception,
        // clear.
        QTest::newRow("Re and Im exchanged") << reinterpret_cast<void*>(&TestSwapped_Double);
        QTest::newRow("writes to address 0") << reinterpret_cast<void*>(&TestNullWrite_Double);
        QTest::newRow("x87 zero divide") << reinterpret_cast<void*>(&TestZeroDivide_Double);
        QTest::newRow("illegal instruction") << reinterpret_cast<void*>(&TestIllegalInstruction_Double);
    }

    void AWrongOrFaultingCandidateFailsInRedAndTheWindowGoesOn() {
        QFETCH(void*, routine);
        Show();
        form->DoubleFunctionSelectionRadioGroup->SetItemIndex(1);
        // The routine is replaced behind the selected item. The report therefore names item 1,
        // RegtSubQMVIA32_1, but shows the address digit of the test routine, which proves that the
        // replacement was the one that ran.
        DoubleFunction = reinterpret_cast<TDoubleFunction>(routine);
        form->ValidateDoubleButton->click();
        QVERIFY(form->WaitForRunEnd());
        QCOMPARE(Fields(form->ReportRichEdit->Line(0)),
                 (QStringList{"RegtSubQMVIA32_1", "Double", DigitOf(DoubleFunction), "Failed"}));
        QCOMPARE(ShownColour(form->ValidationEdit), QColor(255, 0, 0));
        QCOMPARE(ShownCaption(form->ValidateDoubleButton->text()), QStringLiteral("Validate Double"));
        QVERIFY(failures.isEmpty());  // no message reaches the user

        // Why it failed is the line's tooltip, right where the line is.
        const QString reason = QString::fromStdString(form->ReportRichEdit->Detail(0));
        // The reason begins with the settings in force at the failure, here the start-up pair,
        // followed by the input that showed it.
        QVERIFY2(reason.contains(QStringLiteral("Extended/rmNearest: X = (")), qPrintable(reason));
        QWidget* viewport = form->ReportRichEdit->viewport();
        const QTextCursor line(form->ReportRichEdit->document()->findBlockByNumber(0));
        // The cursor rectangle is a thin bar at the start of the line, in the viewport's
        // coordinates; 20 pixels to the right of it lies on the text. The help event needs the
        // same point in the viewport and on the screen.
        const QPoint onLine = form->ReportRichEdit->cursorRect(line).center() + QPoint(20, 0);
        QCOMPARE(form->ReportRichEdit->DetailAt(onLine), reason);
        QHelpEvent help(QEvent::ToolTip, onLine, viewport->mapToGlobal(onLine));
        QApplication::sendEvent(viewport, &help);
        // The comparison is repeated until it holds or times out, so the tooltip need not be up at
        // once. The shown text is the reason as ToolTipText prepares it, not the bare reason.
        QTRY_COMPARE(QToolTip::text(), ToolTipText(reason));
        QToolTip::hideText();
        // Below the last line there is nothing to tell.
        QVERIFY(form->ReportRichEdit->DetailAt(onLine + QPoint(0, 200)).isEmpty());

        // The window and the x87 unit still work: a real candidate passes.
        QCOMPARE(ReadControlWord() & ~0x0040, 0x1332);
        form->DoubleFunctionSelectionRadioGroup->SetItemIndex(0);
        form->ValidateDoubleButton->click();
        QVERIFY(form->WaitForRunEnd());
        QCOMPARE(Fields(form->ReportRichEdit->Line(1)).last(), QStringLiteral("Passed"));
        QCOMPARE(ShownColour(form->ValidationEdit), QColor(0, 128, 0));
        // A line that passed carries no reason, so the first line's detail must not spill over to
        // the second.
        QCOMPARE(form->ReportRichEdit->Detail(1), std::string());
    }

    // The pause lets a person watch the groups cycle; offscreen nobody can.
    void ThePauseIsSkippedOnTheOffscreenPlatformOnly() {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("offscreen"));
        // The window from init already has its pause set to 0 and could not show the platform's
        // effect, so this test makes one without an override. The 7 set afterwards must win over
        // the platform's 0.
        const auto plain = std::make_unique<TMainForm>();
        QCOMPARE(plain->EffectivePause(ValidationPause), 0);
        plain->SetPauseOverride(7);
        QCOMPARE(plain->EffectivePause(ValidationPause), 7);
    }

    void BenchmarkSingleAppendsItsTimesAndRegroupsTheReport() {
        Show();
        // The two seeded lines check the regrouping: the Double line, added second, must come up
        // first, and the new Single line must stand before Slow. The sum of 99999 keeps Slow
        // behind any measured sum below it.
        form->ReportRichEdit->Add("Slow\tSingle\t0\t50000\t49999\t99999");
        form->ReportRichEdit->Add("Other\tDouble\t0\t1\t1\t2");
        form->SingleFunctionSelectionRadioGroup->SetItemIndex(1);
        form->BenchmarkSingleButton->click();
        QVERIFY(form->WaitForRunEnd());
        QCOMPARE(ShownCaption(form->BenchmarkSingleButton->text()), QStringLiteral("Benchmark Single"));
        QCOMPARE(form->ReportRichEdit->Count(), 3);
        QCOMPARE(form->ReportRichEdit->Line(0), std::string("Other\tDouble\t0\t1\t1\t2"));
        const QStringList fields = Fields(form->ReportRichEdit->Line(1));
        QCOMPARE(fields.size(), 6);
        QCOMPARE(fields.mid(0, 3), (QStringList{"RegtSubQMVIA32_1", "Single", DigitOf(&RegtSubQMVIA32_1_Single)}));
        bool ok1 = false, ok2 = false, ok3 = false;
        const int plain = fields[3].toInt(&ok1), aligned = fields[4].toInt(&ok2), sum = fields[5].toInt(&ok3);
        QVERIFY(ok1 && ok2 && ok3);
        QVERIFY(plain > 0 && aligned > 0);
        // The last field is the sum of the two times before it, as 30 and 31 would give 61, and
        // the run time edit repeats that sum. The times themselves vary between runs, so the test
        // asks only that they are positive and add up.
        QCOMPARE(sum, plain + aligned);
        QCOMPARE(form->RuntimeEdit->text(), fields[5]);
        QCOMPARE(form->ReportRichEdit->Line(2), std::string("Slow\tSingle\t0\t50000\t49999\t99999"));
    }

    void AFaultingBenchmarkGivesAFailureLineAndKeepsTheRunTime() {
        // Stands for the result of an earlier run; that it is still there at the end shows that a
        // failed benchmark does not overwrite it.
        form->RuntimeEdit->setText(QStringLiteral("61"));
        SingleFunction = &TestNullWrite_Single;
        form->BenchmarkSingleButtonClick();
        QVERIFY(form->WaitForRunEnd());
        // The name is that of item 0, which stays selected while its routine is replaced. "Failed"
        // takes the place of the first time, and 9999 fills the two number fields after it, so the
        // line keeps its six fields.
        QCOMPARE(Fields(form->ReportRichEdit->Line(0)),
                 (QStringList{"RegtSubQMVPas1", "Single", DigitOf(&TestNullWrite_Single), "Failed", "9999", "9999"}));
        QCOMPARE(form->RuntimeEdit->text(), QStringLiteral("61"));
        QCOMPARE(ShownCaption(form->BenchmarkSingleButton->text()), QStringLiteral("Benchmark Single"));
        QVERIFY(failures.isEmpty());
    }

    void TheSpreadDisplayShowsTheLargestSpreadInItsColour() {
        Show();
        form->ReportRichEdit->Add("RegtSubQMVPas1\tDouble\t0\t30\t30\t60");
        form->ReportRichEdit->Add("RegtSubQMVPas1\tDouble\t0\t33\t33\t66");
        form->ReportRichEdit->Add("RegtSubQMVIA32_1\tDouble\t0\t30\t31\t61");
        // The two lines of the same name and precision have sums of 60 and 66. Their difference
        // over their mean is 100 * 6 / 63 = 9.52, shown as 9.5 with the locale's decimal
        // separator. The third line has no partner and adds no spread.
        UpdateMaxSpread(*form->ReportRichEdit, *form);
        QCOMPARE(form->MaxSpreadBenchPercentageEdit->text(),
                 QString::fromStdString("9" + LocaleDecimalSeparator() + "5"));
        QCOMPARE(ShownColour(form->MaxSpreadBenchPercentageEdit), QColor(255, 0, 0));
        QCOMPARE(form->FunctionNameEdit->text(), QStringLiteral("RegtSubQMVPas1Double"));
        QCOMPARE(form->Bench1Edit->text(), QStringLiteral("60"));
        QCOMPARE(form->Bench2Edit->text(), QStringLiteral("66"));

        // Clean Results keeps the first line of the name: no pair is left.
        form->CleanResultsButton->click();
        QCOMPARE(form->ReportRichEdit->Count(), 2);
        QCOMPARE(form->ReportRichEdit->Line(0), std::string("RegtSubQMVPas1\tDouble\t0\t30\t30\t60"));
        for (InfoEdit* edit :
             {form->MaxSpreadBenchPercentageEdit, form->FunctionNameEdit, form->Bench1Edit, form->Bench2Edit}) {
            QVERIFY(edit->text().isEmpty());
        }
        QCOMPARE(ShownColour(form->MaxSpreadBenchPercentageEdit),
                 QGuiApplication::palette().color(QPalette::ToolTipBase));
    }

    void CleanResultsShowsTheSpreadOfAlignmentVariants() {
        // The three names differ, so no line is a repeat and all three stay. Kern_a and Kern_b are
        // compared across their precisions: 100 * 5 / 52.5 = 9.52, shown with one decimal. Kern_e
        // must stay out, as its 100 against Kern_a's 50 would give a far larger 100 * 50 / 75 =
        // 66.7.
        form->ReportRichEdit->Add("Kern_a\tDouble\t0\t25\t25\t50");
        form->ReportRichEdit->Add("Kern_b\tSingle\t0\t27\t28\t55");
        form->ReportRichEdit->Add("Kern_e\tSingle\t0\t50\t50\t100");
        form->CleanResultsButton->click();
        QCOMPARE(form->ReportRichEdit->Count(), 3);
        QCOMPARE(form->AlignFunctionName1Edit->text(), QStringLiteral("Kern_a"));
        QCOMPARE(form->AlignFunctionName2Edit->text(), QStringLiteral("Kern_b"));
        QCOMPARE(form->Bench1Edit->text(), QStringLiteral("50"));
        QCOMPARE(form->Bench2Edit->text(), QStringLiteral("55"));
        QCOMPARE(form->AlignMaxSpreadBenchPercentageEdit->text(),
                 QString::fromStdString(FormatFixed(100.0 * 5 / 52.5, 1)));
        QVERIFY(failures.isEmpty());
    }

    void AClickOnTheLargestSpreadCopiesIt() {
        Show();
        form->MaxSpreadBenchPercentageEdit->setText(QStringLiteral("9.5"));
        // A known text goes in first, so that a 9.5 left on the clipboard by something else cannot
        // pass for the copy.
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        QTest::mouseClick(form->MaxSpreadBenchPercentageEdit, Qt::LeftButton, {}, QPoint(4, 10));
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("9.5"));
        QCOMPARE(form->MaxSpreadBenchPercentageEdit->selectedText(), QStringLiteral("9.5"));
        QCOMPARE(form->MaxSpreadBenchPercentageEdit->text(), QStringLiteral("9.5"));
    }

    void ClearEmptiesTheReportAndTheSpreadButNotTheRest() {
        form->ReportRichEdit->Add("a\tDouble\t0\t1\t1\t2");
        for (InfoEdit* edit : form->findChildren<InfoEdit*>()) {
            // Each edit holds its own name, so the checks below can tell an edit that was kept
            // from one that was cleared or given another's text.
            edit->setText(edit->objectName());
        }
        form->ValidationEdit->SetBackground(QColor(255, 0, 0));
        form->SetMaxSpreadColour(SpreadColour::Yellow);
        form->ClearButton->click();
        QCOMPARE(form->ReportRichEdit->Count(), 0);
        for (InfoEdit* cleared :
             {form->Bench1Edit, form->Bench2Edit, form->MaxSpreadBenchPercentageEdit, form->FunctionNameEdit}) {
            QVERIFY(cleared->text().isEmpty());
        }
        // The spread's colour is reset together with its text, while the validation's red must
        // stay, because Clear removes the report and not the last validation's verdict.
        QCOMPARE(form->MaxSpreadBenchPercentageEdit->Background(), InfoEdit::InfoBackground());
        for (InfoEdit* kept : {form->ValidationEdit, form->RuntimeEdit, form->AlignMaxSpreadBenchPercentageEdit,
                               form->AlignFunctionName1Edit, form->AlignFunctionName2Edit}) {
            QCOMPARE(kept->text(), kept->objectName());
        }
        QCOMPARE(form->ValidationEdit->Background(), QColor(255, 0, 0));
    }

    // During a run the window handles events at once; what would start a
    // run or change what it reads is disabled, so a click on it is neither
    // taken nor kept for later. The clicked button cancels.
    void DuringARunTheWindowAnswersAndItsRunControlsTakeNoClick() {
        Show();
        form->ReportRichEdit->Add("an earlier line");
        form->ValidateSingleButton->click();
        // Checked straight after the click: the handler returns with the run still active, and the
        // state tested below exists only until it ends.
        QVERIFY(form->RunActive());
        QCOMPARE(form->ValidateSingleButton->text(), QStringLiteral("Cancel"));
        QVERIFY(form->ValidateSingleButton->isEnabled());
        for (QWidget* locked : std::initializer_list<QWidget*>{
                 form->ValidateExtendedButton, form->BenchmarkSingleButton, form->ValidateAllButton,
                 form->BenchmarkAllButton, form->BenchTestButton, form->ClearButton, form->CleanResultsButton,
                 form->PreciseViewSpeedButton, form->Set8087PrecisionRadioGroup, form->SetRoundModeRadioGroup,
                 form->ExtendedFunctionSelectionRadioGroup, form->DoubleFunctionSelectionRadioGroup,
                 form->SingleFunctionSelectionRadioGroup}) {
            QVERIFY2(!locked->isEnabled(), qPrintable(locked->objectName()));
        }
        // The counter shows that events are handled during a run. It counts its own posted event
        // and leaves other kinds to QObject, so exactly one is expected.
        int delivered = 0;
        struct Counter : QObject {
            int* count;
            explicit Counter(int* c) : count(c) {}
            bool event(QEvent* e) override {
                if (e->type() != QEvent::User) return QObject::event(e);
                ++*count;
                return true;
            }
        } counter(&delivered);
        QCoreApplication::postEvent(&counter, new QEvent(QEvent::User));
        QCoreApplication::processEvents();
        QCOMPARE(delivered, 1);
        QVERIFY(form->RunActive());
        QTest::mouseClick(form->ClearButton, Qt::LeftButton);
        // Qt ignores click() on a disabled button, and a mouse click does not reach one either.
        // Had either call been kept for later, the report would not hold exactly the earlier line
        // and one new one after the run.
        form->ValidateAllButton->click();  // from code too: no second run

        QVERIFY(form->WaitForRunEnd());
        QCOMPARE(form->ReportRichEdit->Count(), 2);
        QCOMPARE(form->ReportRichEdit->Line(0), std::string("an earlier line"));
        QCOMPARE(Fields(form->ReportRichEdit->Line(1)).value(3), QStringLiteral("Passed"));
        QCOMPARE(ShownCaption(form->ValidateSingleButton->text()), QStringLiteral("Validate Single"));
        QVERIFY(form->ClearButton->isEnabled());
        QVERIFY(form->Set8087PrecisionRadioGroup->isEnabled());
        QVERIFY(!form->RunActive());
    }

    void AnExceptionThatEndsAHandlerIsShownInAMessageBox() {
        TMainForm shown;  // with the default failure sink
        QString boxText;
        // The box runs an event loop of its own and returns only when closed, so its closing must
        // be queued before it opens. The timer fires inside that loop, reads the text and accepts
        // the box. If no box is open by then, the text stays empty and the comparison fails.
        QTimer::singleShot(0, [&boxText] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                boxText = box->text();
                box->accept();
            }
        });
        shown.RunHandler([] { throw MessageError("SetThreadPriority to THREAD_PRIORITY_HIGHEST failed"); });
        QCOMPARE(boxText, QStringLiteral("SetThreadPriority to THREAD_PRIORITY_HIGHEST failed"));
    }

    // Last: the close hands every aligned array its allocation back.
    void ClosingTheWindowReturnsTheAlignedStarts() {
        Show();
        BenchmarkDataSets* data = BenchmarkData();
        QVERIFY(data != nullptr);
        // References, not copies: the same two arrays are read again after the close, which shows
        // what the close did to them.
        const auto& doubleX = data->AlignedArrays.X.Of<DoublePrecision>();
        const auto& singleZ = data->AlignedArrays.Z.Of<SinglePrecision>();
        // The start must differ from the allocation now; if they were equal from the outset, the
        // check after the close would hold without the close doing anything.
        QVERIFY(doubleX.Data() != doubleX.Allocation());
        form->BitBtn1->click();
        QVERIFY(!form->isVisible());
        QCOMPARE(doubleX.Data(), doubleX.Allocation());
        QCOMPARE(singleZ.Data(), singleZ.Allocation());
    }
};

// Makes the application object that widgets need and runs the private slots in the order of their
// declaration, with init and cleanup around each test and each data row.
QTEST_MAIN(MainFormTest)
#include "MainFormTest.moc"
