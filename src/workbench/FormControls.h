// The window's controls as one table: what each is, where it sits, how the keyboard reaches it, what it runs.
#pragma once

#include <span>
#include <variant>

#include <QRect>
#include <QStringList>

class QLabel;
class QPushButton;
class QToolButton;
class QWidget;

namespace ostravine {

class InfoEdit;
class RadioGroup;
class ReportPane;
class RunProgress;
class TMainForm;

// The product's name, which titles the window's message boxes.
inline constexpr const char* ProductName = "Ostravine";

inline constexpr int ClientWidth = 860;
inline constexpr int ClientHeight = 584;
inline constexpr int PanelHeight = 41;
inline constexpr int ProgressLeft = 216;  // right of the panel's picture buttons

// The report pane's place in the layout: a larger window grows it, and
// moves the controls right of it and below it by as much.
inline constexpr QRect ReportPaneRect{336, 56, 377, 441};

// A caption as drawn: "&" marks the shortcut letter, "&&" is an ampersand.
QString ShownCaption(const QString& caption);

enum class ControlKind {
    Panel,        // along the top edge; the only control that follows the window's width
    SpeedButton,  // a flat picture button, reached by Tab and by its shortcut
    Progress,
    Label,  // grows to its text where the font is wider than the layout's
    Edit,   // read-only; shows its own name until the window empties it
    Button,
    Group,        // a radio group, whose items come with the row
    Report,       // shows its own name until the window empties it
    CloseButton,  // closes the window; it needs no handler
};

enum class ControlColours { Face, Info };  // the window's own, or the desktop's hint colours

enum class ControlIcon { NoIcon, Save, Print, PreciseView, Close, OpenCandidates, ReloadCandidates, About };

using ControlHandler = void (TMainForm::*)();

// The member of TMainForm that a row's control is kept in. Its type must be
// the one the row's kind makes: the window refuses a row where it is not.
using ControlMember = std::variant<QWidget * TMainForm::*, QToolButton * TMainForm::*, RunProgress * TMainForm::*,
                                   QLabel * TMainForm::*, InfoEdit * TMainForm::*, QPushButton * TMainForm::*,
                                   RadioGroup * TMainForm::*, ReportPane * TMainForm::*>;

struct ControlRow {
    const char* Name;  // the object name, by which tests and the desktop's tools find it
    ControlKind Kind;
    ControlMember Member;
    QRect Geometry;          // in the client area, or in Parent
    const char* Caption;     // a button's or label's text, a group's title; null for the other kinds
    int TabPosition;         // 1 for the first stop, which has the focus at start; 0 for none
    ControlHandler Handler;  // what a click or a new selection runs; null for none
    ControlColours Colours;
    const char* Hint = nullptr;  // shown on hover
    ControlIcon Icon = ControlIcon::NoIcon;
    QWidget* TMainForm::*Parent = nullptr;  // null: the window; a parent's row comes before its children
    QStringList (*Items)() = nullptr;       // a radio group's items
    int Selected = 0;                       // and the one selected at design time
};

// In the order of creation, which is the order in which the window visits
// its children (ClearAllEdits) and stacks them.
std::span<const ControlRow> FormControls();

// Makes the row's control: named, placed, captioned, coloured, with its hint,
// picture and items. The window keeps it, wires it and orders the tab stops.
QWidget* MakeControl(const ControlRow& row, QWidget* parent);

}  // namespace ostravine
