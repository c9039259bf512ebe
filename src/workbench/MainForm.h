// The workbench window, TMainForm: its controls, start-up and handlers.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QString>
#include <QStringList>
#include <QWidget>

#include "benchmark/ResultsTable.h"
#include "validation/Validation.h"

class QFileDialog;
class QLabel;
class QPrinter;
class QPushButton;
class QToolButton;

namespace ostravine {

class InfoEdit;
class RadioGroup;
class ReportPane;

// Sets SSEAvailable: CPUID present, leaf 1 available, and its EDX bit 25.
void DetectSSE();

// Handlers wire the controls to the engines and compute nothing themselves.
// Every run executes to its end inside its handler: the window repaints
// synchronously and dispatches no events meanwhile, so input made during a
// run is handled after it.
class TMainForm final : public QWidget, public ControlWordHost, public SpreadDisplay {
    Q_OBJECT

public:
    // arguments: the command line without the program name; any argument
    // posts WMStartBatch once the event loop runs.
    explicit TMainForm(QStringList arguments = {}, QWidget* parent = nullptr);
    ~TMainForm() override;

    // The controls, named and placed as the window shows them.
    QWidget* Panel1;
    QToolButton* SaveReportSpeedButton;
    QToolButton* PrintReportSpeedButton;
    QLabel* Label1;
    InfoEdit* ValidationEdit;
    QPushButton* ValidateExtendedButton;
    QPushButton* ValidateDoubleButton;
    QPushButton* ValidateSingleButton;
    QLabel* Label2;
    InfoEdit* RuntimeEdit;
    QPushButton* BenchmarkExtendedButton;
    QPushButton* BenchmarkDoubleButton;
    QPushButton* BenchmarkSingleButton;
    RadioGroup* Set8087PrecisionRadioGroup;
    RadioGroup* SetRoundModeRadioGroup;
    RadioGroup* ExtendedFunctionSelectionRadioGroup;
    RadioGroup* DoubleFunctionSelectionRadioGroup;
    RadioGroup* SingleFunctionSelectionRadioGroup;
    ReportPane* ReportRichEdit;
    QPushButton* ClearButton;
    QPushButton* ValidateAllButton;
    QPushButton* BenchmarkAllButton;
    QLabel* Label3;
    InfoEdit* Bench1Edit;
    QLabel* Label4;
    InfoEdit* Bench2Edit;
    QLabel* Label5;
    InfoEdit* MaxSpreadBenchPercentageEdit;
    QLabel* Label6;
    InfoEdit* FunctionNameEdit;
    QPushButton* BenchTestButton;
    QLabel* Label7;
    InfoEdit* AlignMaxSpreadBenchPercentageEdit;
    QLabel* Label8;
    InfoEdit* AlignFunctionName1Edit;
    QLabel* Label9;
    InfoEdit* AlignFunctionName2Edit;
    QPushButton* CleanResultsButton;
    QPushButton* BitBtn1;
    QFileDialog* SaveDialog;

    std::string ValidationFileName;
    std::string BenchmarkFileName;
    std::string ResultsFileName;
    // The block last written to a result file, earlier content included.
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
    void BenchmarkExtended();
    void BenchmarkDouble();
    void BenchmarkSingle();

    // The results table.
    void ClearButtonClick();
    void CleanResultsButtonClick();
    void MaxSpreadBenchPercentageEditClick();

    // ControlWordHost: the two setting groups, driven as by the user.
    int SelectedPrecisionItem() const override;
    int SelectedRoundingItem() const override;
    void SelectPrecisionItem(int item) override;
    void SelectRoundingItem(int item) override;
    void Repaint() override;  // also SpreadDisplay's
    void Pause(int milliseconds) override;

    // SpreadDisplay: the seven spread edits.
    void SetText(SpreadEdit edit, const std::string& text) override;
    void SetMaxSpreadColour(SpreadColour colour) override;

    // Seams for tests and for the program's entry.
    // Validation pauses last this long instead of what the test asks.
    void SetPauseOverride(std::optional<int> milliseconds) { pauseOverride_ = milliseconds; }
    // Where the message of an exception that ended a handler goes; by
    // default a critical message box over the window.
    void SetFailureSink(std::function<void(const QString&)> sink) { failureSink_ = std::move(sink); }
    // Runs a handler as Qt calls it: an exception ends the handler and its
    // message goes to the failure sink.
    void RunHandler(const std::function<void()>& handler);
    void ReportFailure(const QString& message);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    template <class P> struct PrecisionControls;
    template <class P> PrecisionControls<P> ControlsOf();
    template <class P> void SelectCandidate();
    template <class P> void ValidateSelected();
    template <class P> void BenchmarkSelected();
    template <class P> void RunBenchmarkButton();

    void CreateControls();
    void SetTabOrder();
    void ConnectHandlers();
    void CentreOnScreen();
    InfoEdit* EditOf(SpreadEdit edit) const;

    QStringList arguments_;
    std::optional<int> pauseOverride_;
    std::function<void(const QString&)> failureSink_;
};

}  // namespace ostravine
