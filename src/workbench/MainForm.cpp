// The workbench window, TMainForm: its controls, start-up and handlers.
#include "workbench/MainForm.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <thread>
#include <type_traits>
#include <variant>

#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QToolButton>

#include "benchmark/BenchmarkData.h"
#include "benchmark/BenchmarkRun.h"
#include "benchmark/Schedule.h"
#include "benchmark/Timings.h"
#include "kernels/Precision.h"
#include "kernels/ReportLine.h"
#include "platform/AtomicFile.h"
#include "platform/Cpu.h"
#include "platform/Errors.h"
#include "platform/Fpu.h"
#include "platform/PerformanceCounter.h"
#include "platform/ProgramFile.h"
#include "platform/Terminal.h"
#include "platform/ThreadPriority.h"
#include "sysinfo/SystemInfo.h"
#include "sysinfo/VelotrixCPUID.h"
#include "workbench/BatchMode.h"
#include "workbench/Caption.h"
#include "workbench/ExportSwitches.h"
#include "workbench/FormFont.h"
#include "workbench/InfoEdit.h"
#include "workbench/PreciseView.h"
#include "workbench/RadioGroup.h"
#include "workbench/ReportOutput.h"
#include "workbench/ReportPane.h"
#include "workbench/ResultFile.h"
#include "workbench/RunProgress.h"
#include "workbench/TimingFiles.h"

namespace ostravine {

namespace {

const QColor RunningBlue(0, 0, 255);
const QColor PassedGreen(0, 128, 0);
const QColor FailedRed(255, 0, 0);
const QColor SpreadGreen(0, 128, 0);
const QColor SpreadYellow(255, 255, 0);
const QColor SpreadRed(255, 0, 0);

constexpr const char* RunningCaptionText = "Running";

// The run-state convention: "Running" while the run works, the button's own
// caption again on every way out of it.
// The pointer shows the busy cursor as long, nested runs included.
class RunningCaption {
public:
    RunningCaption(QPushButton* button, const char* idleCaption) : button_(button), idle_(idleCaption) {
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        button_->setText(QString::fromLatin1(RunningCaptionText));
        // The button shows it at once, as a button repaints its own caption;
        // no other event is handled.
        button_->repaint();
    }
    ~RunningCaption() {
        button_->setText(QString::fromLatin1(idle_));
        QGuiApplication::restoreOverrideCursor();
    }
    RunningCaption(const RunningCaption&) = delete;
    RunningCaption& operator=(const RunningCaption&) = delete;

private:
    QPushButton* button_;
    const char* idle_;
};

}  // namespace

void DetectSSE() { SSEAvailable = ProcessorReportsSse(); }

template <class P>
struct TMainForm::PrecisionControls {
    RadioGroup* Group;
    QPushButton* ValidateButton;
    std::string ValidateCaption;
    QPushButton* BenchmarkButton;
    std::string BenchmarkCaption;
};

// The precision's controls are found by the names its word gives them.
template <class P>
TMainForm::PrecisionControls<P> TMainForm::ControlsOf() {
    PrecisionControlTexts texts = ControlTextsOf(P::Word);
    return {NamedChild<RadioGroup>(texts.SelectionGroupName), NamedChild<QPushButton>(texts.ValidateButtonName),
            std::move(texts.ValidateCaption), NamedChild<QPushButton>(texts.BenchmarkButtonName),
            std::move(texts.BenchmarkCaption)};
}

template <class Control>
Control* TMainForm::NamedChild(const std::string& name) {
    Control* control = findChild<Control*>(QString::fromStdString(name));
    if (control == nullptr) throw std::logic_error("The window has no control " + name);
    return control;
}

TMainForm::TMainForm(QStringList arguments, QWidget* parent)
    : QWidget(parent), arguments_(std::move(arguments)) {
    failureSink_ = [this](const QString& message) {
        QMessageBox::critical(this, QCoreApplication::applicationName(), message);
    };
    chooseSaveFile_ = [](QFileDialog& dialog) {
        return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()
                   ? dialog.selectedFiles().constFirst()
                   : QString();
    };
    makePrinter_ = []() -> std::unique_ptr<QPrinter> {
        if (!DefaultPrinterAvailable()) {
            return nullptr;
        }
        return std::make_unique<QPrinter>(QPrinterInfo::defaultPrinter());
    };
    endProgram_ = [](int exitCode) { QCoreApplication::exit(exitCode); };
    // Refused for lack of privilege, the run goes on at the current priority.
    raisePriority_ = [] { RaiseThreadPriorityToHighest(); };
    chooseExportFile_ = [this](const QString& filter, const QString& proposed) {
        return QFileDialog::getSaveFileName(this, QStringLiteral("Export the timings"), proposed, filter);
    };
    CreateControls();
    FormCreate();
    CentreOnScreen();
}

TMainForm::~TMainForm() { FormDestroy(); }

void TMainForm::CreateControls() {
    setWindowTitle(QString::fromLatin1(DesignCaption));
    setFont(FormFont());  // before the controls, which take it from the window

    std::vector<std::pair<int, QWidget*>> tabStops;
    for (const ControlRow& row : FormControls()) {
        QWidget* parent = this;
        if (row.Parent != nullptr) {
            parent = this->*row.Parent;
            if (parent == nullptr) {
                throw std::logic_error(std::string("control ") + row.Name + ": its parent comes after it");
            }
        }
        QWidget* control = MakeControl(row, parent);
        std::visit(
            [this, &row, control](auto member) {
                using Control = std::remove_pointer_t<std::remove_reference_t<decltype(this->*member)>>;
                auto* kept = dynamic_cast<Control*>(control);
                if (kept == nullptr) {
                    throw std::logic_error(std::string("control ") + row.Name + ": its kind is not its member's type");
                }
                this->*member = kept;
            },
            row.Member);
        if (row.TabPosition > 0) {
            tabStops.emplace_back(row.TabPosition, control);
        } else if (control->focusPolicy() & Qt::TabFocus) {
            control->setFocusPolicy(Qt::ClickFocus);
        }
        Wire(row, control);
    }
    resize(ClientWidth, ClientHeight);  // once Panel1 exists to follow the width

    std::sort(tabStops.begin(), tabStops.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t i = 1; i < tabStops.size(); ++i) {
        QWidget::setTabOrder(tabStops[i - 1].second, tabStops[i].second);
    }
    if (!tabStops.empty()) {
        tabStops.front().second->setFocus(Qt::OtherFocusReason);
    }
}

void TMainForm::Wire(const ControlRow& row, QWidget* control) {
    auto* button = qobject_cast<QAbstractButton*>(control);
    if (row.Kind == ControlKind::CloseButton && button != nullptr) {
        connect(button, &QAbstractButton::clicked, this, &QWidget::close);
    }
    const ControlHandler handler = row.Handler;
    if (handler == nullptr) return;
    const auto run = [this, handler] {
        if (HandlerAllowed(handler)) RunHandler([this, handler] { (this->*handler)(); });
    };
    if (auto* group = qobject_cast<RadioGroup*>(control)) {
        // Selected from code, the handler's exception goes to whoever selected.
        group->SetOnClick([this, handler] {
            if (HandlerAllowed(handler)) (this->*handler)();
        });
        connect(group, &RadioGroup::ClickFailed, this, &TMainForm::ReportFailure);
    } else if (button != nullptr) {
        connect(button, &QAbstractButton::clicked, this, run);
    } else if (auto* edit = qobject_cast<InfoEdit*>(control)) {
        connect(edit, &InfoEdit::Clicked, this, run);
    } else {
        throw std::logic_error(std::string("control ") + row.Name + ": its kind takes no handler");
    }
}

QPoint PlaceOnScreen(const QSize& frameSize, const QRect& available) {
    QRect frame(QPoint(0, 0), frameSize);
    frame.moveCenter(available.center());
    // A window larger than the screen keeps its title bar on it, where it can
    // be taken and moved; the rest goes past the right and lower edges.
    return {std::max(frame.left(), available.left()), std::max(frame.top(), available.top())};
}

void TMainForm::CentreOnScreen() {
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        move(PlaceOnScreen(frameGeometry().size(), screen->availableGeometry()));
    }
}

bool TMainForm::RunHandler(const std::function<void()>& handler) {
    lastHandlerFailed_ = true;
    try {
        handler();
        lastHandlerFailed_ = false;
    } catch (const std::exception& error) {
        ReportFailure(QString::fromUtf8(error.what()));
    } catch (...) {
        ReportFailure(QStringLiteral("Unknown exception"));
    }
    return !lastHandlerFailed_;
}

void TMainForm::ReportFailure(const QString& message) {
    if (failureSink_) {
        failureSink_(message);
    }
}

// ---- Creation and destruction ----

void TMainForm::FormCreate() {
    DetectSSE();
    ReportRichEdit->Clear();
    ClearAllEdits();
    ReportRichEdit->SetTabStops({ReportTabStopPoints.begin(), ReportTabStopPoints.end()});
    ExtendedFunctionSelectionRadioGroupClick();
    DoubleFunctionSelectionRadioGroupClick();
    SingleFunctionSelectionRadioGroupClick();
    CreateBenchmarkDataSets();

    const std::string targetName = TargetNames[ProcessorTarget];
    setWindowTitle(QString::fromStdString(ComposeCaption(windowTitle().toStdString(), BuildToolName(),
                                                         BuildSettings(), targetName, FeatureList())));
    // The 32-bit program writes files of its own, so that a run of it and a
    // run of the x86-64 program never share one.
    const std::string base = ResultFileNameBase(ProcessorFacts, ProcessorTarget) + AbiMarkAfter("_");
    ValidationFileName = ComposeReportFileName(ReportFileKind::Validation, ProgramVersion(), base);
    BenchmarkFileName = ComposeReportFileName(ReportFileKind::Benchmark, ProgramVersion(), base);
    ResultsFileName = ComposeReportFileName(ReportFileKind::Results, ProgramVersion(), base);

    ResultFileLines.clear();

    if (!arguments_.isEmpty()) {
        // Handled once the event loop runs, after creation has finished.
        QTimer::singleShot(0, this, [this] { WMStartBatch(); });
    }
}

void TMainForm::FormDestroy() { ResultFileLines.clear(); }

void TMainForm::FormClose() { ReturnAlignedStarts(); }

void TMainForm::closeEvent(QCloseEvent* event) {
    FormClose();
    event->accept();
}

void TMainForm::ClearAllEdits() {
    // Only the window's own edits: the save dialog holds edits of its own.
    for (QLineEdit* e : findChildren<QLineEdit*>(Qt::FindDirectChildrenOnly)) {
        e->clear();
    }
}

// Styles draw the focus ring only once the keyboard has moved the focus,
// and showing a window forgets that it has; the user must see from the
// start where Return and Space go.
void TMainForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    setAttribute(Qt::WA_KeyboardFocusChange);
}

// Return and Enter click the focused button, as Space does; a button of a
// window that is no dialog leaves both keys to its window.
void TMainForm::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        auto* button = qobject_cast<QPushButton*>(QApplication::focusWidget());
        if (button != nullptr && isAncestorOf(button) && button->isEnabled()) {
            button->click();
            return;
        }
    }
    QWidget::keyPressEvent(event);
}

void TMainForm::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (Panel1 != nullptr) Panel1->setGeometry(0, 0, width(), PanelHeight);
}

// ---- Selection and settings ----

template <class P>
void TMainForm::SelectCandidate() {
    const int index = ControlsOf<P>().Group->ItemIndex();
    if (index < 0 || index >= static_cast<int>(P::Candidates.size())) {
        throw MessageError("Invalid Function Number");
    }
    P::Current() = P::Candidates[static_cast<std::size_t>(index)].Routine;
}

void TMainForm::ExtendedFunctionSelectionRadioGroupClick() { SelectCandidate<ExtendedPrecision>(); }
void TMainForm::DoubleFunctionSelectionRadioGroupClick() { SelectCandidate<DoublePrecision>(); }
void TMainForm::SingleFunctionSelectionRadioGroupClick() { SelectCandidate<SinglePrecision>(); }

void TMainForm::Set8087PrecisionRadioGroupClick() {
    const int item = Set8087PrecisionRadioGroup->ItemIndex();
    if (item >= 0 && item < 3) {
        SetPrecisionControl(PrecisionControlOfItem[item]);
    }
}

void TMainForm::SetRoundModeRadioGroupClick() {
    const int item = SetRoundModeRadioGroup->ItemIndex();
    if (item >= 0 && item < 4) {
        SetRoundingControl(static_cast<std::uint8_t>(item));
    }
}

int TMainForm::SelectedPrecisionItem() const { return Set8087PrecisionRadioGroup->ItemIndex(); }
int TMainForm::SelectedRoundingItem() const { return SetRoundModeRadioGroup->ItemIndex(); }
void TMainForm::SelectPrecisionItem(int item) { Set8087PrecisionRadioGroup->SetItemIndex(item); }
void TMainForm::SelectRoundingItem(int item) { SetRoundModeRadioGroup->SetItemIndex(item); }

// Synchronous, and no other event is dispatched meanwhile.
void TMainForm::Repaint() { repaint(); }

void TMainForm::Pause(int milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(EffectivePause(milliseconds)));
}

// The pause is there so that a person sees the groups cycle; on the
// offscreen platform nobody can.
int TMainForm::EffectivePause(int milliseconds) const {
    if (pauseOverride_) return *pauseOverride_;
    return QGuiApplication::platformName() == QLatin1String("offscreen") ? 0 : milliseconds;
}

// ---- Runs of the selected candidates ----

template <class P>
void TMainForm::ValidateSelected() {
    const PrecisionControls<P> controls = ControlsOf<P>();
    RunningCaption running(controls.ValidateButton, controls.ValidateCaption.c_str());
    std::string name;
    char digit = AddressDigit(P::Current());
    ValidationVerdict verdict;
    // Whatever ends the validation early, the candidate still gets its line.
    try {
        ValidationEdit->SetBackground(RunningBlue);
        repaint();
        name = controls.Group->SelectedText().toStdString();
        digit = AddressDigit(P::Current());
        verdict = ValidateCurrentCandidate<P>(*this);
    } catch (const std::exception& failure) {
        verdict = {false, failure.what()};
    } catch (...) {
        verdict = {false, "unknown exception"};
    }
    ValidationEdit->SetBackground(verdict.passed ? PassedGreen : FailedRed);
    const std::string line = ValidationResultLine::Of<P>(name, digit, verdict.passed).Text();
    ReportRichEdit->Add(line, verdict.reason);
    if (!verdict.passed && batchRun_) {
        // One line per failure for whoever runs the batch.
        std::printf("%s\t%s\n", line.c_str(), verdict.reason.c_str());
        std::fflush(stdout);
    }
}

void TMainForm::ValidateExtendedButtonClick() { ValidateSelected<ExtendedPrecision>(); }
void TMainForm::ValidateDoubleButtonClick() { ValidateSelected<DoublePrecision>(); }
void TMainForm::ValidateSingleButtonClick() { ValidateSelected<SinglePrecision>(); }

template <class P>
void TMainForm::BenchmarkSelected() {
    BenchmarkCurrentCandidate<P>(ControlsOf<P>().Group->SelectedText().toStdString(), *ReportRichEdit, *this,
                                 [this](const std::string& runtime) {
                                     RuntimeEdit->setText(QString::fromStdString(runtime));
                                 });
}

void TMainForm::BenchmarkExtended() { BenchmarkSelected<ExtendedPrecision>(); }
void TMainForm::BenchmarkDouble() { BenchmarkSelected<DoublePrecision>(); }
void TMainForm::BenchmarkSingle() { BenchmarkSelected<SinglePrecision>(); }

template <class P>
void TMainForm::RunBenchmarkButton() {
    const PrecisionControls<P> controls = ControlsOf<P>();
    RunningCaption running(controls.BenchmarkButton, controls.BenchmarkCaption.c_str());
    BenchmarkSelected<P>();
}

void TMainForm::BenchmarkExtendedButtonClick() { RunBenchmarkButton<ExtendedPrecision>(); }
void TMainForm::BenchmarkDoubleButtonClick() { RunBenchmarkButton<DoublePrecision>(); }
void TMainForm::BenchmarkSingleButtonClick() { RunBenchmarkButton<SinglePrecision>(); }

// ---- Runs of every candidate ----

template <class P, class Step>
void TMainForm::WalkCandidates(Step step) {
    RadioGroup* group = ControlsOf<P>().Group;
    for (int i = 0; i < group->Count(); ++i) {
        group->SetItemIndex(i);
        Progress->Step(std::string(P::Word) + " " + group->SelectedText().toStdString());
        step();
        repaint();
    }
}

// The figures of the interleaved schedule reach the report as the drivers
// would add them: item by item, each selected first.
template <class P>
void TMainForm::RecordInterleaved(const std::vector<CandidateFigures>& figures, std::size_t& next) {
    RadioGroup* group = ControlsOf<P>().Group;
    for (int i = 0; i < group->Count(); ++i) {
        group->SetItemIndex(i);
        RecordFigures<P>(group->SelectedText().toStdString(), figures.at(next++), *ReportRichEdit, *this,
                         [this](const std::string& runtime) { RuntimeEdit->setText(QString::fromStdString(runtime)); });
        repaint();
    }
}

void TMainForm::ValidateAllButtonClick() {
    // A name the block could never go to ends the run before it starts.
    RequireRegularFileOrNothing(ValidationFileName);
    {
        RunningCaption running(ValidateAllButton, "Validate All");
        repaint();
        Progress->Begin("Validate All", static_cast<int>(ExtendedPrecision::Candidates.size() +
                                                         DoublePrecision::Candidates.size() +
                                                         SinglePrecision::Candidates.size()));
        WalkCandidates<ExtendedPrecision>([this] { ValidateExtendedButtonClick(); });
        WalkCandidates<DoublePrecision>([this] { ValidateDoubleButtonClick(); });
        WalkCandidates<SinglePrecision>([this] { ValidateSingleButtonClick(); });
        Progress->End();
    }
    AppendRunToFile(RunKind::Validation, ValidationFileName);
}

void TMainForm::BenchmarkAllButtonClick() {
    RequireRegularFileOrNothing(BenchmarkFileName);
    raisePriority_();
    const RunQuality before = BenchmarkRunQuality();
    {
        RunningCaption running(BenchmarkAllButton, "Benchmark All");
        repaint();
        const std::vector<CandidateFigures> figures =
            RunInterleaved(AllCandidates(), SystemPerformanceCounter(), BenchmarkRunQuality(), Timings(), *Progress);
        std::size_t next = 0;
        RecordInterleaved<ExtendedPrecision>(figures, next);
        RecordInterleaved<DoublePrecision>(figures, next);
        RecordInterleaved<SinglePrecision>(figures, next);
    }
    AppendRunToFile(RunKind::Benchmark, BenchmarkFileName);
    TellIfBusy(before);
}

void TMainForm::TellIfBusy(const RunQuality& before) {
    const std::string notice = BusyNotice(before, BenchmarkRunQuality());
    if (notice.empty()) return;
    Progress->SetNotice(QString::fromStdString(notice));
    if (batch_) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(QCoreApplication::applicationName()), notice.c_str());
        std::fflush(stderr);
    }
    repaint();
}

// Each candidate in turn as the chosen one, after a pass over all of them.
template <class P>
void TMainForm::RepeatBenchmarks() {
    RadioGroup* group = ControlsOf<P>().Group;
    const int count = group->Count();
    for (int chosen = 0; chosen < count; ++chosen) {
        WalkCandidates<P>([this] { BenchmarkSelected<P>(); });
        group->SetItemIndex(chosen);
        Progress->Step(std::string(P::Word) + " " + group->SelectedText().toStdString() + " again");
        BenchmarkSelected<P>();
        repaint();
    }
}

void TMainForm::BenchTestButtonClick() {
    RunningCaption running(BenchTestButton, "Bench Test");
    repaint();
    const RunQuality before = BenchmarkRunQuality();
    auto repeats = [](std::size_t n) { return static_cast<int>(n * (n + 1)); };
    Progress->Begin("Bench Test", 4 + repeats(ExtendedPrecision::Candidates.size()) +
                                      repeats(DoublePrecision::Candidates.size()) +
                                      repeats(SinglePrecision::Candidates.size()));
    Progress->Step(std::string(ExtendedPrecision::Word) + " " +
                   ExtendedFunctionSelectionRadioGroup->SelectedText().toStdString());
    BenchmarkExtendedButtonClick();
    Progress->Step(std::string(DoublePrecision::Word) + " " +
                   DoubleFunctionSelectionRadioGroup->SelectedText().toStdString());
    BenchmarkDoubleButtonClick();
    Progress->Step(std::string(SinglePrecision::Word) + " " +
                   SingleFunctionSelectionRadioGroup->SelectedText().toStdString());
    BenchmarkSingleButtonClick();
    Progress->Step("Benchmark All");
    BenchmarkAllButtonClick();
    RepeatBenchmarks<SinglePrecision>();
    RepeatBenchmarks<DoublePrecision>();
    RepeatBenchmarks<ExtendedPrecision>();
    Progress->End();
    TellIfBusy(before);
}

void TMainForm::AppendRunToFile(RunKind kind, const std::string& fileName) {
    ResultFileLines.clear();
    const std::string header1 = ResultHeaderLine1(kind, ShortDateNow(), LongTimeNow(),
                                                  ProgramFileName(), ProgramVersion(), BuildSettings());
    const std::string header2 = ResultHeaderLine2(OsDescription(), ProcessorDescription(), FeatureList());
    ResultFileLines = AppendRunToResultFile(fileName, header1, header2, ReportRichEdit->Lines());
}

void TMainForm::WMStartBatch() {
    std::vector<std::string> arguments;
    for (const QString& argument : arguments_) {
        arguments.push_back(argument.toStdString());
    }
    const BatchSwitches switches = ParseBatchSwitches(arguments);
    const ExportSwitches exports = ParseExportSwitches(arguments);
    if (switches.clean) {
        DeleteResultFiles(ValidationFileName, BenchmarkFileName);
    }
    QPushButton* run = switches.benchmark ? BenchmarkAllButton : switches.validate ? ValidateAllButton : nullptr;
    if (run == nullptr) {
        return;
    }
    batch_ = true;
    Progress->SetEchoToStandardError(StandardErrorIsTerminal());
    if (!HasDisplay() || QGuiApplication::platformName() == QLatin1String("offscreen")) {
        // Nobody could click a message box away: say it and end.
        failureSink_ = [this](const QString& message) {
            std::fprintf(stderr, "%s: %s\n", qPrintable(QCoreApplication::applicationName()), qPrintable(message));
            std::fflush(stderr);
            endProgram_(1);
        };
    }
    show();
    if (QGuiApplication::platformName() != QLatin1String("offscreen")) {
        raise();
        activateWindow();
    }
    setEnabled(false);
    QCoreApplication::processEvents();  // the window paints; disabled, it takes no input
    setEnabled(true);
    batchRun_ = true;
    run->click();
    batchRun_ = false;
    if (lastHandlerFailed_) {
        return;  // the message has been shown; the window stays open and idle
    }
    if (exports.Any() && !RunHandler([this, &exports] {
            const RunQuality before = BenchmarkRunQuality();
            CollectShortRuns(Timings(), SystemPerformanceCounter(), BenchmarkRunQuality(), *Progress);
            TellIfBusy(before);
            WriteTimingFiles(Timings(), exports.json, exports.csv);
        })) {
        return;
    }
    setEnabled(false);  // nothing more is handled on the way out
    endProgram_(0);
}

// ---- Saving and printing ----

void TMainForm::SaveReportSpeedButtonClick() {
    if (SaveDialog == nullptr) {
        SaveDialog = new QFileDialog(this);
        SaveDialog->setAcceptMode(QFileDialog::AcceptSave);
        SaveDialog->setFileMode(QFileDialog::AnyFile);
        SaveDialog->setOption(QFileDialog::DontConfirmOverwrite, false);
        SaveDialog->setSizeGripEnabled(true);
    }
    SaveDialog->setNameFilter(SaveDialogFilter());
    SaveDialog->setDirectory(QFileInfo(QString::fromStdString(ProgramFilePath())).absolutePath());
    SaveDialog->selectFile(QString::fromStdString(ResultsFileName));
    const QString chosen = chooseSaveFile_(*SaveDialog);
    if (chosen.isEmpty()) {
        return;
    }
    SaveReport(chosen.toStdString(), ReportRichEdit->Lines());
}

void TMainForm::PrintReportSpeedButtonClick() {
    const std::unique_ptr<QPrinter> printer = makePrinter_();
    if (!printer) {
        throw MessageError(NoPrinterMessage);
    }
    PrintReport(ReportRichEdit->Lines(), *printer);
}

void TMainForm::PreciseViewSpeedButtonClick() { ShowPreciseView(ShortRunsWanted); }

void TMainForm::ShowPreciseView(int shortRunsWanted) {
    const RunQuality before = BenchmarkRunQuality();
    CollectShortRuns(Timings(), SystemPerformanceCounter(), BenchmarkRunQuality(), *Progress, shortRunsWanted);
    TellIfBusy(before);
    if (PreciseViewWindow == nullptr) {
        PreciseViewWindow = new PreciseView(this);
        connect(PreciseViewWindow->RefreshButton, &QPushButton::clicked, this, [this] {
            RunHandler([this] { ShowPreciseView(MostShortRuns(Timings()) + ShortRunsWanted); });
        });
        connect(PreciseViewWindow->ExportJsonButton, &QPushButton::clicked, this,
                [this] { RunHandler([this] { ExportTimingsAs(true); }); });
        connect(PreciseViewWindow->ExportCsvButton, &QPushButton::clicked, this,
                [this] { RunHandler([this] { ExportTimingsAs(false); }); });
        // Beside the report, not over it.
        PreciseViewWindow->move(frameGeometry().right() + 8, frameGeometry().top());
    }
    PreciseViewWindow->Fill(ComputePreciseReport(Timings()));
    PreciseViewWindow->show();
    PreciseViewWindow->raise();
}

void TMainForm::ExportTimingsAs(bool json) {
    const QString chosen = chooseExportFile_(json ? QStringLiteral("JSON files (*.json)") : QStringLiteral("CSV files (*.csv)"),
                                             json ? QStringLiteral("timings.json") : QStringLiteral("timings.csv"));
    if (chosen.isEmpty()) return;
    WriteTimingFiles(Timings(), json ? chosen.toStdString() : std::string(), json ? std::string() : chosen.toStdString());
}

// ---- The results table ----

void TMainForm::ClearButtonClick() {
    ReportRichEdit->Clear();
    Bench1Edit->clear();
    Bench2Edit->clear();
    MaxSpreadBenchPercentageEdit->clear();
    MaxSpreadBenchPercentageEdit->SetBackground(InfoEdit::InfoBackground());
    FunctionNameEdit->clear();
}

void TMainForm::CleanResultsButtonClick() {
    RemoveRepeatedResults(*ReportRichEdit);
    UpdateMaxSpread(*ReportRichEdit, *this);
    UpdateAlignmentSpread(*ReportRichEdit, *this);
}

void TMainForm::MaxSpreadBenchPercentageEditClick() {
    MaxSpreadBenchPercentageEdit->selectAll();
    MaxSpreadBenchPercentageEdit->copy();
}

InfoEdit* TMainForm::EditOf(SpreadEdit edit) const {
    switch (edit) {
        case SpreadEdit::Bench1: return Bench1Edit;
        case SpreadEdit::Bench2: return Bench2Edit;
        case SpreadEdit::MaxSpread: return MaxSpreadBenchPercentageEdit;
        case SpreadEdit::FunctionName: return FunctionNameEdit;
        case SpreadEdit::AlignMaxSpread: return AlignMaxSpreadBenchPercentageEdit;
        case SpreadEdit::AlignFunctionName1: return AlignFunctionName1Edit;
        case SpreadEdit::AlignFunctionName2: return AlignFunctionName2Edit;
    }
    throw std::invalid_argument("unknown spread edit");
}

void TMainForm::SetText(SpreadEdit edit, const std::string& text) {
    EditOf(edit)->setText(QString::fromStdString(text));
}

void TMainForm::SetMaxSpreadColour(SpreadColour colour) {
    switch (colour) {
        case SpreadColour::InfoBk: MaxSpreadBenchPercentageEdit->SetBackground(InfoEdit::InfoBackground()); break;
        case SpreadColour::Green: MaxSpreadBenchPercentageEdit->SetBackground(SpreadGreen); break;
        case SpreadColour::Yellow: MaxSpreadBenchPercentageEdit->SetBackground(SpreadYellow); break;
        case SpreadColour::Red: MaxSpreadBenchPercentageEdit->SetBackground(SpreadRed); break;
    }
}

}  // namespace ostravine
