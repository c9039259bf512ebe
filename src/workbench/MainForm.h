// The workbench window, TMainForm: its controls, start-up and handlers.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QBasicTimer>
#include <QElapsedTimer>
#include <QPointer>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "benchmark/ResultsTable.h"
#include "runs/ResultFile.h"
#include "validation/Validation.h"
#include "workbench/FormControls.h"

class QAbstractButton;
class QFileDialog;
class QMessageBox;
class QLabel;
class QPrinter;
class QPushButton;
class QScrollArea;
class QSettings;
class QToolButton;

namespace ostravine {

class InfoEdit;
class PreciseView;
class RadioGroup;
class ReportPane;
class RunProgress;
class RunThread;
class Runs;
class ThreadedHost;
enum class RunEnd;

// Sets SSEAvailable: CPUID present, leaf 1 available, and its EDX bit 25.
void DetectSSE();

// Where a window of this frame size opens: centred on the available area,
// but never with its top or left edge outside it.
QPoint PlaceOnScreen(const QSize& frameSize, const QRect& available);

// The size a window whose content wants `wanted` takes on a screen's
// available area, with `decoration` the room its frame and title bar take:
// the wanted size where it fits, else as much of it as the area holds.
QSize FitOnScreen(const QSize& wanted, const QSize& decoration, const QRect& available);

// Handlers wire the controls to the engines and compute nothing themselves.
// A run button hands its run to the run thread and returns; the window's
// thread only shows what the run changes. While a run goes, the run buttons
// and the groups are disabled and the clicked button reads "Cancel".
class TMainForm final : public QWidget, public SpreadDisplay {
    Q_OBJECT

public:
    // arguments: the command line without the program name; any argument
    // posts WMStartBatch once the event loop runs.
    explicit TMainForm(QStringList arguments = {}, QWidget* parent = nullptr);
    ~TMainForm() override;

    // The layout's area: the parent of the controls that the rows place in
    // the window. Panel1, with the progress and the notice, stays pinned
    // along the top edge; below it ClientScroll shows the rest of Client,
    // and scrolls it where the window is smaller than the layout (a small
    // screen, a large scale factor). A window larger than the layout gives
    // its room to the report pane: the controls right of it and below it
    // move along, the others keep their places.
    QScrollArea* ClientScroll = nullptr;
    QWidget* Client = nullptr;

    // The controls, made from the rows of FormControls().
    QWidget* Panel1 = nullptr;
    QToolButton* SaveReportSpeedButton = nullptr;
    QToolButton* PrintReportSpeedButton = nullptr;
    QToolButton* PreciseViewSpeedButton = nullptr;  // opens PreciseViewWindow
    QToolButton* OpenCandidatesSpeedButton = nullptr;
    QToolButton* ReloadCandidatesSpeedButton = nullptr;
    QToolButton* AboutSpeedButton = nullptr;
    RunProgress* Progress = nullptr;           // in Panel1, beside the speed buttons
    PreciseView* PreciseViewWindow = nullptr;  // made when first opened
    QLabel* Label1 = nullptr;
    InfoEdit* ValidationEdit = nullptr;
    QPushButton* ValidateExtendedButton = nullptr;
    QPushButton* ValidateDoubleButton = nullptr;
    QPushButton* ValidateSingleButton = nullptr;
    QLabel* Label2 = nullptr;
    InfoEdit* RuntimeEdit = nullptr;
    QPushButton* BenchmarkExtendedButton = nullptr;
    QPushButton* BenchmarkDoubleButton = nullptr;
    QPushButton* BenchmarkSingleButton = nullptr;
    RadioGroup* Set8087PrecisionRadioGroup = nullptr;
    RadioGroup* SetRoundModeRadioGroup = nullptr;
    RadioGroup* ExtendedFunctionSelectionRadioGroup = nullptr;
    RadioGroup* DoubleFunctionSelectionRadioGroup = nullptr;
    RadioGroup* SingleFunctionSelectionRadioGroup = nullptr;
    ReportPane* ReportRichEdit = nullptr;
    // Why the report's selected line failed, to read, select and copy.
    InfoEdit* FailureReasonEdit = nullptr;
    QPushButton* ClearButton = nullptr;
    QPushButton* ValidateAllButton = nullptr;
    QPushButton* BenchmarkAllButton = nullptr;
    QLabel* Label3 = nullptr;
    InfoEdit* Bench1Edit = nullptr;
    QLabel* Label4 = nullptr;
    InfoEdit* Bench2Edit = nullptr;
    QLabel* Label5 = nullptr;
    InfoEdit* MaxSpreadBenchPercentageEdit = nullptr;
    QLabel* Label6 = nullptr;
    InfoEdit* FunctionNameEdit = nullptr;
    QPushButton* BenchTestButton = nullptr;
    QLabel* Label7 = nullptr;
    InfoEdit* AlignMaxSpreadBenchPercentageEdit = nullptr;
    QLabel* Label8 = nullptr;
    InfoEdit* AlignFunctionName1Edit = nullptr;
    QLabel* Label9 = nullptr;
    InfoEdit* AlignFunctionName2Edit = nullptr;
    QPushButton* CleanResultsButton = nullptr;
    QPushButton* BitBtn1 = nullptr;
    // Created by SaveReportSpeedButtonClick on the first save: a file dialog
    // keeps a history file from the moment it exists.
    QFileDialog* SaveDialog = nullptr;

    std::string ValidationFileName;
    std::string BenchmarkFileName;
    std::string ResultsFileName;
    // The lines of the block the last all-candidate run appended; the
    // earlier content of the file is never read.
    std::vector<std::string> ResultFileLines;

    // Creation and destruction.
    void FormCreate();
    void FormDestroy();
    void FormClose();
    void ClearAllEdits();

    // Selection and settings.
    void ExtendedFunctionSelectionRadioGroupClick();
    void DoubleFunctionSelectionRadioGroupClick();
    void SingleFunctionSelectionRadioGroupClick();
    void Set8087PrecisionRadioGroupClick();
    void SetRoundModeRadioGroupClick();

    // Runs of the selected candidates.
    void ValidateExtendedButtonClick();
    void ValidateDoubleButtonClick();
    void ValidateSingleButtonClick();
    void BenchmarkExtendedButtonClick();
    void BenchmarkDoubleButtonClick();
    void BenchmarkSingleButtonClick();

    // Runs of every candidate, the batch mode, saving and printing.
    void ValidateAllButtonClick();
    void BenchmarkAllButtonClick();
    void BenchTestButtonClick();
    void WMStartBatch();
    void SaveReportSpeedButtonClick();
    void PrintReportSpeedButtonClick();
    // The precise view: tops up the short runs, fills and shows the view.
    void PreciseViewSpeedButtonClick();
    void ExportTimingsAs(bool json);
    // Candidate files from the window: chosen ones join those loaded last;
    // a reload reads those again. The notice line says what came of each.
    void OpenCandidatesSpeedButtonClick();
    void ReloadCandidatesSpeedButtonClick();
    void LoadCandidates(const QStringList& files);
    // The files loaded last (refused ones included, so that a fixed one can
    // be read again), and what their loading said, as the program's start
    // did it.
    QStringList CandidateFiles() const { return candidateFiles_; }
    void NoteCandidatesLoaded(const QStringList& files, const QString& notice, bool refused);
    void AboutSpeedButtonClick();
    QMessageBox* AboutBox = nullptr;  // while it is open

    // The results table.
    void ClearButtonClick();
    void CleanResultsButtonClick();
    void MaxSpreadBenchPercentageEditClick();

    // The two setting groups, driven as by the user.
    int SelectedPrecisionItem() const;
    int SelectedRoundingItem() const;
    void SelectPrecisionItem(int item);
    void SelectRoundingItem(int item);
    // How long a validation pause of the window lasts: the override when set, nothing on
    // the offscreen platform, else what is asked.
    int EffectivePause(int milliseconds) const;

    // SpreadDisplay: the seven spread edits, and an immediate repaint.
    void SetText(SpreadEdit edit, const std::string& text) override;
    void SetMaxSpreadColour(SpreadColour colour) override;
    void Repaint() override;

    // Whether a run is under way; RunFinished is emitted once it has ended
    // and the window is idle again.
    bool RunActive() const { return runActive_; }
    // Handles events until the run under way has ended, at most timeout
    // milliseconds; whether it ended. For tests, which read the report.
    bool WaitForRunEnd(int timeoutMilliseconds = 600000);

    // Seams for tests and for the program's entry.
    // Validation pauses last this long instead of what the test asks.
    void SetPauseOverride(std::optional<int> milliseconds) { pauseOverride_ = milliseconds; }
    // Where the message of an exception that ended a handler goes; by
    // default a critical message box over the window.
    void SetFailureSink(std::function<void(const QString&)> sink) { failureSink_ = std::move(sink); }
    // Shows the configured save dialog and gives the chosen file, or an
    // empty text when the user cancels; tests answer in place of the user.
    void SetSaveFileChooser(std::function<QString(QFileDialog&)> chooser) { chooseSaveFile_ = std::move(chooser); }
    // The printer the report goes to; null when the system has none.
    void SetPrinterFactory(std::function<std::unique_ptr<QPrinter>()> factory) { makePrinter_ = std::move(factory); }
    // Shows the print dialog on the printer; false when the user cancels.
    void SetPrintDialog(std::function<bool(QPrinter&)> dialog) { askPrinter_ = std::move(dialog); }
    // The candidate files the user chose to open; empty when cancelled.
    void SetCandidateFilesChooser(std::function<QStringList()> chooser) { chooseCandidateFiles_ = std::move(chooser); }
    // Where the window's place and size and the candidate files are kept
    // between sessions; none (the default) keeps nothing. Read at once.
    void UseSettings(std::unique_ptr<QSettings> settings);
    QSettings* Settings() const { return settings_.get(); }
    // How the batch mode ends the program; by default the event loop ends
    // with the exit code and no further event is handled.
    void SetProgramEnd(std::function<void(int exitCode)> end) { endProgram_ = std::move(end); }
    // What "Benchmark All" calls to raise the thread's priority first.
    void SetPriorityRaise(std::function<void()> raise) { raisePriority_ = std::move(raise); }
    // The file the precise view exports to (filter and proposed name given),
    // or an empty text when the user cancels.
    void SetExportFileChooser(std::function<QString(const QString& filter, const QString& proposed)> chooser) {
        chooseExportFile_ = std::move(chooser);
    }

    // Asked with the handler before a control runs it; false skips it, so
    // that a test sees what each control is wired to without running it.
    void SetHandlerGate(std::function<bool(ControlHandler)> gate) { handlerGate_ = std::move(gate); }

    // Runs a handler as Qt calls it: an exception ends the handler and its
    // message goes to the failure sink. Returns whether it ended normally.
    bool RunHandler(const std::function<void()>& handler);
    void ReportFailure(const QString& message);

signals:
    void RunFinished();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    template <class P>
    struct PrecisionControls;
    template <class P>
    PrecisionControls<P> ControlsOf();
    template <class Control>
    Control* NamedChild(const std::string& name);
    class FormDisplay;
    template <class P>
    void SelectCandidate();
    template <class P>
    void ValidateButtonClick();
    template <class P>
    void BenchmarkButtonClick();
    void ShowPreciseView(int shortRunsWanted);

    // Hands work to the run thread with button (null: none) turned into
    // "Cancel"; a click on that button meanwhile cancels, any other start
    // is ignored. after runs on the window's thread once the run has ended
    // (failed: it ended by an exception, whose message has been reported).
    using RunWork = std::function<RunEnd(Runs&)>;
    using AfterRun = std::function<void(bool failed, RunEnd end)>;
    void StartRun(QPushButton* button, const QString& idleCaption, RunWork work, AfterRun after = {});
    void FinishRun(bool failed, const QString& failure, RunEnd end);
    // Asks the run under way to stop and shows at once that it was asked.
    void CancelRun();
    // What the notice line says of a cancelled run: which candidates finished.
    QString CancelledNotice() const;
    void LockControlsForRun(bool locked);

    // One pass over FormControls(): each row's control is made, kept in its
    // member and wired; then the tab stops are ordered.
    void CreateControls();
    void Wire(const ControlRow& row, QWidget* control);
    bool HandlerAllowed(ControlHandler handler) const { return !handlerGate_ || handlerGate_(handler); }
    void CentreOnScreen();
    // Rows moved or widened by the room a window larger than the layout gives.
    void LayOutForSize();
    // The run's Cancel in the pinned panel, where the run button is out of view.
    void ShowPanelCancel();
    void KeepInView(QWidget* control);
    void ShowFailureReason();
    void SelectFailedLine(int step);
    void SaveSettings();
    // Once shown: the frame, now known, within the screen's available area.
    void KeepFrameOnScreen();
    QElapsedTimer shownAt_;  // since the first show
    bool eventFilter(QObject* watched, QEvent* event) override;
    InfoEdit* EditOf(SpreadEdit edit) const;

    QStringList arguments_;
    std::optional<int> pauseOverride_;
    std::function<void(const QString&)> failureSink_;
    std::function<QString(QFileDialog&)> chooseSaveFile_;
    std::function<std::unique_ptr<QPrinter>()> makePrinter_;
    std::function<bool(QPrinter&)> askPrinter_;
    std::function<QStringList()> chooseCandidateFiles_;
    std::unique_ptr<QSettings> settings_;
    QStringList candidateFiles_;
    std::vector<std::pair<QWidget*, QRect>> designGeometry_;  // the rows' places in the layout
    QWidget* ClientFrame_ = nullptr;                          // ClientScroll's widget: Client less the panel's strip
    QPointer<QWidget> keepInViewLater_;                       // once the mouse button is released
    QBasicTimer viewLater_;
    std::function<void(int)> endProgram_;
    std::function<void()> raisePriority_;
    std::function<QString(const QString&, const QString&)> chooseExportFile_;
    std::function<bool(ControlHandler)> handlerGate_;
    bool lastHandlerFailed_ = false;
    bool batchRun_ = false;  // failure reasons also go to standard output

    // The run under way, if any. Only the window's thread reads or changes
    // these; the run thread uses runs_ and runHost_ between StartRun and the
    // FinishRun it posts.
    std::unique_ptr<FormDisplay> display_;
    std::unique_ptr<ThreadedHost> runHost_;
    std::unique_ptr<Runs> runs_;
    std::unique_ptr<RunThread> runThread_;
    bool runActive_ = false;
    bool cancelling_ = false;
    QElapsedTimer runStarted_;  // a click on "Cancel" this soon is the rest of a double-click
    std::vector<std::string> linesBeforeRun_;
    QPushButton* runButton_ = nullptr;
    QString runButtonIdle_;
    AfterRun afterRun_;
    bool closeAfterRun_ = false;
};

}  // namespace ostravine
