// The window's controls as one table, and how a row becomes its control.
#include "workbench/FormControls.h"

#include <algorithm>

#include <QFontMetrics>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>

#include "kernels/Precision.h"
#include "workbench/InfoEdit.h"
#include "workbench/MainForm.h"
#include "workbench/RadioGroup.h"
#include "workbench/ReportPane.h"
#include "workbench/RunProgress.h"

namespace ostravine {

namespace {

// Describes the window's controls in a table and turns a row into a finished Qt widget.
// MakeControl chooses the widget class by the row's kind, then sets name, geometry, icon, caption
// font, hint and colours; the caption is fitted only after the size and the icon it depends on.
// The table holds the item functions as pointers, which run when a group is made, so a candidate
// group shows what its precision's list holds at that moment. MakeControl does not read a row's
// member, parent, tab position or handler.
template <class P>
QStringList CandidateItems() {
    QStringList items;
    for (const auto& candidate : P::Candidates) {
        items << QString::fromLatin1(candidate.ItemText);
    }
    return items;
}

// The position in this list is the item's number, as in ControlWordHost: 0 is "Single" and 2 is
// "Extended", which the group's row selects at the start. Another order would change what each
// number means.
QStringList PrecisionItems() {
    return {QStringLiteral("Single"), QStringLiteral("Double"), QStringLiteral("Extended")};
}

// Numbered by position too, from 0 "rmNearest", the row's opening choice, to 3 "rmTruncate".
QStringList RoundingItems() {
    return {QStringLiteral("rmNearest"), QStringLiteral("rmDown"), QStringLiteral("rmUp"),
            QStringLiteral("rmTruncate")};
}

using F = TMainForm;
using enum ControlKind;
using enum ControlColours;
// The rows use the tab positions 1 to 27 once each, which leaves 0 free to mean none. A new
// control in the tab order needs a number that no other row has.
constexpr int NoTab = 0;
// A null member pointer must not be called, so whoever connects the handlers has to test for it.
// Rows with a tab position can have it too, such as FailureReasonEdit and BitBtn1.
constexpr ControlHandler NoHandler = nullptr;

// Adding a control is one row here and its member in TMainForm.
const ControlRow Rows[] = {
    // clang-format off
    // name, kind, member, geometry, caption, tab position, handler, colours, hint, icon, parent, items, selected
    {"Panel1", Panel, &F::Panel1, {0, 0, ClientWidth, PanelHeight}, nullptr, NoTab, NoHandler, Face},
    {"SaveReportSpeedButton", SpeedButton, &F::SaveReportSpeedButton, {16, 8, 23, 22}, nullptr, 21,
     &F::SaveReportSpeedButtonClick, Face, "Save the report (Ctrl+S)", ControlIcon::Save, &F::Panel1},
    {"PrintReportSpeedButton", SpeedButton, &F::PrintReportSpeedButton, {48, 8, 23, 22}, nullptr, 22,
     &F::PrintReportSpeedButtonClick, Face, "Print the report (Ctrl+P)", ControlIcon::Print, &F::Panel1},
    {"PreciseViewSpeedButton", SpeedButton, &F::PreciseViewSpeedButton, {80, 8, 23, 22}, nullptr, 23,
     &F::PreciseViewSpeedButtonClick, Face, "Precise view: ns and cycles per call, a chart, export (Ctrl+T)",
     ControlIcon::PreciseView, &F::Panel1},
    {"OpenCandidatesSpeedButton", SpeedButton, &F::OpenCandidatesSpeedButton, {112, 8, 23, 22}, nullptr, 25,
     &F::OpenCandidatesSpeedButtonClick, Face, "Open candidate files: assembly files or shared objects (Ctrl+O)",
     ControlIcon::OpenCandidates, &F::Panel1},
    {"ReloadCandidatesSpeedButton", SpeedButton, &F::ReloadCandidatesSpeedButton, {144, 8, 23, 22}, nullptr, 26,
     &F::ReloadCandidatesSpeedButtonClick, Face, "Reload the candidate files loaded last (F5)",
     ControlIcon::ReloadCandidates, &F::Panel1},
    {"AboutSpeedButton", SpeedButton, &F::AboutSpeedButton, {176, 8, 23, 22}, nullptr, 27, &F::AboutSpeedButtonClick,
     Face, "About: the version and where the README is (F1)", ControlIcon::About, &F::Panel1},
    {"Progress", Progress, &F::Progress, {ProgressLeft, 8, ClientWidth - ProgressLeft - 16, 22}, nullptr, NoTab,
     NoHandler, Face, nullptr, ControlIcon::NoIcon, &F::Panel1},
    {"Label1", Label, &F::Label1, {8, 56, 46, 13}, "Validation", NoTab, NoHandler, Face},
    {"ValidationEdit", Edit, &F::ValidationEdit, {8, 72, 121, 21}, nullptr, NoTab, NoHandler, Info},
    {"ValidateExtendedButton", Button, &F::ValidateExtendedButton, {8, 104, 121, 25}, "Validate E&xtended", 5,
     &F::ValidateExtendedButtonClick, Face},
    {"ValidateDoubleButton", Button, &F::ValidateDoubleButton, {8, 136, 121, 25}, "Validate &Double", 6,
     &F::ValidateDoubleButtonClick, Face},
    {"ValidateSingleButton", Button, &F::ValidateSingleButton, {8, 168, 121, 25}, "Validate &Single", 7,
     &F::ValidateSingleButtonClick, Face},
    {"Label2", Label, &F::Label2, {8, 200, 54, 13}, "Benchmark", NoTab, NoHandler, Face},
    {"RuntimeEdit", Edit, &F::RuntimeEdit, {8, 216, 121, 21}, nullptr, NoTab, NoHandler, Info},
    {"BenchmarkExtendedButton", Button, &F::BenchmarkExtendedButton, {8, 248, 121, 25}, "Benchmark Ex&tended", 4,
     &F::BenchmarkExtendedButtonClick, Face},
    {"BenchmarkDoubleButton", Button, &F::BenchmarkDoubleButton, {8, 280, 121, 25}, "Benchmark D&ouble", 8,
     &F::BenchmarkDoubleButtonClick, Face},
    {"BenchmarkSingleButton", Button, &F::BenchmarkSingleButton, {8, 312, 121, 25}, "Benchmark Si&ngle", 9,
     &F::BenchmarkSingleButtonClick, Face},
    {"Set8087PrecisionRadioGroup", Group, &F::Set8087PrecisionRadioGroup, {8, 344, 137, 105},
     "Set 8087 CW - Precision", 10, &F::Set8087PrecisionRadioGroupClick, Face, nullptr, ControlIcon::NoIcon, nullptr,
     &PrecisionItems, 2},
    {"SetRoundModeRadioGroup", Group, &F::SetRoundModeRadioGroup, {8, 464, 137, 105}, "Set Round Mode", 11,
     &F::SetRoundModeRadioGroupClick, Face, nullptr, ControlIcon::NoIcon, nullptr, &RoundingItems, 0},
    {"ExtendedFunctionSelectionRadioGroup", Group, &F::ExtendedFunctionSelectionRadioGroup, {160, 56, 169, 137},
     "Extended Function Selection", 12, &F::ExtendedFunctionSelectionRadioGroupClick, Face, nullptr,
     ControlIcon::NoIcon, nullptr, &CandidateItems<ExtendedPrecision>, 0},
    {"DoubleFunctionSelectionRadioGroup", Group, &F::DoubleFunctionSelectionRadioGroup, {160, 208, 169, 137},
     "Double Function Selection", 13, &F::DoubleFunctionSelectionRadioGroupClick, Face, nullptr, ControlIcon::NoIcon,
     nullptr, &CandidateItems<DoublePrecision>, 0},
    {"SingleFunctionSelectionRadioGroup", Group, &F::SingleFunctionSelectionRadioGroup, {160, 360, 169, 137},
     "Single Function Selection", 14, &F::SingleFunctionSelectionRadioGroupClick, Face, nullptr, ControlIcon::NoIcon,
     nullptr, &CandidateItems<SinglePrecision>, 0},
    {"ReportRichEdit", Report, &F::ReportRichEdit, {336, 56, 377, 441}, nullptr, NoTab, NoHandler, Info},
    {"FailureReasonEdit", Edit, &F::FailureReasonEdit, {336, 499, 377, 19}, nullptr, 24, NoHandler, Info,
     "Why the selected report line failed: click a Failed line, or Up and Down here"},
    {"ClearButton", Button, &F::ClearButton, {344, 520, 75, 25}, "C&lear", 15, &F::ClearButtonClick, Face},
    {"ValidateAllButton", Button, &F::ValidateAllButton, {464, 520, 97, 41}, "&Validate All", 2,
     &F::ValidateAllButtonClick, Face},
    {"BenchmarkAllButton", Button, &F::BenchmarkAllButton, {592, 520, 97, 41}, "&Benchmark All", 1,
     &F::BenchmarkAllButtonClick, Face},
    {"Label3", Label, &F::Label3, {728, 56, 37, 13}, "Bench1", NoTab, NoHandler, Face},
    {"Bench1Edit", Edit, &F::Bench1Edit, {728, 72, 121, 21}, nullptr, NoTab, NoHandler, Info},
    {"Label4", Label, &F::Label4, {728, 104, 37, 13}, "Bench2", NoTab, NoHandler, Face},
    {"Bench2Edit", Edit, &F::Bench2Edit, {728, 120, 121, 21}, nullptr, NoTab, NoHandler, Info},
    {"Label5", Label, &F::Label5, {728, 152, 74, 13}, "Max Spread [%]", NoTab, NoHandler, Face},
    {"MaxSpreadBenchPercentageEdit", Edit, &F::MaxSpreadBenchPercentageEdit, {728, 168, 121, 21}, nullptr, NoTab,
     &F::MaxSpreadBenchPercentageEditClick, Info},
    {"Label6", Label, &F::Label6, {728, 200, 72, 13}, "Function Name", NoTab, NoHandler, Face},
    {"FunctionNameEdit", Edit, &F::FunctionNameEdit, {728, 216, 121, 21}, nullptr, NoTab, NoHandler, Info},
    {"BenchTestButton", Button, &F::BenchTestButton, {752, 248, 75, 25}, "Bench T&est", 3, &F::BenchTestButtonClick,
     Face},
    {"Label7", Label, &F::Label7, {728, 288, 97, 13}, "Alignment Spread[%]", NoTab, NoHandler, Face},
    {"AlignMaxSpreadBenchPercentageEdit", Edit, &F::AlignMaxSpreadBenchPercentageEdit, {728, 304, 121, 21}, nullptr,
     17, NoHandler, Info, "Spread due to differences in code alignment inclusive measurement errors"},
    {"Label8", Label, &F::Label8, {728, 328, 81, 13}, "Function Name 1", NoTab, NoHandler, Face},
    {"AlignFunctionName1Edit", Edit, &F::AlignFunctionName1Edit, {728, 344, 121, 21}, nullptr, 18, NoHandler, Info},
    {"Label9", Label, &F::Label9, {728, 368, 81, 13}, "Function Name 2", NoTab, NoHandler, Face},
    {"AlignFunctionName2Edit", Edit, &F::AlignFunctionName2Edit, {728, 384, 121, 21}, nullptr, 19, NoHandler, Info},
    {"CleanResultsButton", Button, &F::CleanResultsButton, {752, 424, 75, 25}, "Clean &Results", 16,
     &F::CleanResultsButtonClick, Face, "Removes multiple results from same function. Preserves the fastest result"},
    {"BitBtn1", CloseButton, &F::BitBtn1, {768, 536, 75, 25}, "&Close", 20, NoHandler, Face, nullptr,
     ControlIcon::Close},
    // clang-format on
};

// Used when the icon theme has no printer picture.
QIcon PaintedPrinterIcon() {
    QPixmap pixmap(16, 16);
    // A new pixmap's content is undefined until it is filled; the transparent ground also lets the
    // button show through around the printer.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setPen(QColor(64, 64, 64));
    painter.setBrush(Qt::white);
    // With a one-pixel pen, drawRect covers one pixel more than the width and height given. This
    // sheet therefore reaches row 6, where the body begins, and is drawn first so that the body's
    // outline lies over its lower edge.
    painter.drawRect(4, 1, 7, 5);  // paper going in
    painter.setBrush(QColor(192, 192, 192));
    painter.drawRect(1, 6, 13, 6);  // body
    painter.setBrush(Qt::white);
    // Drawn after the body, to cover its rows 10 to 12, and reaching down to row 14 of the
    // pixmap's 0 to 15.
    painter.drawRect(4, 10, 7, 4);  // paper coming out
    painter.setPen(QColor(0, 160, 0));
    // A single green pixel on the body, to the right of both sheets, which end at column 11.
    painter.drawPoint(12, 8);
    return QIcon(pixmap);
}

// The style supplies the pictures except the printer's, which comes from the icon theme. Its
// fallback is an ordinary argument, so it is painted at each call for that icon, whether the theme
// needs it or not.
QIcon IconOf(ControlIcon icon, const QStyle& style) {
    switch (icon) {
        case ControlIcon::NoIcon: return {};
        case ControlIcon::Save: return style.standardIcon(QStyle::SP_DialogSaveButton);
        case ControlIcon::Print: return QIcon::fromTheme(QStringLiteral("document-print"), PaintedPrinterIcon());
        case ControlIcon::PreciseView: return style.standardIcon(QStyle::SP_FileDialogDetailedView);
        case ControlIcon::Close: return style.standardIcon(QStyle::SP_DialogCloseButton);
        case ControlIcon::OpenCandidates: return style.standardIcon(QStyle::SP_DialogOpenButton);
        case ControlIcon::ReloadCandidates: return style.standardIcon(QStyle::SP_BrowserReload);
        case ControlIcon::About: return style.standardIcon(QStyle::SP_MessageBoxInformation);
    }
    // Reached only by a value that matches no case. As the switch has no default, a compiler can
    // warn when a new ControlIcon lacks its case.
    return {};
}

// Room that a caption leaves on each side, to the button's outer edge.
constexpr int CaptionMargin = 7;

// Measures the caption as drawn, without the ampersands that mark shortcut keys, in the font
// passed in rather than the button's own. An icon adds its width and 4 pixels: one 16 pixels wide
// adds 20.
int CaptionWidth(const QPushButton* button, const QFont& font) {
    int width = QFontMetrics(font).horizontalAdvance(ShownCaption(button->text()));
    if (!button->icon().isNull()) {
        width += button->iconSize().width() + 4;
    }
    return width;
}

// The buttons keep their sizes; a caption too wide for its button is drawn
// a little narrower instead of running into the border.
void FitCaption(QPushButton* button) {
    // A copy: the trial stretches below do not touch the button until setFont.
    QFont font = button->font();
    // Tries 100, 98 and so on down to 86 percent and stops at the first that fits. A button 121
    // pixels wide leaves 121 - 2 * 7 = 107 for its caption, one of 75 leaves 61. If none fits, the
    // font stays at 86, and the caption may still be too wide.
    for (int stretch = 100; stretch > 85; stretch -= 2) {
        font.setStretch(stretch);
        if (CaptionWidth(button, font) + 2 * CaptionMargin <= button->width()) {
            break;
        }
    }
    // A caption that fits at full width leaves the button with the font it already had, so none is
    // set on it.
    if (font.stretch() != 100) {
        button->setFont(font);
    }
}

// Captions and hints may be null in the table; they become a null QString here, since the callers
// pass them on without a test.
QString Latin1(const char* text) { return text == nullptr ? QString() : QString::fromLatin1(text); }

}  // namespace

// Drops each ampersand that has a character after it and copies that character untested. So
// "C&lear" gives "Clear", "A&&B" gives "A&B", and an ampersand at the very end stays.
QString ShownCaption(const QString& caption) {
    QString shown;
    for (qsizetype i = 0; i < caption.size(); ++i) {
        if (caption[i] == QLatin1Char('&') && i + 1 < caption.size()) {
            ++i;
        }
        shown += caption[i];
    }
    return shown;
}

// A view of the static table, not a copy, so it stays valid after the call. Panel1 comes before
// the rows that name it as their parent, so a caller that makes the controls in table order has
// the panel ready for them.
std::span<const ControlRow> FormControls() { return Rows; }

// The new control is a child of parent, which deletes it along with itself; with a null parent
// that falls to the caller. The caller also has to work out parent from the row, as row.Parent is
// not looked at here.
QWidget* MakeControl(const ControlRow& row, QWidget* parent) {
    const QString name = Latin1(row.Name);
    QWidget* control = nullptr;
    // Each kind needs a case that creates a widget, because control is used after the switch
    // without a null test.
    switch (row.Kind) {
        case Panel: control = new QWidget(parent); break;
        case SpeedButton: {
            auto* speed = new QToolButton(parent);
            speed->setAutoRaise(true);
            // The keyboard reaches it; a click leaves the focus where it was.
            speed->setFocusPolicy(Qt::TabFocus);
            speed->setIconSize(QSize(16, 16));
            control = speed;
            break;
        }
        case Progress: control = new RunProgress(parent); break;
        case Label: control = new QLabel(Latin1(row.Caption), parent); break;
        case Edit: control = new InfoEdit(name, parent); break;
        case Button:
        // The same widget as a plain button: nothing here makes it close the window, and its
        // picture comes from the row's Icon.
        case CloseButton: control = new QPushButton(Latin1(row.Caption), parent); break;
        case Group:
            // The items are fetched here, once, and a row without an item function gets an empty
            // list. Selected is an index into them, so the 2 of the precision group means
            // "Extended".
            control = new RadioGroup(Latin1(row.Caption), row.Items != nullptr ? row.Items() : QStringList(),
                                     row.Selected, parent);
            break;
        case Report: control = new ReportPane(parent); break;
    }
    control->setObjectName(name);

    if (row.Kind == Label) {
        // The label sizes are those of the text in the original font; with
        // another font a label grows to its text rather than clip it.
        const QSize hint = control->sizeHint();
        // Each dimension takes the larger value on its own: Label1 has 46 by 13, so a text needing
        // 52 by 12 makes it 52 by 13. Its top left corner stays, and it grows to the right and
        // downwards without moving its neighbours.
        control->setGeometry(row.Geometry.x(), row.Geometry.y(), std::max(row.Geometry.width(), hint.width()),
                             std::max(row.Geometry.height(), hint.height()));
    } else {
        control->setGeometry(row.Geometry);
    }

    if (row.Icon != ControlIcon::NoIcon) {
        const QIcon icon = IconOf(row.Icon, *control->style());
        // Both QToolButton and QPushButton derive from QAbstractButton, so one cast serves the
        // speed buttons and the close button. An icon on any other kind of row is ignored.
        if (auto* button = qobject_cast<QAbstractButton*>(control)) button->setIcon(icon);
    }
    // Must follow setGeometry and setIcon, as the fit compares the button's width with caption and
    // icon together. The speed buttons are QToolButtons without a caption and are passed over.
    if (auto* button = qobject_cast<QPushButton*>(control)) {
        FitCaption(button);
    }
    // An edit's hint goes through SetHint even when the row has none, and then it is an empty
    // string. Other controls get a tool tip only if the row has a hint.
    if (auto* edit = qobject_cast<InfoEdit*>(control)) {
        edit->SetHint(Latin1(row.Hint));  // and the edit's text, which may not fit
    } else if (row.Hint != nullptr) {
        control->setToolTip(Latin1(row.Hint));
    }
    // An edit box is in the hint colours by itself. Elsewhere a style sheet
    // gives them, which holds under every style, as the edits' does; its
    // selector is the control's own class, so that its scroll bars and
    // other parts keep the style's colours.
    if (row.Colours == Info && qobject_cast<InfoEdit*>(control) == nullptr) {
        // In a style sheet's selector Qt wants "--" where a class name has "::", so a class A::B
        // is written A--B. With the colons left in, the rule would not match the control.
        const QString type =
            QString::fromLatin1(control->metaObject()->className()).replace(QLatin1String("::"), QLatin1String("--"));
        // QColor's name gives the colour as "#rrggbb", a form that style sheets accept.
        control->setStyleSheet(QStringLiteral("%1 { background-color: %2; color: %3; }")
                                   .arg(type, InfoEdit::InfoBackground().name(), InfoEdit::InfoText().name()));
    }
    if (auto* report = qobject_cast<ReportPane*>(control)) {
        report->Add(row.Name);  // the design-time content, removed by FormCreate
    }
    return control;
}

}  // namespace ostravine
