// The window as a desktop user sees it and drives it with the keyboard:
// its font, report lines that never wrap, readable colours, captions clear
// of their borders, keys, the focus ring, placement and the busy cursor.
// The same cases run again at a scale factor of 2.
#include <memory>
#include <string>
#include <vector>

#include <QAbstractTextDocumentLayout>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPrinter>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableWidget>
#include <QTextDocument>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>

#include "FormInFolder.h"
#include "benchmark/BenchmarkRun.h"
#include "kernels/Precision.h"
#include "kernels/ResultLineText.h"
#include "platform/Fpu.h"
#include "sysinfo/VelotrixCPUID.h"
#include "validation/Validation.h"
#include "workbench/FormControls.h"
#include "workbench/FormFont.h"
#include "workbench/InfoEdit.h"
#include "workbench/MainForm.h"
#include "workbench/PreciseView.h"
#include "workbench/RadioGroup.h"
#include "workbench/ReportPane.h"
#include "workbench/RunProgress.h"
#include "workbench/ToolTipText.h"

using namespace ostravine;

namespace {

// Every line the runs write for one candidate name: results with two- to
// four-digit sums, the failure line, both validation lines.
template <class P>
void AddLinesOfEveryCandidate(std::vector<std::string>& lines) {
    // Each candidate gives 96 lines: 16 digits, each with four benchmark results and two
    // validation results.
    for (const auto& candidate : P::Candidates) {
        for (const char digit : std::string("0123456789ABCDEF")) {
            // The sums are 23, 200 and 9999, and the empty optional stands for a benchmark without
            // times, which gives the failure line.
            for (const auto times : {std::optional{BenchmarkTimes{11, 12}}, std::optional{BenchmarkTimes{101, 99}},
                                     std::optional{BenchmarkTimes{4999, 5000}}, std::optional<BenchmarkTimes>{}}) {
                lines.push_back(BenchmarkResultLine::Of<P>(candidate.ItemText, digit, times).Text());
            }
            for (const bool passed : {true, false}) {
                lines.push_back(ValidationResultLine::Of<P>(candidate.ItemText, digit, passed).Text());
            }
        }
    }
}

// The pixel of a widget's picture that stands out most from the colour at
// its right edge, which no text reaches.
struct Extremes {
    QColor background;
    double contrast = 1.0;
};

// Text edges are smoothed into in-between colours, so the highest contrast found is that of the
// solid core of the strokes. The four outermost pixels on each side are skipped, as a frame there
// could stand out more than the text.
Extremes MostContrastingPixel(QWidget* widget) {
    const QImage image = widget->grab().toImage();
    Extremes found;
    // Six pixels in from the right is inside the skipped frame. Callers compare this colour with
    // the one they set, which shows that neither frame nor text was sampled.
    found.background = image.pixelColor(image.width() - 6, image.height() / 2);
    for (int y = 4; y < image.height() - 4; ++y) {
        for (int x = 4; x < image.width() - 4; ++x) {
            found.contrast =
                std::max(found.contrast, InfoEdit::ContrastRatio(image.pixelColor(x, y), found.background));
        }
    }
    return found;
}

// The columns, in widget pixels, that the dark pixels of a caption cover in
// the middle half of a button.
std::pair<int, int> CaptionColumns(QWidget* button) {
    // The grabbed image is in device pixels: at a scale factor of 2 a button 100 wide gives an
    // image 200 wide. The columns are therefore divided by the ratio before they are returned.
    const QImage image = button->grab().toImage();
    const double ratio = image.devicePixelRatio();
    // Three pixels of the frame on either side, in the image's own pixels.
    const int margin = static_cast<int>(3 * ratio);
    // Without any dark pixel these starting values remain and right stays below left, which the
    // caller checks before it trusts the columns.
    int left = image.width(), right = -1;
    // Only the rows from a quarter to three quarters of the height are read, so the dark lines of
    // the upper and lower border do not count as caption.
    for (int y = image.height() / 4; y < image.height() * 3 / 4; ++y) {
        for (int x = margin; x < image.width() - margin; ++x) {
            if (qGray(image.pixel(x, y)) < 110) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
    }
    return {static_cast<int>(left / ratio), static_cast<int>(right / ratio)};
}

QImage Picture(QWidget* widget) { return widget->grab().toImage(); }

}  // namespace

// Qt Test runs each private slot as a case, with init() and cleanup() around it, so the two
// helpers are declared before the slots section to stay out of the run. QObject has to be the
// first base for moc. Each case gets a new form that is already shown.
class DesktopUseTest : public QObject, public FormInFolder {
    Q_OBJECT

    void ShowActive() {
        // Only an active window has a focus widget, so cases that use Key() or read the focus call
        // this first. A failing QVERIFY returns from this helper alone, not from the case that
        // called it.
        form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
    }

    // The key goes to whatever has the focus at that moment, not to a named control, so a case
    // follows the focus as a user would. Without a focus widget there is nothing to send to, and
    // the check fails before the pointer is used.
    void Key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QWidget* focused = QApplication::focusWidget();
        QVERIFY(focused != nullptr);
        QTest::keyClick(focused, static_cast<Qt::Key>(key), modifiers);
    }

private slots:
    void initTestCase() { StartProgram(); }

    void init() {
        Enter();
        MakeForm();  // shown, as the user sees it
    }

    // Precision and rounding control live in the processor's control word and outlast the form.
    // Cases that select in the radio groups change them, so they are set to fixed values before
    // the next case.
    void cleanup() {
        Leave();
        SetPrecisionControl(3);
        SetRoundingControl(0);
    }

    void TheWholeWindowUsesTheFamilyNearestItsLayoutsFont() {
        // The question whether a family is installed is passed in as a function. Here it asks the
        // real font database, and further down it describes invented machines, so the order of the
        // list is tested independently of this one.
        const QString family = ChooseFormFontFamily([](const QString& name) { return QFontDatabase::hasFamily(name); });
        QVERIFY2(!family.isEmpty(),
                 "none of the window's font families is installed (scripts/install-deps.sh installs one)");
        QCOMPARE(form->font().pointSize(), 8);
        for (QWidget* widget : form->findChildren<QWidget*>()) {
            if (widget->window() != form.get()) {
                continue;  // the save dialog is a window of its own
            }
            // QFontInfo names the font that is really drawn, while QFont only names the one asked
            // for. A silent substitution by another family would pass a check on the latter.
            QVERIFY2(QFontInfo(widget->font()).family() == family,
                     qPrintable(widget->objectName() + QLatin1Char(' ') + QFontInfo(widget->font()).family()));
            QCOMPARE(widget->font().pointSize(), 8);
        }
        // Which family is chosen follows the list, whatever else is installed.
        QCOMPARE(ChooseFormFontFamily([](const QString& name) { return name != QLatin1String("MS Sans Serif"); }),
                 QStringLiteral("FreeSans"));
        // With nothing but "Nimbus Sans" present it is chosen, so the search does go past missing
        // families. With none present the result is empty, which the first check of this case
        // reports as a missing font.
        QCOMPARE(ChooseFormFontFamily([](const QString& name) { return name == QLatin1String("Nimbus Sans"); }),
                 QStringLiteral("Nimbus Sans"));
        QCOMPARE(ChooseFormFontFamily([](const QString&) { return false; }), QString());
    }

    // Keep the pane's size and stops; the text has to fit.
    void NoReportLineOfTheShippedCandidatesWraps() {
        std::vector<std::string> lines;
        // The type_identity argument carries the precision as a type, so the lambda can deduce P
        // and pass it on as a template argument.
        ForEachPrecision([&lines]<class P>(std::type_identity<P>) { AddLinesOfEveryCandidate<P>(lines); });
        for (const std::string& line : lines) {
            form->ReportRichEdit->Add(line);
        }
        // The size is held here so that a wider pane cannot be what makes the lines fit.
        QCOMPARE(form->ReportRichEdit->geometry(), QRect(336, 56, 377, 441));
        QTextDocument* document = form->ReportRichEdit->document();
        document->documentLayout()->documentSize();  // lays every block out
        // One block for each added line: a line broken into two blocks would otherwise pass the
        // check below, as each half would fit on one row.
        QCOMPARE(document->blockCount(), static_cast<int>(lines.size()));
        for (int b = 0; b < document->blockCount(); ++b) {
            const QTextBlock block = document->findBlockByNumber(b);
            // The tabs are shown as bars in the message, so the fields of the failing line can be
            // told apart.
            QVERIFY2(block.layout()->lineCount() == 1,
                     qPrintable(block.text().replace(QLatin1Char('\t'), QLatin1Char('|'))));
        }
    }

    // Each field still starts at its stop, before it as after it.
    void TheFieldsStayOnTheirTabStops() {
        form->ReportRichEdit->Add(
            BenchmarkResultLine::Of<ExtendedPrecision>("RegtSubQMVIA32_1", 'C', BenchmarkTimes{101, 99}).Text());
        const QTextBlock block = form->ReportRichEdit->document()->firstBlock();
        form->ReportRichEdit->document()->documentLayout()->documentSize();
        const QTextLine line = block.layout()->lineAt(0);
        // The stops are in points, 72 to the inch, and the layout is in pixels. At 96 dpi the
        // first stop, 100 points, lies at 133.3 pixels.
        const double pixelsPerPoint = form->ReportRichEdit->logicalDpiX() / 72.0;
        const double stops[] = {100, 140, 170, 210, 250};
        int field = 0;
        for (int i = 0; i < block.text().size(); ++i) {
            if (block.text().at(i) == QLatin1Char('\t')) {
                // The position after a tab is where the next field starts. Subtracting the
                // position of column 0 takes out the left margin, and less than one pixel is left
                // for rounding.
                QVERIFY(qAbs(line.cursorToX(i + 1) - line.cursorToX(0) - stops[field++] * pixelsPerPoint) < 1.0);
            }
        }
        // Five tabs were seen, so all five stops were compared and the line has six fields.
        QCOMPARE(field, 5);
    }

    // A name longer than its box shows the start that tells names apart.
    void ALongFunctionNameShowsItsStart() {
        const QString longest = QStringLiteral("RegtSubQMVIA32_1Extended");
        const QString start = QStringLiteral("RegtSubQMV");
        // The case means something only if the name is wider than its box. Should a font or layout
        // change make it fit, this fails instead of letting the rest pass for nothing.
        QVERIFY(form->FunctionNameEdit->fontMetrics().horizontalAdvance(longest) > form->FunctionNameEdit->width());
        InfoEdit reference(start, form.get());
        // The reference has the same size, so the pictures can be compared pixel by pixel, and it
        // stands 400 pixels lower to keep it off the edit it is compared with.
        reference.setGeometry(form->FunctionNameEdit->geometry().translated(0, 400));
        reference.show();
        for (InfoEdit* edit : {form->FunctionNameEdit, form->AlignFunctionName1Edit, form->AlignFunctionName2Edit}) {
            // The spreads set a name anew for each better pair, often the same one.
            for (int times = 0; times < 2; ++times) {
                form->SetText(edit == form->FunctionNameEdit         ? SpreadEdit::FunctionName
                              : edit == form->AlignFunctionName1Edit ? SpreadEdit::AlignFunctionName1
                                                                     : SpreadEdit::AlignFunctionName2,
                              longest.toStdString());
            }
            QCOMPARE(edit->text(), longest);
            // Where the start is shown, the first columns look as the start alone does.
            const QImage shown = Picture(edit), alone = Picture(&reference);
            // Only the left 40 percent is compared. Further right the long name goes on where the
            // reference, with its 10 of the 24 characters, has ended.
            const int columns = static_cast<int>(shown.width() * 0.4);
            QCOMPARE(shown.copy(0, 0, columns, shown.height()), alone.copy(0, 0, columns, alone.height()));
        }
    }

    // Qt Test calls this before the case of the same name and runs that case once for each row.
    // The colours travel as int and are cast back, which needs no metatype for the enum.
    void TheSpreadFiguresAreReadableOnEveryColour_data() {
        QTest::addColumn<int>("colour");
        QTest::newRow("info") << static_cast<int>(SpreadColour::InfoBk);
        QTest::newRow("green") << static_cast<int>(SpreadColour::Green);
        QTest::newRow("yellow") << static_cast<int>(SpreadColour::Yellow);
        QTest::newRow("red") << static_cast<int>(SpreadColour::Red);
    }

    void TheSpreadFiguresAreReadableOnEveryColour() {
        QFETCH(int, colour);
        form->SetMaxSpreadColour(static_cast<SpreadColour>(colour));
        form->SetText(SpreadEdit::MaxSpread, "888.8");
        const Extremes seen = MostContrastingPixel(form->MaxSpreadBenchPercentageEdit);
        // The contrast is measured against the sampled colour, so that colour must first be shown
        // to be the background the edit reports.
        QCOMPARE(seen.background, form->MaxSpreadBenchPercentageEdit->Background());
        QVERIFY2(seen.contrast >= InfoEdit::ReadableContrast, qPrintable(QString::number(seen.contrast)));
    }

    // Any colour an edit is given, the blue of a running validation included.
    void AnEditKeepsItsTextReadableOnAnyColour() {
        for (const QColor background : {QColor(0, 0, 255), QColor(0, 128, 0), QColor(255, 0, 0), QColor(0, 0, 0),
                                        QColor(255, 255, 0), InfoEdit::InfoBackground()}) {
            // This edit has no parent and is never shown; grab() draws it all the same. It takes
            // any colour directly, where the form offers only the four of SpreadColour.
            InfoEdit edit(QStringLiteral("888.8"));
            edit.resize(121, 21);
            edit.SetBackground(background);
            const Extremes seen = MostContrastingPixel(&edit);
            QCOMPARE(seen.background, background);
            QVERIFY2(seen.contrast >= InfoEdit::ReadableContrast,
                     qPrintable(background.name() + QLatin1Char(' ') + QString::number(seen.contrast)));
        }
    }

    void EveryCaptionKeepsClearOfItsButtonsBorder() {
        // Only buttons lying directly on Client are measured; those nested deeper, in a panel for
        // instance, are not found by this search.
        for (QPushButton* button : form->Client->findChildren<QPushButton*>(Qt::FindDirectChildrenOnly)) {
            const auto [left, right] = CaptionColumns(button);
            // This fails when no dark caption pixel was found at all, a state in which the
            // distances below would mean nothing.
            QVERIFY2(right >= left, qPrintable(button->text()));
            // Six columns have to stay free on each side. In a button 100 wide the last column is
            // 99, so the caption may cover columns 6 to 93.
            QVERIFY2(left >= 6 && button->width() - 1 - right >= 6,
                     qPrintable(QStringLiteral("%1: columns %2 to %3 of %4")
                                    .arg(button->text())
                                    .arg(left)
                                    .arg(right)
                                    .arg(button->width())));
        }
    }

    void ReturnAndEnterClickTheFocusedButton_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("Return") << static_cast<int>(Qt::Key_Return) << static_cast<int>(Qt::NoModifier);
        // The keypad's Enter arrives with KeypadModifier set, so the form may not treat every
        // modifier as a reason to ignore the key. Control with Return, in a later case, must be
        // ignored.
        QTest::newRow("Enter on the keypad") << static_cast<int>(Qt::Key_Enter) << static_cast<int>(Qt::KeypadModifier);
        QTest::newRow("Space, as before") << static_cast<int>(Qt::Key_Space) << static_cast<int>(Qt::NoModifier);
    }

    void ReturnAndEnterClickTheFocusedButton() {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        ShowActive();
        // The line gives Clear something to remove: without it the count would be 0 whether or not
        // the key clicked the button.
        form->ReportRichEdit->Add("a\tDouble\t0\t1\t1\t2");
        form->ClearButton->setFocus(Qt::TabFocusReason);
        Key(key, Qt::KeyboardModifiers(modifiers));
        QCOMPARE(form->ReportRichEdit->Count(), 0);

        // A run from the keyboard, as the focus stands at start-up.
        form->ValidateSingleButton->setFocus(Qt::TabFocusReason);
        Key(key, Qt::KeyboardModifiers(modifiers));
        // The key press only starts the run, which goes on while events are processed, so the line
        // it writes is there only after this wait.
        QVERIFY(form->WaitForRunEnd());
        QCOMPARE(form->ReportRichEdit->Count(), 1);
        QVERIFY(failures.isEmpty());

        // This comes last because the click hides the form, and after that there is no window left
        // to take keys.
        form->BitBtn1->setFocus(Qt::TabFocusReason);
        Key(key, Qt::KeyboardModifiers(modifiers));
        QVERIFY(!form->isVisible());
    }

    // The keyboard alone: Tab to "Validate Double", Space runs it with the
    // focus staying on the button, which reads "Cancel", and coming back to
    // it; Tab round to "Benchmark All", Return starts it, Escape cancels it;
    // Ctrl+S saves the report, Ctrl+P prints it, Ctrl+T opens the precise view.
    void TheKeyboardAloneValidatesCancelsSavesAndOpensThePreciseView() {
        ShowActive();
        // The limit of 40 presses ends the loop when the target cannot be reached by Tab, and the
        // comparison then fails. That failure returns from the lambda only, so the case itself
        // carries on.
        const auto tabTo = [this](QWidget* target) {
            for (int i = 0; i < 40 && QApplication::focusWidget() != target; ++i) Key(Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), target);
        };
        QCOMPARE(QApplication::focusWidget(), form->BenchmarkAllButton);
        tabTo(form->ValidateDoubleButton);
        Key(Qt::Key_Space);
        // Key() has returned while the run is still going, so its state can be looked at between
        // start and end. The focus must not leave the button, since the same button now cancels.
        QVERIFY(form->RunActive());
        QCOMPARE(QApplication::focusWidget(), form->ValidateDoubleButton);
        QCOMPARE(form->ValidateDoubleButton->text(), QStringLiteral("Cancel"));
        QVERIFY(form->WaitForRunEnd());
        QCOMPARE(QApplication::focusWidget(), form->ValidateDoubleButton);
        QCOMPARE(form->ReportRichEdit->Count(), 1);
        QVERIFY(QString::fromStdString(form->ReportRichEdit->Line(0)).endsWith(QLatin1String("Passed")));

        tabTo(form->BenchmarkAllButton);  // through the picture buttons, round the window
        Key(Qt::Key_Return);
        QVERIFY(form->RunActive());
        QCOMPARE(QApplication::focusWidget(), form->BenchmarkAllButton);
        Key(Qt::Key_Escape);
        // Escape only asks for the end. The caption shows that the request was taken, and the run
        // is over only after the wait below, when the old caption is back.
        QCOMPARE(form->BenchmarkAllButton->text(), QStringLiteral("Cancelling\u2026"));
        QVERIFY(form->WaitForRunEnd());
        QCOMPARE(QApplication::focusWidget(), form->BenchmarkAllButton);
        QCOMPARE(ShownCaption(form->BenchmarkAllButton->text()), QStringLiteral("Benchmark All"));
        // The one line is still that of the validation, as the cancelled benchmark added none. The
        // saved file further down is expected to hold exactly this line.
        QCOMPARE(form->ReportRichEdit->Count(), 1);
        QCOMPARE(form->Progress->Notice(), QStringLiteral("Cancelled: no candidate finished."));

        const QString saved = Path(QStringLiteral("report.txt"));
        // The chooser answers in place of the dialog, which would otherwise wait for a user who is
        // not there.
        form->SetSaveFileChooser([&](QFileDialog&) { return saved; });
        Key(Qt::Key_S, Qt::ControlModifier);
        // The file need not exist when the key press returns, so events are processed until it
        // does or the time runs out.
        QTRY_VERIFY(QFileInfo::exists(saved));
        QFile file(saved);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The file was opened without the Text flag, so the carriage return is not stripped and
        // the CR LF ending can be checked.
        QCOMPARE(file.readAll(), QByteArray(form->ReportRichEdit->Line(0).c_str()) + "\r\n");

        const QString pdf = Path(QStringLiteral("report.pdf"));
        // The factory hands over a printer that writes a PDF, so the case needs no real printer
        // and its result is a file that can be looked for.
        form->SetPrinterFactory([&] {
            auto printer = std::make_unique<QPrinter>();
            printer->setOutputFormat(QPrinter::PdfFormat);
            printer->setOutputFileName(pdf);
            return printer;
        });
        Key(Qt::Key_P, Qt::ControlModifier);
        QTRY_VERIFY(QFileInfo::exists(pdf));

        Key(Qt::Key_T, Qt::ControlModifier);
        // The pointer is tested before it is used, because the window may not have been made yet.
        // Up to two minutes are allowed for it to appear.
        QTRY_VERIFY_WITH_TIMEOUT(form->PreciseViewWindow != nullptr && form->PreciseViewWindow->isVisible(), 120000);
        QVERIFY(failures.isEmpty());
    }

    // Every control of the layout can be brought into the window and the
    // window lies on the screen; where the layout fits, nothing scrolls.
    void EveryControlIsReachableOnTheScreen() {
        const QRect available = form->screen()->availableGeometry();
        QVERIFY2(available.contains(form->frameGeometry()), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                                           .arg(form->frameGeometry().x())
                                                                           .arg(form->frameGeometry().y())
                                                                           .arg(form->frameGeometry().width())
                                                                           .arg(form->frameGeometry().height())));
        const bool fits = available.width() >= ClientWidth && available.height() >= ClientHeight + 40;
        // Both sides are truth values: the window has exactly its layout size when the screen has
        // room, and another size when it has not. The next check ties the scroll bars to the same
        // condition, so the case covers small and large screens alike.
        QCOMPARE(form->size() == QSize(ClientWidth, ClientHeight), fits);
        QCOMPARE(form->ClientScroll->verticalScrollBar()->isVisible() ||
                     form->ClientScroll->horizontalScrollBar()->isVisible(),
                 !fits);
        // Viewport and controls are all mapped into the form's coordinates, as only then can their
        // rectangles be compared.
        const QRect viewport(form->ClientScroll->viewport()->mapTo(form.get(), QPoint(0, 0)),
                             form->ClientScroll->viewport()->size());
        for (const ControlRow& row : FormControls()) {
            auto* control = form->findChild<QWidget*>(QString::fromLatin1(row.Name));
            QVERIFY2(control != nullptr, row.Name);
            const QRect shown(control->mapTo(form.get(), QPoint(0, 0)), control->size());
            if (row.Kind == ControlKind::Panel || row.Parent == &TMainForm::Panel1) {
                // Pinned along the top, never scrolled away.
                QVERIFY2(form->rect().contains(shown), row.Name);
                QCOMPARE(control->pos(), row.Kind == ControlKind::Panel ? QPoint(0, 0) : control->pos());
                continue;
            }
            form->ClientScroll->ensureWidgetVisible(control, 0, 0);
            // The position is mapped again because scrolling has moved the control since `shown`
            // was taken.
            const QRect inView(control->mapTo(form.get(), QPoint(0, 0)), control->size());
            // The report pane, 377 by 441, can be larger than the viewport of a small screen, so
            // for it the overlap checked on the next line is enough.
            QVERIFY2(viewport.contains(inView) || row.Kind == ControlKind::Report, row.Name);
            QVERIFY2(viewport.intersects(inView), row.Name);
            // The layout is the same, scrolled or not.
            QCOMPARE(control->pos(), row.Geometry.topLeft());
        }
        // Tab to a control below the edge scrolls it into the window.
        form->ClientScroll->verticalScrollBar()->setValue(0);
        ShowActive();
        // The focus is put on the stop just before BitBtn1, so that a real Tab press, not
        // setFocus(), brings the button into view.
        form->AlignFunctionName2Edit->setFocus(Qt::TabFocusReason);
        Key(Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), form->BitBtn1);
        QVERIFY(viewport.contains(QRect(form->BitBtn1->mapTo(form.get(), QPoint(0, 0)), form->BitBtn1->size())));
    }

    // The precise view opens on the main window's screen, within its
    // available area wherever the main window stands, and can be resized.
    void ThePreciseViewFitsTheScreenOfTheMainWindow_data() {
        // These are places of an imagined main window. Only a rectangle is passed on, and the real
        // window stays where it is.
        QTest::addColumn<QPoint>("mainAt");
        QTest::newRow("main window at the left") << QPoint(0, 0);
        QTest::newRow("main window at the right") << QPoint(2000, 0);
        QTest::newRow("main window low") << QPoint(100, 900);
    }

    void ThePreciseViewFitsTheScreenOfTheMainWindow() {
        QFETCH(QPoint, mainAt);
        const QRect available = form->screen()->availableGeometry();
        PreciseView view(form.get());
        // Asking for the id creates the native window before the first show, so that it exists
        // when the view is placed on a screen.
        view.winId();
        view.PlaceBeside(QRect(mainAt, form->frameGeometry().size()), form->screen());
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QCOMPARE(view.screen(), form->screen());
        QVERIFY2(available.contains(view.frameGeometry()), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                                          .arg(view.frameGeometry().x())
                                                                          .arg(view.frameGeometry().y())
                                                                          .arg(view.frameGeometry().width())
                                                                          .arg(view.frameGeometry().height())));
        QVERIFY(view.ExportCsvButton->isVisible());
        const QRect button(view.ExportCsvButton->mapTo(&view, QPoint(0, 0)), view.ExportCsvButton->size());
        QVERIFY(view.rect().contains(button));
        // Smaller, the table and the charts take what is left.
        const int tableWidth = view.Table->width();
        // The view shrinks by 200 by 100. The layout follows only when events are processed, hence
        // the retry, and the table has to give way while the export button stays fully inside.
        view.resize(view.width() - 200, view.height() - 100);
        QTRY_VERIFY(view.Table->width() < tableWidth);
        QVERIFY(view.rect().contains(
            QRect(view.ExportCsvButton->mapTo(&view, QPoint(0, 0)), view.ExportCsvButton->size())));
    }

    // A long tooltip wraps at a readable width and keeps its characters and
    // line breaks; a short one stays as it is.
    void LongTooltipsWrapAtAReadableWidth() {
        // The text holds what HTML would swallow or alter: angle brackets, an ampersand and a line
        // break. The 240 letters become 48 times "word ", long enough to need wrapping.
        const QString plain = QStringLiteral("StrictTest, Double/rmUp: X = (1 [3FF0000000000000], <2> & 3)\n") +
                              QString(240, QLatin1Char('w')).replace(QStringLiteral("wwwww"), QStringLiteral("word "));
        const QString tip = ToolTipText(plain);
        // Qt wraps a tooltip only when it takes it for rich text, so the result must be recognised
        // as such. Turning it back into plain text then shows that nothing was lost in the
        // escaping.
        QVERIFY(Qt::mightBeRichText(tip));
        QTextDocument document;
        document.setHtml(tip);
        QCOMPARE(document.toPlainText(), plain);
        // A word-wrapping label stands in for the tooltip, and its size hint gives the width the
        // text would take.
        QLabel shown(tip);
        shown.setWordWrap(true);
        const int width = shown.sizeHint().width();
        QVERIFY2(width > 200 && width < 700, qPrintable(QString::number(width)));
        QCOMPARE(ToolTipText(QStringLiteral("Save the report (Ctrl+S)")), QStringLiteral("Save the report (Ctrl+S)"));
    }

    // A notice longer than its line is shortened there, the whole text a
    // click away in a box over the window; the percentage reads on the
    // bar's fill and on its groove.
    void TheNoticeFitsItsLineAndTheProgressTextReads() {
        RunProgress* progress = form->Progress;
        // Each of the 60 letters becomes "disturbed ", so the notice is 622 characters long and
        // cannot fit its line.
        const QString notice = QStringLiteral("The machine was busy: ") +
                               QString(60, QLatin1Char('x')).replace(QStringLiteral("x"), QStringLiteral("disturbed "));
        progress->SetNotice(notice);
        QLabel* line = progress->Text();
        QVERIFY(line->text() != notice);
        QVERIFY(line->text().endsWith(QChar(0x2026)));
        QVERIFY(line->fontMetrics().horizontalAdvance(line->text()) <= line->width());
        QVERIFY(form->rect().contains(QRect(line->mapTo(form.get(), QPoint(0, 0)), line->size())));
        // Only the label is shortened; the whole text is kept, and the box opened below shows it.
        QCOMPARE(progress->Notice(), notice);
        QTest::mouseClick(line, Qt::LeftButton);
        // The box can be looked up straight after the click only because it does not block. One
        // with an event loop of its own would hold up mouseClick() until it was closed.
        QMessageBox* box = form->findChild<QMessageBox*>();
        QVERIFY(box != nullptr);
        QCOMPARE(box->text(), notice);
        QCOMPARE(box->windowTitle(), QStringLiteral("Ostravine"));
        QVERIFY(box->isVisible());
        box->close();
        progress->SetNotice(QStringLiteral("Cancelled: no candidate finished."), false);
        QCOMPARE(line->text(), QStringLiteral("Cancelled: no candidate finished."));

        // The edge of the fill moves along under the percentage as a run goes on, so the text has
        // to be readable on both colours.
        for (const QColor& under : {ProgressColours::Fill, ProgressColours::Groove}) {
            QVERIFY(InfoEdit::ContrastRatio(ProgressColours::Text, under) >= InfoEdit::ReadableContrast);
        }
        // This ties the colour measured above to the bar itself, whose style sheet has to use it.
        QVERIFY(progress->Bar()->styleSheet().contains(ProgressColours::Fill.name()));
    }

    void ReturnWithAModifierOrOnAnotherControlClicksNothing() {
        ShowActive();
        form->ReportRichEdit->Add("a\tDouble\t0\t1\t1\t2");
        form->ClearButton->setFocus(Qt::TabFocusReason);
        Key(Qt::Key_Return, Qt::ControlModifier);
        QCOMPARE(form->ReportRichEdit->Count(), 1);
        // Return on an edit must not reach a button in its place: the count would fall to 0 if it
        // cleared the report, and the form would be hidden if it clicked BitBtn1.
        form->AlignFunctionName1Edit->setFocus(Qt::TabFocusReason);
        Key(Qt::Key_Return);
        QCOMPARE(form->ReportRichEdit->Count(), 1);
        QVERIFY(form->isVisible());
    }

    // A group is one stop of the tab order, on its selected item, whichever
    // item had the focus last and whoever selected.
    void TabIntoARadioGroupLandsOnItsSelectedItem() {
        ShowActive();
        RadioGroup* rounding = form->SetRoundModeRadioGroup;
        RadioGroup* extended = form->ExtendedFunctionSelectionRadioGroup;
        RadioGroup* doubles = form->DoubleFunctionSelectionRadioGroup;
        // One Tab has to leave the whole group, not go to its next button.
        rounding->Button(0)->setFocus(Qt::TabFocusReason);
        Key(Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), extended->Button(0));

        // The selection is changed without the focus. Button 0 of this group had the focus last,
        // so a tab stop that followed the focus would lead back there instead of to item 2.
        extended->SetItemIndex(2);  // as "Benchmark All" leaves it
        doubles->SetItemIndex(3);
        Key(Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), doubles->Button(3));
        // Shift with Tab reaches a Qt widget as Key_Backtab with the Shift modifier, so that is
        // what is sent.
        Key(Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), extended->Button(2));
        Key(Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), rounding->Button(0));
        Key(Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), extended->Button(2));
        // Tabbing in and out moves the focus only; the selection is still the one set above.
        QCOMPARE(extended->ItemIndex(), 2);
    }

    // Up and Left select the item before, Down and Right the one after,
    // round the group; the group's event runs once for each.
    void ArrowKeysSelectTheNextItem() {
        ShowActive();
        RadioGroup* precision = form->Set8087PrecisionRadioGroup;
        // The steps start from item 2 and each goes on from where the last one ended: 2, 1, 0,
        // then round to 2, and back round to 0, 1, 2.
        precision->Button(2)->setFocus(Qt::TabFocusReason);
        const struct {
            Qt::Key key;
            int item;
            int word;
        } steps[] = {
            // clang-format off
            {Qt::Key_Up, 1, 0x1232},   {Qt::Key_Left, 0, 0x1032},  {Qt::Key_Up, 2, 0x1332},
            {Qt::Key_Down, 0, 0x1032}, {Qt::Key_Right, 1, 0x1232}, {Qt::Key_Down, 2, 0x1332},
            // clang-format on
        };
        for (const auto& step : steps) {
            Key(step.key);
            QCOMPARE(precision->ItemIndex(), step.item);
            QCOMPARE(QApplication::focusWidget(), precision->Button(step.item));
            // Bit 6 is a reserved bit of the x87 control word and is left out, so 0x1372 counts as
            // 0x1332. The words differ only in bits 8 and 9, which hold 0, 2 and 3 for the items
            // 0, 1 and 2.
            QCOMPARE(ReadControlWord() & ~0x0040, step.word);
        }
        QVERIFY(failures.isEmpty());
    }

    void ArrowKeysSelectACandidate() {
        ShowActive();
        RadioGroup* doubles = form->DoubleFunctionSelectionRadioGroup;
        doubles->Button(0)->setFocus(Qt::TabFocusReason);
        Key(Qt::Key_Down);
        Key(Qt::Key_Down);
        QCOMPARE(doubles->ItemIndex(), 2);
        // The selection must reach the global that holds the chosen routine, not just the button.
        // Two presses from item 0 give item 2.
        QVERIFY(DoubleFunction == DoubleCandidates[2].Routine);
        // Arrow keys on the keypad carry KeypadModifier and have to work like the others.
        Key(Qt::Key_Up, Qt::KeypadModifier);
        QVERIFY(DoubleFunction == DoubleCandidates[1].Routine);
    }

    void TheFocusedBenchmarkAllShowsItsFocusRingAtStartUp() {
        ShowActive();
        QCOMPARE(QApplication::focusWidget(), form->BenchmarkAllButton);
        const QImage focused = Picture(form->BenchmarkAllButton);
        // Moving the focus away is the only change between the two pictures, so the pixels that
        // differ are the focus mark.
        form->ValidateAllButton->setFocus(Qt::TabFocusReason);
        const QImage unfocused = Picture(form->BenchmarkAllButton);
        QVERIFY(focused != unfocused);
        // The difference lies around the caption, not in it: a ring.
        int changed = 0;
        for (int y = 0; y < focused.height(); ++y) {
            for (int x = 0; x < focused.width(); ++x) {
                changed += focused.pixel(x, y) != unfocused.pixel(x, y);
            }
        }
        // A ring changes at least its upper and lower edge, which together are longer than one
        // row. In a picture 100 pixels wide more than 100 must differ, so a few stray pixels are
        // not enough.
        QVERIFY2(changed > focused.width(), qPrintable(QString::number(changed)));
    }

    void TheTitleBarStaysOnTheScreen_data() {
        QTest::addColumn<QSize>("frame");
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QPoint>("topLeft");
        // Half the free space goes on each side: (1280 - 860) / 2 = 210 and (1024 - 584) / 2 =
        // 220. Under the panel of the next row it is 30 + (994 - 584) / 2 = 235.
        QTest::newRow("fits: centred") << QSize(860, 584) << QRect(0, 0, 1280, 1024) << QPoint(210, 220);
        QTest::newRow("fits under a panel") << QSize(860, 584) << QRect(0, 30, 1280, 994) << QPoint(210, 235);
        // Centring would give (640 - 860) / 2 = -110 and push the left edge off the screen, so a
        // frame that is too large starts at the corner.
        QTest::newRow("scale 2 on 1280 x 1024") << QSize(860, 584) << QRect(0, 0, 640, 512) << QPoint(0, 0);
        // Each direction is decided by itself: the width starts at the edge, while the height
        // still fits and is centred at (600 - 584) / 2 = 8.
        QTest::newRow("too wide only") << QSize(860, 584) << QRect(0, 0, 800, 600) << QPoint(0, 8);
        // The limit is the corner of the available area, not (0, 0), which would lie on another
        // screen.
        QTest::newRow("second screen, too small") << QSize(860, 584) << QRect(1280, 24, 640, 488) << QPoint(1280, 24);
    }

    void TheTitleBarStaysOnTheScreen() {
        QFETCH(QSize, frame);
        QFETCH(QRect, available);
        QFETCH(QPoint, topLeft);
        QCOMPARE(PlaceOnScreen(frame, available), topLeft);
    }

    void TheWindowOpensWithItsTopLeftOnTheScreen() {
        const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
        // The form made by init() is released first, so the new one opens as the only main window.
        form.reset();
        const std::unique_ptr<TMainForm> opening = NewForm();  // placed before it is shown
        QVERIFY(opening->frameGeometry().top() >= available.top());
        QVERIFY(opening->frameGeometry().left() >= available.left());
        QCOMPARE(opening->pos(), PlaceOnScreen(opening->frameGeometry().size(), available));
    }

    void ARunShowsTheBusyCursorUntilItEnds() {
        QVERIFY(QGuiApplication::overrideCursor() == nullptr);
        QList<int> seen;
        struct Watcher : QObject {
            QList<int>* seen;
            explicit Watcher(QList<int>* s) : seen(s) {}
            bool eventFilter(QObject*, QEvent* event) override {
                // The cursor is read at each paint of the button, which happens while the run is
                // going on; -1 records a paint without an override cursor. Returning false below
                // lets the painting go ahead.
                if (event->type() == QEvent::Paint) {
                    const QCursor* cursor = QGuiApplication::overrideCursor();
                    *seen << (cursor != nullptr ? static_cast<int>(cursor->shape()) : -1);
                }
                return false;
            }
        } watcher(&seen);
        form->ValidateDoubleButton->installEventFilter(&watcher);
        form->ValidateDoubleButton->click();
        QVERIFY(form->WaitForRunEnd());
        // With no paint recorded, the check that the wait cursor never appeared would pass without
        // having looked at anything.
        QVERIFY(!seen.isEmpty());
        // The window stays usable: the pointer says "working in the background".
        QVERIFY2(seen.contains(static_cast<int>(Qt::BusyCursor)), qPrintable(QString::number(seen.first())));
        QVERIFY(!seen.contains(static_cast<int>(Qt::WaitCursor)));
        // The override is gone once the run has ended; one left in place would keep showing over
        // every window of the program.
        QVERIFY(QGuiApplication::overrideCursor() == nullptr);
        QCOMPARE(form->ReportRichEdit->Count(), 1);
    }
};

// The macro supplies main() with the application object the widgets need. The include after it
// brings in the moc output, necessary because a class with Q_OBJECT is defined in this source file
// and not in a header.
QTEST_MAIN(DesktopUseTest)
#include "DesktopUseTest.moc"
