// A working session at the window on a real X desktop (Xvfb and openbox),
// typed and clicked with xdotool as a person does: the report follows its
// new lines, a run stays in view with its Cancel, progress and notice, a
// larger window gives its room to the report, a failure reason can be read
// and copied, the precise view holds a hundred candidates, the report
// prints through the print dialog to a PDF file, candidate files open and
// reload from the window, and the smaller helps (tooltips, mnemonics,
// remembered place, About box). Run again at a scale factor of 2 on a
// 1920 x 1080 screen. The widgets are read in the process; only the input
// comes from outside.
#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <set>

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QBarCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QTableView>
#include <QTableWidget>
#include <QTextBlock>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QValueAxis>
#include <QWindow>

#include "FormInFolder.h"
#include "HundredFigures.h"
#include "XvfbDesktop.h"
#include "kernels/CandidateFiles.h"
#include "kernels/Precision.h"
#include "sysinfo/SystemInfo.h"
#include "workbench/AboutText.h"
#include "workbench/FormControls.h"
#include "workbench/InfoEdit.h"
#include "workbench/MainForm.h"
#include "workbench/PreciseView.h"
#include "workbench/RadioGroup.h"
#include "workbench/ReportOutput.h"
#include "workbench/ReportPane.h"
#include "workbench/RunProgress.h"

using namespace ostravine;
using hundredfigures::HundredCandidates;

namespace {

QString Number(double value) { return QString::number(static_cast<int>(std::lround(value))); }

// A candidate file of one Double routine per name, as a user writes one.
QByteArray CandidateSource(const QStringList& names) {
    QByteArray text = "#include <ostravine/Candidate.h>\n    .intel_syntax noprefix\n";
    for (const QString& name : names) {
        const QByteArray routine = name.toLatin1() + "_Double";
        text += "KERNEL_ENTRY(" + routine + ")\n";
        text += "    fld QWORD PTR [ARG_X]; fsub QWORD PTR [ARG_Y]; fstp QWORD PTR [ARG_Z]\n";
        text += "    fld QWORD PTR [ARG_X + COMPLEX_DOUBLE_IM]; fsub QWORD PTR [ARG_Y + COMPLEX_DOUBLE_IM]\n";
        text += "    fstp QWORD PTR [ARG_Z + COMPLEX_DOUBLE_IM]; ret\n";
        text += "KERNEL_END(" + routine + ")\n";
    }
    return text;
}

}  // namespace

class WindowSessionTest : public QObject, public FormInFolder {
    Q_OBJECT

public:
    explicit WindowSessionTest(const XvfbDesktop& desktop) : desktop_(desktop) {}

private:
    const XvfbDesktop& desktop_;

    static QString Id(QWidget* window) { return QString::number(window->winId()); }

    // Device pixels, which xdotool works in, of a point of a widget.
    static QPoint Native(QWidget* widget, QPoint local) {
        const QPoint global = widget->mapToGlobal(local);
        const double ratio = widget->devicePixelRatioF();
        return {static_cast<int>(std::lround(global.x() * ratio)), static_cast<int>(std::lround(global.y() * ratio))};
    }

    static void Activate(QWidget* window) {
        for (int i = 0; i < 20 && !window->isActiveWindow(); ++i) {
            XvfbDesktop::Xdotool({"windowactivate", "--sync", Id(window)});
            QTest::qWait(50);
        }
    }

    static void Key(const QString& keys) {
        XvfbDesktop::Xdotool({"key", "--clearmodifiers", keys});
        QTest::qWait(100);
    }

    static void MoveTo(QWidget* widget, QPoint local) {
        const QPoint at = Native(widget, local);
        XvfbDesktop::Xdotool({"mousemove", "--sync", QString::number(at.x()), QString::number(at.y())});
        QTest::qWait(50);
    }

    static void Click(QWidget* widget, std::optional<QPoint> local = std::nullopt) {
        MoveTo(widget, local.value_or(widget->rect().center()));
        XvfbDesktop::Xdotool({"click", "1"});
        QTest::qWait(150);
    }

    // Button 4 turns the wheel up, 5 down, 6 and 7 to the sides.
    static void Wheel(QWidget* widget, QPoint local, int button, int times) {
        MoveTo(widget, local);
        XvfbDesktop::Xdotool({"click", "--repeat", QString::number(times), "--delay", "20", QString::number(button)});
        QTest::qWait(150);
    }

    // Whole on the screen and inside the window, and shown.
    static bool OnScreen(QWidget* widget) {
        const QRect shown(widget->mapToGlobal(QPoint(0, 0)), widget->size());
        QWidget* window = widget->window();
        return widget->isVisible() && window->screen()->geometry().contains(shown) &&
               window->geometry().contains(shown);
    }

    // Whole in the part of the layout that the window shows.
    bool InView(QWidget* control) const {
        const QWidget* view = form->ClientScroll->viewport();
        return view->rect().contains(QRect(control->mapTo(view, QPoint(0, 0)), control->size())) && OnScreen(control);
    }

    // Answers the next modal dialog of type T once it is open.
    template <class T>
    void WhenOpen(std::function<void(T*)> answer) {
        auto* timer = new QTimer(this);
        timer->setInterval(100);
        connect(timer, &QTimer::timeout, this, [timer, answer] {
            if (auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget()); dialog && dialog->isVisible()) {
                timer->stop();
                timer->deleteLater();
                answer(dialog);
            }
        });
        timer->start();
    }

    // xdotool, not waited for: a modal dialog's own loop handles the input.
    void XdotoolLater(const QStringList& arguments) {
        auto* tool = new QProcess(this);
        connect(tool, &QProcess::finished, tool, &QObject::deleteLater);
        tool->start(QStringLiteral("xdotool"), arguments);
    }

    // The room beyond the layout, given to the report pane; the other
    // controls move along or keep their places.
    void ExpectRoomGiven(int* given) {
        const QSize view = form->ClientScroll->viewport()->size();
        const int dx = std::max(0, view.width() - ClientWidth);
        const int dy = std::max(0, view.height() + PanelHeight - ClientHeight);
        QCOMPARE(form->ReportRichEdit->geometry(), QRect(336, 56, 377 + dx, 441 + dy));
        QCOMPARE(form->Bench1Edit->pos(), QPoint(728 + dx, 72));
        QCOMPARE(form->BenchmarkAllButton->pos(), QPoint(592, 520 + dy));
        QCOMPARE(form->BitBtn1->pos(), QPoint(768 + dx, 536 + dy));
        QCOMPARE(form->SingleFunctionSelectionRadioGroup->geometry(), QRect(160, 360, 169, 137));
        QCOMPARE(form->Panel1->width(), form->width());
        *given = dx;
    }

    bool Ready() {
        if (!desktop_.Missing().isEmpty()) return false;
        form = NewForm();
        form->SetPauseOverride(0);
        form->show();
        if (!QTest::qWaitForWindowExposed(form.get())) return false;
        Activate(form.get());
        QTest::qWait(400);  // the window manager's placement, and the scroll to the focus
        return form->isActiveWindow();
    }

private slots:
    void initTestCase() { StartProgram(); }
    void init() {
        Enter();
        if (!desktop_.Missing().isEmpty()) QSKIP(qPrintable("no desktop to drive: " + desktop_.Missing()));
        QVERIFY2(Ready(), "the window did not become active on the virtual display");
    }
    void cleanup() {
        Leave();
        RemoveLoadedCandidates();
        SetPrecisionControl(3);
        SetRoundingControl(0);
    }

    void TheReportFollowsNewLinesUnlessScrolledUpToRead() {
        ReportPane* pane = form->ReportRichEdit;
        QScrollBar* bar = pane->verticalScrollBar();
        const auto lastLineShown = [pane, bar] {
            QTextDocument* document = pane->document();
            const QRectF box = document->documentLayout()->blockBoundingRect(document->lastBlock());
            return box.top() >= bar->value() && box.bottom() <= bar->value() + pane->viewport()->height() + 1;
        };
        for (int i = 0; i < 120; ++i) pane->Add("RegtSubQMVPas1\tDouble\t0\t30\t30\t" + std::to_string(60 + i));
        QTest::qWait(50);
        QVERIFY(bar->maximum() > 0);
        QCOMPARE(bar->value(), bar->maximum());
        QVERIFY(lastLineShown());

        // The user turns the wheel up to read: new lines leave them there.
        Wheel(pane->viewport(), pane->viewport()->rect().center(), 4, 5);
        QTRY_VERIFY(bar->value() < bar->maximum());
        const int reading = bar->value();
        for (int i = 0; i < 20; ++i) pane->Add("RegtSubQMVPas1\tSingle\t0\t30\t30\t" + std::to_string(i));
        QTest::qWait(50);
        QCOMPARE(bar->value(), reading);
        QVERIFY(!lastLineShown());

        // Back at the end, the pane follows again.
        Wheel(pane->viewport(), pane->viewport()->rect().center(), 5, 60);
        QTRY_COMPARE(bar->value(), bar->maximum());
        pane->Add("RegtSubQMVPas1\tExtended\t0\t30\t30\t61");
        QCOMPARE(bar->value(), bar->maximum());
        QVERIFY(lastLineShown());
    }

    // Started from the keyboard, where the focus is at start; cancelled from
    // the panel's Cancel where the run's button is scrolled away, else with
    // Escape.
    void ARunKeepsItsCancelProgressAndNoticeInView() {
        QCOMPARE(QApplication::focusWidget(), form->BenchmarkAllButton);
        QTRY_VERIFY(InView(form->BenchmarkAllButton));
        Key(QStringLiteral("Return"));
        QTRY_VERIFY(form->RunActive());
        QTRY_VERIFY(form->Progress->Bar()->isVisible());
        QVERIFY(OnScreen(form->Progress->Bar()));
        QVERIFY(OnScreen(form->Progress->Text()));
        QCOMPARE(form->BenchmarkAllButton->text(), QStringLiteral("Cancel"));
        QVERIFY(InView(form->BenchmarkAllButton));
        QPushButton* panelCancel = form->Progress->CancelButton();
        QVERIFY(!panelCancel->isVisible());

        QScrollBar* vertical = form->ClientScroll->verticalScrollBar();
        if (vertical->maximum() > 0) {
            // The user scrolls up to the groups: the run's button leaves the view.
            QWidget* view = form->ClientScroll->viewport();
            Wheel(view, QPoint(3, view->height() / 2), 4, 30);
            QTRY_COMPARE(vertical->value(), 0);
            QVERIFY(!InView(form->BenchmarkAllButton));
            QTRY_VERIFY(panelCancel->isVisible());
            QVERIFY(OnScreen(panelCancel));
            QVERIFY(OnScreen(form->Progress->Bar()));
            Click(panelCancel);
        } else {
            Key(QStringLiteral("Escape"));
        }
        QTRY_VERIFY_WITH_TIMEOUT(!form->RunActive(), 120000);
        QVERIFY2(form->Progress->Notice().startsWith(QStringLiteral("Cancelled")),
                 qPrintable(form->Progress->Notice()));
        QVERIFY(OnScreen(form->Progress->Text()));
        QVERIFY(!form->Progress->Text()->text().isEmpty());
        QVERIFY(!panelCancel->isVisible());
    }

    void ALargerWindowGivesItsRoomToTheReportPane() {
        // Resized by the window manager, as by a drag of its corner.
        const QRect screen = form->screen()->availableGeometry();
        const int width = std::min(screen.width() - 20, ClientWidth + 140);
        const int height = std::min(screen.height() - 60, ClientHeight + 116);
        const double ratio = form->devicePixelRatioF();
        XvfbDesktop::Xdotool({"windowsize", Id(form.get()), Number(width * ratio), Number(height * ratio)});
        QTRY_COMPARE(form->size(), QSize(width, height));
        QTest::qWait(50);
        int grown = 0;
        ExpectRoomGiven(&grown);
        QVERIFY(grown > 0);

        form->showMaximized();
        QTRY_VERIFY(form->isMaximized());
        QTRY_VERIFY(form->width() >= screen.width() - 10);
        QTest::qWait(100);
        int maximised = 0;
        ExpectRoomGiven(&maximised);
        QVERIFY(maximised >= grown);
        // What the window manager gave, as xdotool reads it.
        const QString geometry = XvfbDesktop::Xdotool({"getwindowgeometry", Id(form.get())});
        QVERIFY2(geometry.contains(QStringLiteral("Geometry: %1x").arg(Number(form->width() * ratio))),
                 qPrintable(geometry));

        form->showNormal();
        QTRY_VERIFY(!form->isMaximized());
        // On a slow machine the window manager may restore the maximised
        // size after a resize asked meanwhile: ask again until it holds.
        const QSize normal(ClientWidth, ClientHeight);
        const bool fits = screen.height() > ClientHeight + 40;
        for (int attempt = 0; attempt < (fits ? 5 : 1); ++attempt) {
            XvfbDesktop::Xdotool(
                {"windowsize", Id(form.get()), Number(ClientWidth * ratio), Number(ClientHeight * ratio)});
            QElapsedTimer waited;
            waited.start();
            while (waited.elapsed() < 2000 && form->size() != normal) QTest::qWait(20);
            if (form->size() == normal) break;
        }
        if (fits) {
            QTRY_COMPARE(form->size(), normal);
            QTRY_COMPARE(form->ReportRichEdit->geometry(), ReportPaneRect);
        }
    }

    void AFailedLinesReasonCanBeReadSelectedAndCopied() {
        const std::string first = "Re and Im exchanged: Z.Re was 1, where 3 was expected";
        const std::string second = "x87 zero divide in MySub_Single at offset 4";
        ReportPane* pane = form->ReportRichEdit;
        pane->Add("RegtSubQMVPas1\tDouble\t0\tPassed");
        pane->Add("MySubA\tDouble\t4\tFailed", first);
        pane->Add("RegtSubQMVPas1\tSingle\t0\tPassed");
        pane->Add("MySubB\tSingle\t8\tFailed", second);
        QTest::qWait(50);

        // Scrolled up to the pane where the layout is taller than the window;
        // a click on the failed line.
        QWidget* view = form->ClientScroll->viewport();
        Wheel(view, QPoint(3, view->height() / 2), 4, 30);
        QTRY_COMPARE(form->ClientScroll->verticalScrollBar()->value(), 0);
        const QTextBlock line = pane->document()->findBlockByNumber(1);
        const QRectF box = pane->document()->documentLayout()->blockBoundingRect(line);
        Click(pane->viewport(), QPoint(30, static_cast<int>(box.center().y()) - pane->verticalScrollBar()->value()));
        QTRY_COMPARE(pane->SelectedLine(), 1);
        QCOMPARE(form->FailureReasonEdit->text(), QString::fromStdString(first));
        QTRY_VERIFY(OnScreen(form->FailureReasonEdit));  // scrolled into view once the button is up

        // The keyboard reaches the reason box with Tab, and goes through the
        // failed lines with Down and Up.
        for (int i = 0; i < 40 && QApplication::focusWidget() != form->FailureReasonEdit; ++i) {
            Key(QStringLiteral("Tab"));
        }
        QCOMPARE(QApplication::focusWidget(), form->FailureReasonEdit);
        QVERIFY(InView(form->FailureReasonEdit));
        Key(QStringLiteral("Down"));
        QTRY_COMPARE(pane->SelectedLine(), 3);
        QCOMPARE(form->FailureReasonEdit->text(), QString::fromStdString(second));
        Key(QStringLiteral("Up"));
        QTRY_COMPARE(pane->SelectedLine(), 1);
        Key(QStringLiteral("ctrl+a"));
        QTRY_COMPARE(form->FailureReasonEdit->selectedText(), QString::fromStdString(first));
        Key(QStringLiteral("ctrl+c"));
        QTRY_COMPARE(QGuiApplication::clipboard()->text(), QString::fromStdString(first));
        // A line without a reason shows none; Clear leaves nothing selected.
        pane->SelectLine(0);
        QCOMPARE(form->FailureReasonEdit->text(), QString());
        pane->SelectLine(3);
        Key(QStringLiteral("alt+l"));
        QTRY_COMPARE(pane->Count(), 0);
        QCOMPARE(pane->SelectedLine(), -1);
        QCOMPARE(form->FailureReasonEdit->text(), QString());
    }

    void ThePreciseViewServesAHundredCandidates() {
        PreciseView view;
        const PreciseReport report = HundredCandidates();
        view.Fill(report);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        Activate(&view);
        QTRY_VERIFY(view.isActiveWindow());
        QTableWidget* table = view.Table;
        QCOMPARE(table->rowCount(), static_cast<int>(report.Figures.size()));

        // Sorted by a click on a title, by number; again, the other way.
        QHeaderView* titles = table->horizontalHeader();
        const auto clickTitle = [&](int column) {
            Click(titles->viewport(), QPoint(titles->sectionViewportPosition(column) + titles->sectionSize(column) / 2,
                                             titles->height() / 2));
        };
        const auto columnValues = [table](int column) {
            std::vector<double> values;
            for (int row = 0; row < table->rowCount(); ++row) {
                if (table->isRowHidden(row)) continue;
                bool number = false;
                const double value = table->item(row, column)
                                         ->text()
                                         .section(QLatin1Char(' '), 0, 0)
                                         .replace(',', '.')
                                         .toDouble(&number);
                if (number) values.push_back(value);
            }
            return values;
        };
        clickTitle(3);
        QTRY_COMPARE(view.SortColumn(), 3);
        std::vector<double> throughput = columnValues(3);
        QCOMPARE(throughput.size(), report.Figures.size());
        QVERIFY(std::is_sorted(throughput.begin(), throughput.end()));
        clickTitle(3);
        QTRY_VERIFY(table->item(0, 3)->text().startsWith(QStringLiteral("27")));
        throughput = columnValues(3);
        QVERIFY(std::is_sorted(throughput.rbegin(), throughput.rend()));

        // Filtered by name, typed, and by precision, chosen from the keyboard.
        Click(view.NameFilter);
        XvfbDesktop::Xdotool({"type", "--delay", "20", "mysub1"});
        QTRY_COMPARE(view.NameFilter->text(), QStringLiteral("mysub1"));
        int shown = 0;
        for (int row = 0; row < table->rowCount(); ++row) {
            if (table->isRowHidden(row)) continue;
            ++shown;
            QVERIFY(table->item(row, 2)->text().startsWith(QStringLiteral("MySub1")));
            QVERIFY(!view.NameColumns->isRowHidden(row));
        }
        QCOMPARE(shown, 2 * 10);
        Key(QStringLiteral("ctrl+a"));
        Key(QStringLiteral("BackSpace"));
        Key(QStringLiteral("alt+p"));
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(view.PrecisionFilter));
        for (int i = 0; i < view.PrecisionFilter->findText(QStringLiteral("Single")); ++i) Key(QStringLiteral("Down"));
        QTRY_COMPARE(view.PrecisionFilter->currentText(), QStringLiteral("Single"));
        shown = 0;
        for (int row = 0; row < table->rowCount(); ++row) {
            if (table->isRowHidden(row)) continue;
            ++shown;
            QCOMPARE(table->item(row, 0)->text(), QStringLiteral("Single"));
        }
        QCOMPARE(shown, 8);
        QVERIFY(view.RowCount->text().startsWith(QStringLiteral("8 of ")));
        view.PrecisionFilter->setCurrentIndex(0);

        // Scrolled sideways by the wheel, the names stay; the column at the
        // left edge starts there and every figure fits its column, so no sign
        // is cut off. No figure reads "-0.00".
        QScrollBar* sideways = table->horizontalScrollBar();
        QTableView* names = view.NameColumns;
        const QPoint namesAt = names->mapTo(&view, QPoint(0, 0));
        QVERIFY(sideways->maximum() > 0);
        Wheel(table->viewport(), table->viewport()->rect().center(), 7, 3);
        QTRY_VERIFY(sideways->value() > 0);
        QCOMPARE(names->mapTo(&view, QPoint(0, 0)), namesAt);
        QVERIFY(names->isVisible());
        QVERIFY(names->columnViewportPosition(2) >= 0);
        for (int position = 0; position <= sideways->maximum(); ++position) {
            sideways->setValue(position);
            for (int column = PreciseView::FrozenColumns; column < PreciseView::ColumnTitles.size(); ++column) {
                const int left = table->columnViewportPosition(column);
                const int right = left + table->columnWidth(column);
                QVERIFY2(right <= 0 || left >= 0, qPrintable(QStringLiteral("column %1 at %2").arg(column).arg(left)));
            }
        }
        const QFontMetrics metrics(table->font());
        for (int row = 0; row < table->rowCount(); ++row) {
            for (int column = 0; column < PreciseView::ColumnTitles.size(); ++column) {
                const QString text = table->item(row, column)->text();
                QVERIFY2(!text.contains(QStringLiteral("-0.00")), qPrintable(text));
                QVERIFY2(metrics.horizontalAdvance(text) + 6 <= table->columnWidth(column) ||
                             (column < PreciseView::FrozenColumns &&
                              metrics.horizontalAdvance(text) + 6 <= names->columnWidth(column)),
                         qPrintable(text));
            }
        }
        const QString reference = QStringLiteral("0.00 [-0.10; 0.10]");
        bool hair = false;
        for (int row = 0; row < table->rowCount(); ++row) {
            if (table->item(row, 2)->text() == QLatin1String("MySub11")) {
                hair = true;
                QVERIFY2(table->item(row, 6)->text().startsWith(QLocale::system().toString(0.0, 'f', 2) + ' '),
                         qPrintable(table->item(row, 6)->text()));
            }
        }
        QVERIFY(hair);

        // The Double chart names the fastest dozen, its axis starting at the floor.
        QChart* chart = view.Charts[PrecisionIndex<DoublePrecision>]->chart();
        // As many as the chart's height shows, each name on a row of its own.
        auto* categories = static_cast<QBarCategoryAxis*>(chart->axes(Qt::Vertical).front());
        const int rows = categories->count();
        QVERIFY(rows >= 3 && rows <= PreciseView::ChartedCandidates);
        QVERIFY2(chart->title().contains(QStringLiteral("the fastest %1 of 100").arg(rows)),
                 qPrintable(chart->title()));
        QVERIFY(categories->categories().contains(QStringLiteral("MySub00")));
        QVERIFY2(chart->plotArea().height() / rows >= QFontMetrics(categories->labelsFont()).height(),
                 qPrintable(QStringLiteral("%1 rows in %2 pixels").arg(rows).arg(chart->plotArea().height())));
        auto* cycles = static_cast<QValueAxis*>(chart->axes(Qt::Horizontal).front());
        QCOMPARE(cycles->min(), 2.5);
        QVERIFY2(chart->title().contains(QStringLiteral("from the floor at 2.50")), qPrintable(chart->title()));

        // Escape closes it, and Ctrl+W.
        Key(QStringLiteral("Escape"));
        QTRY_VERIFY(!view.isVisible());
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        Activate(&view);
        QTRY_VERIFY(view.isActiveWindow());
        Key(QStringLiteral("ctrl+w"));
        QTRY_VERIFY(!view.isVisible());
    }

    // On this machine no printer is installed: the dialog offers a PDF file.
    void PrintOffersTheDialogAndPrintsToAPdfFile() {
        if (DefaultPrinterAvailable())
            QSKIP("a printer is installed here: the dialog would print on it, not to a file");
        form = std::make_unique<TMainForm>();  // with its own print dialog
        form->SetFailureSink([this](const QString& message) { failures << message; });
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        Activate(form.get());
        for (int i = 0; i < 80; ++i)
            form->ReportRichEdit->Add("RegtSubQMVPas1\tDouble\t0\t30\t30\t" + std::to_string(i));
        QString file;
        bool asked = false;
        WhenOpen<QPrintDialog>([&](QPrintDialog* dialog) {
            asked = true;
            if (dialog->printer()->outputFormat() == QPrinter::PdfFormat) file = dialog->printer()->outputFileName();
            XdotoolLater({"windowactivate", "--sync", Id(dialog), "key", "Return"});
        });
        Key(QStringLiteral("ctrl+p"));
        QTRY_VERIFY_WITH_TIMEOUT(asked, 20000);
        QVERIFY2(!file.isEmpty(), "the dialog offered no PDF file");
        QCOMPARE(QFileInfo(file).absolutePath(), QDir::current().absolutePath());
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(file).size() > 0, 20000);
        QFile pdf(file);
        QVERIFY(pdf.open(QIODevice::ReadOnly));
        QVERIFY(pdf.readAll().startsWith("%PDF"));
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join('\n')));
        QVERIFY(form->Progress->Notice().contains(QFileInfo(file).fileName()));
    }

    void CandidateFilesOpenAndReloadFromTheWindow() {
        const QString source = Path(QStringLiteral("Mine.S"));
        const auto write = [&source](const QByteArray& text) {
            QFile file(source);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(text);
        };
        write(CandidateSource({QStringLiteral("MineA")}));
        RadioGroup* group = form->DoubleFunctionSelectionRadioGroup;
        const int shipped = static_cast<int>(DoublePrecision::ShippedCandidates.size());
        QCOMPARE(group->Count(), shipped);

        // Chosen in the file dialog, its path typed.
        WhenOpen<QFileDialog>([&](QFileDialog* dialog) {
            XdotoolLater({"windowactivate", "--sync", Id(dialog), "type", "--delay", "10", source});
            QTimer::singleShot(2000, dialog, [this, dialog] {
                XdotoolLater({"windowactivate", "--sync", Id(dialog), "key", "Return"});
            });
        });
        Click(form->OpenCandidatesSpeedButton);
        QTRY_VERIFY_WITH_TIMEOUT(group->Count() == shipped + 1, 30000);
        QCOMPARE(group->ItemText(shipped), QStringLiteral("MineA"));
        QCOMPARE(form->Progress->Notice(), QStringLiteral("Loaded 1 candidate from Mine.S."));
        QCOMPARE(form->CandidateFiles(), QStringList{QFileInfo(source).absoluteFilePath()});
        Click(group->Button(shipped), QPoint(8, group->Button(shipped)->height() / 2));  // on its circle
        QTRY_COMPARE(group->ItemIndex(), shipped);
        QVERIFY(DoubleFunction == DoublePrecision::Candidates[static_cast<std::size_t>(shipped)].Routine);

        // Changed, it is read again with F5; the selection stays on its name.
        write(CandidateSource({QStringLiteral("MineB"), QStringLiteral("MineA")}));
        Activate(form.get());
        Key(QStringLiteral("F5"));
        QTRY_VERIFY_WITH_TIMEOUT(group->Count() == shipped + 2, 30000);
        QCOMPARE(form->Progress->Notice(), QStringLiteral("Loaded 2 candidates from Mine.S."));
        QCOMPARE(group->SelectedText(), QStringLiteral("MineA"));
        QVERIFY(DoubleFunction == DoublePrecision::Candidates[static_cast<std::size_t>(group->ItemIndex())].Routine);

        // Broken, it is refused, and the notice says why; its candidates go.
        write("KERNEL_ENTRY(MineA_Double)\n    not an instruction\n");
        Key(QStringLiteral("F5"));
        QTRY_VERIFY_WITH_TIMEOUT(group->Count() == shipped, 30000);
        QVERIFY2(form->Progress->Notice().contains(QStringLiteral("Mine.S")), qPrintable(form->Progress->Notice()));
        QVERIFY2(form->Progress->Notice().contains(QStringLiteral("does not assemble")),
                 qPrintable(form->Progress->Notice()));
        QCOMPARE(group->ItemIndex(), 0);
        QVERIFY(DoubleFunction == DoublePrecision::Candidates[0].Routine);
        QCOMPARE(form->CandidateFiles().size(), 1);  // kept, to be read again once fixed
    }

    void TheRightHandFieldsShowTheirWholeTextOnHover() {
        const QString name = QStringLiteral("RegtSubQMVIA32_1Extended_aligned_variant_two");
        form->SetText(SpreadEdit::FunctionName, name.toStdString());
        form->SetText(SpreadEdit::Bench1, "RegtSubQMVIA32_1 Extended 4711 cycles");
        QVERIFY(form->FunctionNameEdit->Elided());
        QVERIFY(form->Bench1Edit->toolTip().contains(QStringLiteral("4711")));
        // Shortened with an ellipsis, not cut.
        const QImage picture = form->FunctionNameEdit->grab().toImage();
        QVERIFY(!picture.isNull());
        MoveTo(form->FunctionNameEdit, form->FunctionNameEdit->rect().center());
        XvfbDesktop::Xdotool({"mousemove_relative", "--", "1", "0"});
        QTRY_VERIFY_WITH_TIMEOUT(QToolTip::isVisible(), 5000);
        QTRY_VERIFY(QToolTip::text().contains(name));
    }

    void EveryButtonHasItsOwnMnemonic() {
        std::set<QChar> letters;
        for (QPushButton* button : form->Client->findChildren<QPushButton*>()) {
            const QString caption = button->text();
            const qsizetype at = caption.indexOf(QLatin1Char('&'));
            QVERIFY2(at >= 0 && at + 1 < caption.size(), qPrintable(caption));
            QVERIFY2(letters.insert(caption[at + 1].toLower()).second, qPrintable(caption));
        }
        QCOMPARE(letters.size(), std::size_t{12});
        // Alt and the letter, typed: Clear, then Validate Single.
        form->ReportRichEdit->Add("RegtSubQMVPas1\tDouble\t0\t30\t30\t60");
        Key(QStringLiteral("alt+l"));
        QTRY_COMPARE(form->ReportRichEdit->Count(), 0);
        Key(QStringLiteral("alt+s"));
        QTRY_VERIFY_WITH_TIMEOUT(form->ReportRichEdit->Count() == 1, 60000);
        QTRY_VERIFY(!form->RunActive());
        QVERIFY(QString::fromStdString(form->ReportRichEdit->Line(0)).contains(QStringLiteral("Single")));
    }

    // The place, the size and the candidate files; the x87 settings start
    // as at every start.
    void TheWindowsPlaceAndSizeAndFilesAreRemembered() {
        const QString ini = Path(QStringLiteral("settings.ini"));
        form->UseSettings(std::make_unique<QSettings>(ini, QSettings::IniFormat));
        const double ratio = form->devicePixelRatioF();
        XvfbDesktop::Xdotool({"windowmove", Id(form.get()), Number(40 * ratio), Number(30 * ratio)});
        XvfbDesktop::Xdotool({"windowsize", Id(form.get()), Number(700 * ratio), Number(400 * ratio)});
        QTRY_COMPARE(form->size(), QSize(700, 400));
        QTest::qWait(200);
        const QRect placed = form->geometry();
        form->NoteCandidatesLoaded({Path(QStringLiteral("Mine.S"))}, QString(), false);
        form->SelectPrecisionItem(0);
        form->SelectRoundingItem(3);
        Activate(form.get());
        Key(QStringLiteral("alt+c"));  // the Close button
        QTRY_VERIFY(!form->isVisible());
        form.reset();

        form = NewForm();
        form->UseSettings(std::make_unique<QSettings>(ini, QSettings::IniFormat));
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        QTest::qWait(1200);  // past the checks that keep the frame on the screen
        QCOMPARE(form->size(), placed.size());
        QVERIFY2((form->geometry().topLeft() - placed.topLeft()).manhattanLength() <= 2,
                 qPrintable(QStringLiteral("%1,%2 after %3,%4 (frame at %5,%6)")
                                .arg(form->geometry().x())
                                .arg(form->geometry().y())
                                .arg(placed.x())
                                .arg(placed.y())
                                .arg(form->x())
                                .arg(form->y())));
        QCOMPARE(QSettings(ini, QSettings::IniFormat).value(QStringLiteral("Candidates/Files")).toStringList(),
                 QStringList{Path(QStringLiteral("Mine.S"))});
        QCOMPARE(form->SelectedPrecisionItem(), 2);
        QCOMPARE(form->SelectedRoundingItem(), 0);
    }

    void F1OpensTheAboutBox() {
        Key(QStringLiteral("F1"));
        QTRY_VERIFY(form->AboutBox != nullptr && form->AboutBox->isVisible());
        const QString text = form->AboutBox->text();
        QVERIFY2(text.contains(QString::fromStdString(ProgramVersion())), qPrintable(text));
        const QString readme = ReadmeLocation(QCoreApplication::applicationDirPath());
        QVERIFY2(text.contains(readme), qPrintable(text));
        QVERIFY2(QFileInfo::exists(readme), qPrintable(readme));
        QVERIFY(form->AboutBox->textInteractionFlags() & Qt::TextSelectableByMouse);
        Activate(form->AboutBox);
        Key(QStringLiteral("Escape"));
        QTRY_VERIFY(form->AboutBox == nullptr);
    }
};

// The display comes before the application, which connects to it.
int main(int argc, char** argv) {
    XvfbDesktop desktop;
    QApplication application(argc, argv);
    WindowSessionTest test(desktop);
    return QTest::qExec(&test, argc, argv);
}

#include "WindowSessionTest.moc"
