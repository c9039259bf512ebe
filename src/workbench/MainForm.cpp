// The workbench window, TMainForm: its controls, start-up and handlers.
#include "workbench/MainForm.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <map>
#include <set>
#include <type_traits>
#include <variant>

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QCloseEvent>
#include <QFileDialog>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QScrollBar>
#include <QSettings>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QStyleHints>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>

#include "benchmark/BenchmarkData.h"
#include "benchmark/BenchmarkRun.h"
#include "benchmark/ShortRuns.h"
#include "benchmark/Timings.h"
#include "kernels/Precision.h"
#include "kernels/ResultLineText.h"
#include "platform/AtomicFile.h"
#include "platform/Cpu.h"
#include "platform/Errors.h"
#include "platform/Fpu.h"
#include "platform/Interrupts.h"
#include "platform/PerformanceCounter.h"
#include "platform/ProgramFile.h"
#include "platform/Terminal.h"
#include "platform/ThreadPriority.h"
#include "sysinfo/SystemInfo.h"
#include "sysinfo/VelotrixCPUID.h"
#include "runs/BatchMode.h"
#include "runs/Caption.h"
#include "runs/CandidateSwitches.h"
#include "runs/ExportSwitches.h"
#include "kernels/CandidateFiles.h"
#include "workbench/AboutText.h"
#include "workbench/CandidateLoading.h"
#include "runs/HeadlessBatch.h"
#include "workbench/FormFont.h"
#include "workbench/ToolTipText.h"
#include "workbench/InfoEdit.h"
#include "workbench/PreciseView.h"
#include "workbench/PrecisionControls.h"
#include "workbench/RadioGroup.h"
#include "workbench/ReportOutput.h"
#include "workbench/ReportPane.h"
#include "runs/ResultFile.h"
#include "runs/RunThread.h"
#include "runs/Runs.h"
#include "runs/ThreadedHost.h"
#include "workbench/RunProgress.h"
#include "runs/TimingFiles.h"

namespace ostravine {

namespace {

const QColor RunningBlue(0, 0, 255);
const QColor PassedGreen(0, 128, 0);
const QColor FailedRed(255, 0, 0);
const QColor SpreadGreen(0, 128, 0);
const QColor SpreadYellow(255, 255, 0);
const QColor SpreadRed(255, 0, 0);

constexpr const char* CancelCaptionText = "Cancel";
constexpr const char* CancellingCaptionText = "Cancelling\u2026";

constexpr const char* PlaceKey = "Window/Place";  // the client area's top left corner
constexpr const char* SizeKey = "Window/Size";
constexpr const char* MaximisedKey = "Window/Maximised";
constexpr const char* CandidateFilesKey = "Candidates/Files";

template <class P>
QStringList CandidateItemsOf() {
    QStringList items;
    for (const auto& candidate : P::Candidates) items << QString::fromLatin1(candidate.ItemText);
    return items;
}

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

TMainForm::TMainForm(QStringList arguments, QWidget* parent) : QWidget(parent), arguments_(std::move(arguments)) {
    failureSink_ = [this](const QString& message) {
        QMessageBox::critical(this, QString::fromLatin1(ProductName), message);
    };
    chooseSaveFile_ = [](QFileDialog& dialog) {
        return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()
                   ? dialog.selectedFiles().constFirst()
                   : QString();
    };
    // Without a printer the dialog offers a PDF file, in the folder where
    // the result files go.
    makePrinter_ = [this]() -> std::unique_ptr<QPrinter> {
        if (DefaultPrinterAvailable()) return std::make_unique<QPrinter>(QPrinterInfo::defaultPrinter());
        auto printer = std::make_unique<QPrinter>();
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(QDir::current().filePath(
            QFileInfo(QString::fromStdString(ResultsFileName)).completeBaseName() + QStringLiteral(".pdf")));
        return printer;
    };
    askPrinter_ = [this](QPrinter& printer) {
        QPrintDialog dialog(&printer, this);
        dialog.setObjectName(QStringLiteral("PrintDialog"));
        dialog.setWindowTitle(QStringLiteral("Print the report"));
        return dialog.exec() == QDialog::Accepted;
    };
    chooseCandidateFiles_ = [this] {
        return QFileDialog::getOpenFileNames(this, QStringLiteral("Open candidate files"), QDir::currentPath(),
                                             QStringLiteral("Candidate files (*.S *.s *.asm *.so);;All files (*)"));
    };
    endProgram_ = [](int exitCode) { QCoreApplication::exit(exitCode); };
    // Refused for lack of privilege, the run goes on at the current priority.
    raisePriority_ = [] { RaiseThreadPriorityToHighest(); };
    chooseExportFile_ = [this](const QString& filter, const QString& proposed) {
        // Over the view the user asked from, not behind it.
        QWidget* over = PreciseViewWindow != nullptr && PreciseViewWindow->isVisible()
                            ? static_cast<QWidget*>(PreciseViewWindow)
                            : static_cast<QWidget*>(this);
        return QFileDialog::getSaveFileName(over, QStringLiteral("Export the timings"), proposed, filter);
    };
    runThread_ = std::make_unique<RunThread>();
    CreateControls();
    display_ = std::make_unique<FormDisplay>(*this);
    FormCreate();
    CentreOnScreen();
}

TMainForm::~TMainForm() {
    if (runActive_) runs_->RequestCancel();
    // The run thread posts to this window until its run has ended; what it
    // posted and this window did not handle goes with the window.
    runThread_.reset();
    FormDestroy();
}

void TMainForm::CreateControls() {
    setWindowTitle(QString::fromLatin1(DesignCaption));
    setFont(FormFont());  // before the controls, which take it from the window

    ClientScroll = new QScrollArea(this);
    ClientScroll->setObjectName(QStringLiteral("ClientScroll"));
    ClientScroll->setFrameShape(QFrame::NoFrame);
    ClientScroll->setFocusPolicy(Qt::NoFocus);  // the controls are the tab stops
    ClientScroll->setWidgetResizable(true);     // larger than the layout, the report pane grows
    // The frame shows Client less the strip along the top that the pinned
    // panel takes, so that the rows keep the layout's coordinates.
    ClientFrame_ = new QWidget;
    ClientFrame_->setObjectName(QStringLiteral("ClientFrame"));
    ClientFrame_->setMinimumSize(ClientWidth, ClientHeight - PanelHeight);
    ClientFrame_->installEventFilter(this);
    Client = new QWidget(ClientFrame_);
    Client->setObjectName(QStringLiteral("Client"));
    Client->setGeometry(0, -PanelHeight, ClientWidth, ClientHeight);
    Client->installEventFilter(this);
    ClientScroll->setWidget(ClientFrame_);
    ClientScroll->setGeometry(0, PanelHeight, ClientWidth, ClientHeight - PanelHeight);

    std::vector<std::pair<int, QWidget*>> tabStops;
    for (const ControlRow& row : FormControls()) {
        QWidget* parent = row.Kind == ControlKind::Panel ? static_cast<QWidget*>(this) : Client;
        if (row.Parent != nullptr) {
            parent = this->*row.Parent;
            if (parent == nullptr) {
                throw std::logic_error(std::string("control ") + row.Name + ": its parent comes after it");
            }
        }
        QWidget* control = MakeControl(row, parent);
        if (parent == Client) designGeometry_.emplace_back(control, control->geometry());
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
    resize(ClientWidth, ClientHeight);  // once Panel1 exists to follow the width; fitted to the screen later

    // The picture buttons' shortcuts, as their hints say.
    SaveReportSpeedButton->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    PrintReportSpeedButton->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
    PreciseViewSpeedButton->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_T));
    OpenCandidatesSpeedButton->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    ReloadCandidatesSpeedButton->setShortcut(QKeySequence(Qt::Key_F5));
    AboutSpeedButton->setShortcut(QKeySequence(Qt::Key_F1));

    // The run goes on in view: its Cancel, the progress and the notice.
    connect(Progress->CancelButton(), &QPushButton::clicked, this, [this] { CancelRun(); });
    for (QScrollBar* bar : {ClientScroll->verticalScrollBar(), ClientScroll->horizontalScrollBar()}) {
        connect(bar, &QScrollBar::valueChanged, this, [this] { ShowPanelCancel(); });
    }
    // Tab, a mnemonic or a click on a control half out of view scrolls it in.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        if (now != nullptr && Client->isAncestorOf(now)) KeepInView(now);
    });

    FailureReasonEdit->setPlaceholderText(QStringLiteral("Click a Failed line to read why it failed"));
    FailureReasonEdit->installEventFilter(this);
    connect(ReportRichEdit, &ReportPane::SelectedLineChanged, this, [this] { ShowFailureReason(); });

    std::sort(tabStops.begin(), tabStops.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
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

QSize FitOnScreen(const QSize& wanted, const QSize& decoration, const QRect& available) {
    return wanted.boundedTo((available.size() - decoration).expandedTo(QSize(1, 1)));
}

void TMainForm::CentreOnScreen() {
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        // Before the window is shown its frame is not known; a title bar and
        // borders of a usual window manager are allowed for, so that the
        // frame fits as well.
        winId();  // a platform that draws the frame itself knows it from now on
        QSize decoration = frameGeometry().size() - size();
        if (decoration.isEmpty() && QGuiApplication::platformName() != QLatin1String("offscreen")) {
            decoration = QSize(8, 32);
        }
        // Where one direction scrolls, its scroll bar takes room from the
        // other, which gets it back where the screen has it.
        const QRect available = screen->availableGeometry();
        const QSize layout(ClientWidth, ClientHeight);
        const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
        QSize fitted = FitOnScreen(layout, decoration, available);
        const QSize withBars(layout.width() + (fitted.height() < layout.height() ? bar : 0),
                             layout.height() + (fitted.width() < layout.width() ? bar : 0));
        fitted = FitOnScreen(withBars, decoration, available);
        resize(fitted);
        move(PlaceOnScreen(size() + decoration, available));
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
    setWindowTitle(QString::fromStdString(
        ComposeCaption(windowTitle().toStdString(), BuildToolName(), BuildSettings(), targetName, FeatureList())));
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
    if (runActive_) {
        // The run ends at its next candidate boundary; the window closes then.
        closeAfterRun_ = true;
        CancelRun();
        event->ignore();
        return;
    }
    FormClose();
    SaveSettings();
    event->accept();
}

void TMainForm::UseSettings(std::unique_ptr<QSettings> settings) {
    settings_ = std::move(settings);
    if (!settings_) return;
    // Before the first show; the frame is kept on the screen once shown,
    // should the screen have become smaller. (A saved geometry of Qt's own
    // comes back off by the title bar where the frame is not yet known.)
    const QVariant place = settings_->value(QLatin1String(PlaceKey));
    const QSize size = settings_->value(QLatin1String(SizeKey)).toSize();
    if (size.isValid() && !size.isEmpty()) resize(size);
    if (place.isValid()) setGeometry(QRect(place.toPoint(), this->size()));
    if (settings_->value(QLatin1String(MaximisedKey)).toBool()) setWindowState(windowState() | Qt::WindowMaximized);
}

void TMainForm::SaveSettings() {
    if (!settings_) return;
    const bool maximised = isMaximized();
    settings_->setValue(QLatin1String(MaximisedKey), maximised);
    // The place and size to come back to from a maximised window are its normal ones.
    const QRect normal = maximised ? normalGeometry() : geometry();
    settings_->setValue(QLatin1String(PlaceKey), normal.topLeft());
    settings_->setValue(QLatin1String(SizeKey), normal.size());
    settings_->setValue(QLatin1String(CandidateFilesKey), candidateFiles_);
    settings_->sync();
}

void TMainForm::ClearAllEdits() {
    // Only the window's own edits: the save dialog holds edits of its own.
    for (QLineEdit* e : Client->findChildren<QLineEdit*>(Qt::FindDirectChildrenOnly)) {
        e->clear();
    }
}

void TMainForm::KeepInView(QWidget* control) {
    if (control == nullptr || ClientScroll == nullptr || !Client->isAncestorOf(control)) return;
    // Not under a pressed button: what was pressed would move away before
    // its release, and the click would be lost. Once released, it scrolls.
    if (QGuiApplication::mouseButtons() != Qt::NoButton) {
        keepInViewLater_ = control;
        if (!viewLater_.isActive()) viewLater_.start(50, this);
        return;
    }
    // A control wider or taller than the view shows its top left corner.
    const int margin = 4;
    ClientScroll->ensureWidgetVisible(control, margin, margin);
    ShowPanelCancel();
}

void TMainForm::ShowPanelCancel() {
    if (Progress == nullptr || ClientScroll == nullptr) return;
    QPushButton* cancel = Progress->CancelButton();
    bool wanted = runActive_;
    if (wanted && runButton_ != nullptr) {
        const QWidget* view = ClientScroll->viewport();
        const QRect shown(runButton_->mapTo(view, QPoint(0, 0)), runButton_->size());
        wanted = !view->rect().contains(shown);
    }
    cancel->setText(QString::fromUtf8(cancelling_ ? CancellingCaptionText : CancelCaptionText));
    cancel->setEnabled(!cancelling_);
    if (cancel->isVisibleTo(Progress) != wanted) cancel->setVisible(wanted);
}

void TMainForm::LayOutForSize() {
    const int dx = std::max(0, Client->width() - ClientWidth);
    const int dy = std::max(0, Client->height() - ClientHeight);
    for (const auto& [control, design] : designGeometry_) {
        QRect place = design;
        if (control == ReportRichEdit) {
            place.adjust(0, 0, dx, dy);
        } else if (control == FailureReasonEdit) {
            place.translate(0, dy);
            place.setWidth(place.width() + dx);
        } else {
            if (place.left() > ReportPaneRect.right()) place.translate(dx, 0);
            if (place.top() > ReportPaneRect.bottom()) place.translate(0, dy);
        }
        if (control->geometry() != place) control->setGeometry(place);
    }
}

void TMainForm::ShowFailureReason() {
    const int line = ReportRichEdit->SelectedLine();
    QString reason = line >= 0 ? QString::fromStdString(ReportRichEdit->Detail(line)) : QString();
    // One line in the box; the tooltip keeps the line breaks.
    QString shown = reason;
    shown.replace(QLatin1Char('\n'), QLatin1Char(' '));
    FailureReasonEdit->setText(shown);
    if (!reason.isEmpty()) KeepInView(FailureReasonEdit);  // under the pane, which a small window scrolls
}

// From the reason box, Up and Down go to the previous and next line that
// has a reason.
void TMainForm::SelectFailedLine(int step) {
    const int count = ReportRichEdit->Count();
    int line = ReportRichEdit->SelectedLine();
    if (line < 0) line = step < 0 ? count : -1;
    for (int i = line + step; i >= 0 && i < count; i += step) {
        if (!ReportRichEdit->Detail(i).empty()) {
            ReportRichEdit->SelectLine(i);
            return;
        }
    }
}

// Styles draw the focus ring only once the keyboard has moved the focus,
// and showing a window forgets that it has; the user must see from the
// start where Return and Space go.
void TMainForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    setAttribute(Qt::WA_KeyboardFocusChange);
    // A window manager tells the frame's size only once the window is
    // mapped, and may have put the title bar above the screen's edge.
    if (!shownAt_.isValid()) {
        shownAt_.start();
        QTimer::singleShot(0, this, [this] { KeepInView(QApplication::focusWidget()); });
        QTimer::singleShot(300, this, [this] { KeepFrameOnScreen(); });
        QTimer::singleShot(1000, this, [this] { KeepFrameOnScreen(); });
    }
}

// The frame arrives with a move of the window, at a time of the window
// manager's choosing.
void TMainForm::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    if (shownAt_.isValid() && shownAt_.elapsed() < 2000) KeepFrameOnScreen();
}

void TMainForm::KeepFrameOnScreen() {
    const QScreen* shown = screen();
    if (shown == nullptr || !isVisible() || isMaximized() || isFullScreen()) return;
    const QRect available = shown->availableGeometry();
    const QSize decoration = frameGeometry().size() - size();
    if (decoration.isEmpty() && QGuiApplication::platformName() != QLatin1String("offscreen")) return;  // not yet known
    const QSize fitting = FitOnScreen(size(), decoration, available);
    if (fitting != size()) resize(fitting);
    QRect frame(frameGeometry().topLeft(), fitting + decoration);
    const QPoint topLeft(
        std::clamp(frame.left(), available.left(), std::max(available.left(), available.right() + 1 - frame.width())),
        std::clamp(frame.top(), available.top(), std::max(available.top(), available.bottom() + 1 - frame.height())));
    if (topLeft != frame.topLeft()) move(topLeft);
    KeepInView(runActive_ && runButton_ != nullptr ? runButton_ : QApplication::focusWidget());
}

// Return and Enter click the focused button, as Space does; a button of a
// window that is no dialog leaves both keys to its window.
void TMainForm::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && runActive_) {
        CancelRun();
        return;
    }
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        auto* button = qobject_cast<QAbstractButton*>(QApplication::focusWidget());
        if (button != nullptr && isAncestorOf(button) && button->isEnabled()) {
            button->click();
            return;
        }
    }
    QWidget::keyPressEvent(event);
}

// The panel follows the window's width, and the progress line the panel's.
void TMainForm::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (ClientScroll == nullptr || Panel1 == nullptr) return;
    Panel1->setGeometry(0, 0, width(), PanelHeight);
    Progress->setGeometry(ProgressLeft, 8, std::max(width() - ProgressLeft - 16, 80), 22);
    ClientScroll->setGeometry(0, PanelHeight, width(), std::max(height() - PanelHeight, 0));
    ShowPanelCancel();
}

void TMainForm::timerEvent(QTimerEvent* event) {
    if (event->timerId() != viewLater_.timerId()) {
        QWidget::timerEvent(event);
        return;
    }
    if (QGuiApplication::mouseButtons() != Qt::NoButton) return;
    viewLater_.stop();
    if (QWidget* control = keepInViewLater_.data()) KeepInView(control);
    keepInViewLater_ = nullptr;
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ClientFrame_ && event->type() == QEvent::Resize) {
        Client->setGeometry(0, -PanelHeight, ClientFrame_->width(), ClientFrame_->height() + PanelHeight);
    } else if (watched == Client && event->type() == QEvent::Resize) {
        LayOutForSize();
    } else if (watched == FailureReasonEdit && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Up || key->key() == Qt::Key_Down) && key->modifiers() == Qt::NoModifier) {
            SelectFailedLine(key->key() == Qt::Key_Up ? -1 : 1);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// ---- Selection and settings ----

template <class P>
void TMainForm::SelectCandidate() {
    ostravine::SelectCandidate<P>(ControlsOf<P>().Group->ItemIndex());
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

// The pause is there so that a person sees the groups cycle; on the
// offscreen platform nobody can.
int TMainForm::EffectivePause(int milliseconds) const {
    if (pauseOverride_) return *pauseOverride_;
    return QGuiApplication::platformName() == QLatin1String("offscreen") ? 0 : milliseconds;
}

// ---- The window as a run shows it ----

// Runs on the window's thread only: the run thread reaches it through a
// ThreadedHost, which posts each change here.
class TMainForm::FormDisplay final : public RunHost {
public:
    explicit FormDisplay(TMainForm& form) : form_(form) {
        ForEachPrecision([this]<class P>(std::type_identity<P>) { groups_[P::Word] = form_.ControlsOf<P>().Group; });
    }
    RunReport& Report() override { return *form_.ReportRichEdit; }
    ProgressSink& Progress() override { return *form_.Progress; }
    int SelectedItem(const std::string& precisionWord) const override { return groups_.at(precisionWord)->ItemIndex(); }
    void SelectItem(const std::string& precisionWord, int item) override {
        groups_.at(precisionWord)->ShowItemIndex(item);
    }
    int SelectedPrecisionItem() const override { return form_.SelectedPrecisionItem(); }
    int SelectedRoundingItem() const override { return form_.SelectedRoundingItem(); }
    void ShowSettings(int precisionItem, int roundingItem) override {
        form_.Set8087PrecisionRadioGroup->ShowItemIndex(precisionItem);
        form_.SetRoundModeRadioGroup->ShowItemIndex(roundingItem);
    }
    void ShowValidation(ValidationShown shown) override {
        form_.ValidationEdit->SetBackground(shown == ValidationShown::Running  ? RunningBlue
                                            : shown == ValidationShown::Passed ? PassedGreen
                                                                               : FailedRed);
    }
    void ShowRuntime(const std::string& runtime) override {
        form_.RuntimeEdit->setText(QString::fromStdString(runtime));
    }
    void ShowNotice(const std::string& notice) override { form_.Progress->SetNotice(QString::fromStdString(notice)); }
    void SetText(SpreadEdit edit, const std::string& text) override { form_.SetText(edit, text); }
    void SetMaxSpreadColour(SpreadColour colour) override { form_.SetMaxSpreadColour(colour); }
    void Repaint() override {}

private:
    TMainForm& form_;
    std::map<std::string, RadioGroup*> groups_;
};

// ---- Runs ----

void TMainForm::StartRun(QPushButton* button, const QString& idleCaption, RunWork work, AfterRun after) {
    if (runActive_) {
        // The second click of a double-click on the run button lands on
        // "Cancel": it is no cancel.
        if (button != nullptr && button == runButton_ &&
            runStarted_.elapsed() >= QGuiApplication::styleHints()->mouseDoubleClickInterval()) {
            CancelRun();
        }
        return;  // a disabled control cannot click; code that clicks is ignored
    }
    // The last run posted its end before its thread was quite done.
    runThread_->WaitUntilIdle();

    RunSettings settings;
    settings.ValidationFileName = ValidationFileName;
    settings.BenchmarkFileName = BenchmarkFileName;
    settings.RaisePriority = raisePriority_;
    settings.AtCandidateBoundary = [thread = runThread_.get()] { thread->Repin(); };
    const int pause = pauseOverride_ ? *pauseOverride_ : -1;
    const bool offscreen = QGuiApplication::platformName() == QLatin1String("offscreen");
    settings.EffectivePause = [pause, offscreen](int milliseconds) {
        return pause >= 0 ? pause : offscreen ? 0 : milliseconds;
    };
    settings.Batch = batchRun_;
    if (batchRun_) settings.Interrupted = &InterruptRequested();
    settings.ProgramName = QCoreApplication::applicationName().toStdString();
    runHost_ = std::make_unique<ThreadedHost>(*display_, [this](std::function<void()> change) {
        QMetaObject::invokeMethod(this, std::move(change), Qt::QueuedConnection);
    });
    runs_ = std::make_unique<Runs>(*runHost_, std::move(settings));

    runActive_ = true;
    cancelling_ = false;
    runStarted_.start();
    linesBeforeRun_ = ReportRichEdit->Lines();
    runButton_ = button;
    runButtonIdle_ = button != nullptr ? button->text() : idleCaption;  // with its mnemonic
    afterRun_ = std::move(after);
    // The window stays usable during a run: the pointer says work goes on
    // in the background, not that the window hangs.
    QGuiApplication::setOverrideCursor(Qt::BusyCursor);
    LockControlsForRun(true);
    if (button != nullptr) button->setText(QString::fromLatin1(CancelCaptionText));
    KeepInView(button);
    ShowPanelCancel();

    Runs* runs = runs_.get();
    runThread_->Start([this, runs, work = std::move(work)] {
        bool failed = false;
        QString failure;
        RunEnd end = RunEnd::Completed;
        try {
            end = work(*runs);
        } catch (const std::exception& error) {
            failed = true;
            failure = QString::fromUtf8(error.what());
        } catch (...) {
            failed = true;
            failure = QStringLiteral("Unknown exception");
        }
        QMetaObject::invokeMethod(
            this, [this, failed, failure, end] { FinishRun(failed, failure, end); }, Qt::QueuedConnection);
    });
}

void TMainForm::FinishRun(bool failed, const QString& failure, RunEnd end) {
    if (!runs_->ResultFileLines().empty()) ResultFileLines = runs_->ResultFileLines();
    runs_.reset();
    runHost_.reset();
    LockControlsForRun(false);
    QPushButton* started = runButton_;
    if (started != nullptr) started->setText(runButtonIdle_);
    runButton_ = nullptr;
    runActive_ = false;
    cancelling_ = false;
    ShowPanelCancel();
    if (end == RunEnd::Cancelled && !failed && !closeAfterRun_) Progress->SetNotice(CancelledNotice(), false);
    linesBeforeRun_.clear();
    // The keyboard goes on where it started the run, unless the user has
    // gone to another window meanwhile.
    const QWidget* focused = QApplication::focusWidget();
    if (started != nullptr && (focused == nullptr || focused == this || isAncestorOf(focused))) {
        started->setFocus(Qt::TabFocusReason);
    }
    QGuiApplication::restoreOverrideCursor();
    AfterRun after = std::move(afterRun_);
    afterRun_ = nullptr;
    lastHandlerFailed_ = failed;
    if (failed) ReportFailure(failure);
    if (closeAfterRun_) {
        closeAfterRun_ = false;
        close();
    } else if (after) {
        after(failed, end);
    }
    emit RunFinished();
}

void TMainForm::CancelRun() {
    if (!runActive_ || cancelling_) return;
    runs_->RequestCancel();
    cancelling_ = true;
    // The run stops at its next candidate boundary, which can be a second
    // away: the button says at once that the cancel was taken.
    if (runButton_ != nullptr) {
        runButton_->setText(QString::fromUtf8(CancellingCaptionText));
        runButton_->setEnabled(false);
    }
    ShowPanelCancel();
}

QString TMainForm::CancelledNotice() const {
    return QString::fromStdString(ostravine::CancelledNotice(linesBeforeRun_, ReportRichEdit->Lines()));
}

// Whatever starts a run or changes what a run reads: a click on it now
// would wait for the run, or race with it. The run button stays as it is,
// so that it keeps the focus: Return and Space then cancel.
void TMainForm::LockControlsForRun(bool locked) {
    std::vector<QWidget*> controls{ValidateExtendedButton,
                                   ValidateDoubleButton,
                                   ValidateSingleButton,
                                   BenchmarkExtendedButton,
                                   BenchmarkDoubleButton,
                                   BenchmarkSingleButton,
                                   ValidateAllButton,
                                   BenchmarkAllButton,
                                   BenchTestButton,
                                   ClearButton,
                                   CleanResultsButton,
                                   PreciseViewSpeedButton,
                                   OpenCandidatesSpeedButton,
                                   ReloadCandidatesSpeedButton,
                                   Set8087PrecisionRadioGroup,
                                   SetRoundModeRadioGroup,
                                   ExtendedFunctionSelectionRadioGroup,
                                   DoubleFunctionSelectionRadioGroup,
                                   SingleFunctionSelectionRadioGroup};
    if (PreciseViewWindow != nullptr) {
        controls.insert(controls.end(), {PreciseViewWindow->RefreshButton, PreciseViewWindow->ExportJsonButton,
                                         PreciseViewWindow->ExportCsvButton});
    }
    for (QWidget* control : controls) {
        if (control != runButton_) control->setEnabled(!locked);
    }
    if (runButton_ != nullptr) runButton_->setEnabled(true);
}

bool TMainForm::WaitForRunEnd(int timeoutMilliseconds) {
    QElapsedTimer waited;
    waited.start();
    while (runActive_ && waited.elapsed() < timeoutMilliseconds) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        if (runActive_) QThread::msleep(1);
    }
    return !runActive_;
}

template <class P>
void TMainForm::ValidateButtonClick() {
    const PrecisionControls<P> controls = ControlsOf<P>();
    StartRun(controls.ValidateButton, QString::fromStdString(controls.ValidateCaption),
             [](Runs& runs) { return runs.Validate<P>(); });
}

void TMainForm::ValidateExtendedButtonClick() { ValidateButtonClick<ExtendedPrecision>(); }
void TMainForm::ValidateDoubleButtonClick() { ValidateButtonClick<DoublePrecision>(); }
void TMainForm::ValidateSingleButtonClick() { ValidateButtonClick<SinglePrecision>(); }

template <class P>
void TMainForm::BenchmarkButtonClick() {
    const PrecisionControls<P> controls = ControlsOf<P>();
    StartRun(controls.BenchmarkButton, QString::fromStdString(controls.BenchmarkCaption),
             [](Runs& runs) { return runs.Benchmark<P>(); });
}

void TMainForm::BenchmarkExtendedButtonClick() { BenchmarkButtonClick<ExtendedPrecision>(); }
void TMainForm::BenchmarkDoubleButtonClick() { BenchmarkButtonClick<DoublePrecision>(); }
void TMainForm::BenchmarkSingleButtonClick() { BenchmarkButtonClick<SinglePrecision>(); }

void TMainForm::ValidateAllButtonClick() {
    StartRun(ValidateAllButton, QStringLiteral("Validate All"), [](Runs& runs) { return runs.ValidateAll(); });
}

void TMainForm::BenchmarkAllButtonClick() {
    StartRun(BenchmarkAllButton, QStringLiteral("Benchmark All"), [](Runs& runs) { return runs.BenchmarkAll(); });
}

void TMainForm::BenchTestButtonClick() {
    StartRun(BenchTestButton, QStringLiteral("Bench Test"), [](Runs& runs) { return runs.BenchTest(); });
}

void TMainForm::WMStartBatch() {
    std::vector<std::string> arguments;
    for (const QString& argument : arguments_) {
        arguments.push_back(argument.toStdString());
    }
    const BatchSwitches switches = ParseBatchSwitches(arguments);
    const ExportSwitches exports = ParseExportSwitches(arguments);
    QPushButton* run = switches.benchmark ? BenchmarkAllButton : switches.validate ? ValidateAllButton : nullptr;
    if (run != nullptr) {
        Progress->SetEchoToStandardError(StandardErrorIsTerminal());
        if (!HasDisplay() || QGuiApplication::platformName() == QLatin1String("offscreen")) {
            // Nobody could click a message box away: say it and end.
            failureSink_ = [this](const QString& message) {
                std::fprintf(stderr, "%s: %s\n", qPrintable(QCoreApplication::applicationName()), qPrintable(message));
                std::fflush(stderr);
                endProgram_(1);
            };
        }
        // An export that could not be written, or would replace what the
        // run reads or keeps, is refused before anything runs or is deleted.
        try {
            RequireExportTargets(
                exports, FilesAnExportSpares(ValidationFileName, BenchmarkFileName, ParseCandidateFiles(arguments)));
        } catch (const std::exception& error) {
            ReportFailure(QString::fromUtf8(error.what()));
            return;
        }
        // From here an interrupt stops the run as a cancel would.
        CatchInterrupts();
    }
    if (switches.clean) {
        DeleteResultFiles(ValidationFileName, BenchmarkFileName);
    }
    if (run == nullptr) {
        return;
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
    const bool benchmark = switches.benchmark;
    StartRun(
        run, switches.benchmark ? QStringLiteral("Benchmark All") : QStringLiteral("Validate All"),
        [benchmark, exports](Runs& runs) { return runs.Batch(benchmark, exports); },
        [this](bool failed, RunEnd end) {
            batchRun_ = false;
            // The program was asked to end: the finished lines are kept as
            // after a cancel, and it ends as the interrupt asked.
            if (InterruptRequested()) {
                if (failed) EndAsInterrupted();
                EndInterruptedRun(QCoreApplication::applicationName().toStdString(), end, ReportRichEdit->Lines());
            }
            // A failure has been shown; a cancel asked for the window: it
            // stays open and idle either way.
            if (failed || end == RunEnd::Cancelled) return;
            setEnabled(false);  // nothing more is handled on the way out
            endProgram_(0);
        });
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
    // Where the result files are; the program's own folder is, once
    // installed, one the user cannot write.
    SaveDialog->setDirectory(QDir::currentPath());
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
    printer->setDocName(QString::fromUtf8(ReportDocumentName));
    if (!askPrinter_(*printer)) return;
    PrintReport(ReportRichEdit->Lines(), *printer);
    if (printer->outputFormat() == QPrinter::PdfFormat) {
        Progress->SetNotice(QStringLiteral("Printed the report to %1.").arg(printer->outputFileName()), false);
    }
}

// ---- Candidate files and the About box ----

void TMainForm::OpenCandidatesSpeedButtonClick() {
    const QStringList chosen = chooseCandidateFiles_();
    if (chosen.isEmpty()) return;
    QStringList files = candidateFiles_;
    for (const QString& file : chosen) {
        const QString path = QFileInfo(file).absoluteFilePath();
        if (!files.contains(path)) files << path;
    }
    LoadCandidates(files);
}

void TMainForm::ReloadCandidatesSpeedButtonClick() {
    if (candidateFiles_.isEmpty()) {
        Progress->SetNotice(QStringLiteral("No candidate file has been loaded yet: open one with Ctrl+O."), false);
        return;
    }
    LoadCandidates(candidateFiles_);
}

void TMainForm::LoadCandidates(const QStringList& files) {
    if (runActive_) return;  // a run reads the lists
    // Each group keeps its selected candidate where the new lists still have it.
    std::map<std::string, QString> selected;
    ForEachPrecision([this, &selected]<class P>(std::type_identity<P>) {
        selected[P::Word] = ControlsOf<P>().Group->SelectedText();
    });
    std::vector<std::string> paths;
    for (const QString& file : files) paths.push_back(file.toStdString());
    const std::vector<CandidateFileOutcome> outcomes = ReloadCandidateFiles(paths);
    ForEachPrecision([this, &selected]<class P>(std::type_identity<P>) {
        const QStringList items = CandidateItemsOf<P>();
        RadioGroup* group = ControlsOf<P>().Group;
        group->SetItems(items, std::max(0, static_cast<int>(items.indexOf(selected[P::Word]))));
        SelectCandidate<P>();
    });
    NoteCandidatesLoaded(files, CandidateFilesNotice(outcomes), AnyRefused(outcomes));
}

void TMainForm::NoteCandidatesLoaded(const QStringList& files, const QString& notice, bool refused) {
    candidateFiles_ = files;
    Progress->SetNotice(notice, refused);
    if (settings_) {
        settings_->setValue(QLatin1String(CandidateFilesKey), candidateFiles_);
        settings_->sync();
    }
}

void TMainForm::AboutSpeedButtonClick() {
    if (AboutBox == nullptr) {
        const QString programFolder = QFileInfo(QString::fromStdString(ProgramFilePath())).absolutePath();
        AboutBox = new QMessageBox(
            QMessageBox::Information, QStringLiteral("About %1").arg(QString::fromLatin1(ProductName)),
            AboutText(windowTitle(), QString::fromStdString(ProgramVersion()), ReadmeLocation(programFolder)),
            QMessageBox::Close, this);
        AboutBox->setObjectName(QStringLiteral("AboutBox"));
        AboutBox->setTextFormat(Qt::PlainText);
        // To copy the README's path from.
        AboutBox->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        AboutBox->setAttribute(Qt::WA_DeleteOnClose);
        AboutBox->setWindowModality(Qt::NonModal);
        connect(AboutBox, &QObject::destroyed, this, [this] { AboutBox = nullptr; });
    }
    AboutBox->show();
    AboutBox->raise();
    AboutBox->activateWindow();
}

void TMainForm::PreciseViewSpeedButtonClick() { ShowPreciseView(ShortRunsWanted); }

void TMainForm::ShowPreciseView(int shortRunsWanted) {
    StartRun(
        nullptr, QString(), [shortRunsWanted](Runs& runs) { return runs.CollectShortRuns(shortRunsWanted); },
        [this](bool failed, RunEnd end) {
            if (failed || end == RunEnd::Cancelled) return;
            const bool fresh = PreciseViewWindow == nullptr;
            if (fresh) {
                PreciseViewWindow = new PreciseView(this);
                connect(PreciseViewWindow->RefreshButton, &QPushButton::clicked, this, [this] {
                    RunHandler([this] { ShowPreciseView(MostShortRuns(Timings()) + ShortRunsWanted); });
                });
                connect(PreciseViewWindow->ExportJsonButton, &QPushButton::clicked, this,
                        [this] { RunHandler([this] { ExportTimingsAs(true); }); });
                connect(PreciseViewWindow->ExportCsvButton, &QPushButton::clicked, this,
                        [this] { RunHandler([this] { ExportTimingsAs(false); }); });
            }
            PreciseViewWindow->Fill(ComputePreciseReport(Timings()));
            // On the screen that shows this window, fitted to it, beside
            // the report where there is room; later the user's place stays.
            if (fresh) {
                PreciseViewWindow->winId();  // its native window, to put on the screen
                PreciseViewWindow->PlaceBeside(frameGeometry(), screen());
            }
            PreciseViewWindow->show();
            PreciseViewWindow->raise();
            PreciseViewWindow->activateWindow();
        });
}

void TMainForm::ExportTimingsAs(bool json) {
    const QString chosen =
        chooseExportFile_(json ? QStringLiteral("JSON files (*.json)") : QStringLiteral("CSV files (*.csv)"),
                          json ? QStringLiteral("timings.json") : QStringLiteral("timings.csv"));
    if (chosen.isEmpty()) return;
    WriteTimingFiles(Timings(), json ? chosen.toStdString() : std::string(),
                     json ? std::string() : chosen.toStdString());
}

// ---- The results table ----

void TMainForm::ClearButtonClick() {
    ReportRichEdit->Clear();
    Progress->SetNotice(QString());  // it spoke of the lines just cleared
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
    InfoEdit* shown = EditOf(edit);
    shown->setText(QString::fromStdString(text));
    // The same text again emits no change, yet puts the cursor at its end,
    // which scrolls a long name to its end: the spreads often set the name
    // that already stands there.
    shown->setCursorPosition(0);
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
