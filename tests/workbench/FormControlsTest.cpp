// The table of the window's controls against the window made from it: each
// row's control exists under its name and in its member, takes its place in
// the tab order, is wired to its handler and shows its texts and colours.
#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include <QAbstractButton>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "FormInFolder.h"
#include "workbench/FormControls.h"
#include "workbench/InfoEdit.h"
#include "workbench/MainForm.h"
#include "workbench/RadioGroup.h"
#include "workbench/ReportPane.h"
#include "workbench/RunProgress.h"

using namespace ostravine;

namespace {

QWidget* ControlOf(const TMainForm& form, const ControlRow& row) {
    return std::visit([&form](auto member) -> QWidget* { return form.*member; }, row.Member);
}

QWidget* ParentOf(const TMainForm& form, const ControlRow& row) {
    // The panel is pinned to the window, outside the area that scrolls.
    if (row.Kind == ControlKind::Panel) return const_cast<TMainForm*>(&form);
    return row.Parent == nullptr ? form.Client : form.*row.Parent;
}

// The colour a control shows well inside its right edge, away from any text;
// a scrolling control shows its content in its viewport.
QColor ShownColour(QWidget* control) {
    if (auto* report = qobject_cast<ReportPane*>(control)) control = report->viewport();
    const QImage image = control->grab().toImage();
    return image.pixelColor(image.width() - 6, image.height() / 2);
}

bool Holds(QWidget* control, QWidget* focused) {
    return focused != nullptr && (focused == control || control->isAncestorOf(focused));
}

std::vector<const ControlRow*> TabStops() {
    std::vector<const ControlRow*> stops;
    for (const ControlRow& row : FormControls()) {
        if (row.TabPosition != 0) stops.push_back(&row);
    }
    std::sort(stops.begin(), stops.end(),
              [](const ControlRow* a, const ControlRow* b) { return a->TabPosition < b->TabPosition; });
    return stops;
}

}  // namespace

class FormControlsTest : public QObject, public FormInFolder {
    Q_OBJECT

    void ShowActive() {
        form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
    }

private slots:
    void initTestCase() { StartProgram(); }

    // No handler runs here: the one test that clicks stops each at the gate.
    void init() {
        Enter();
        MakeForm();
    }

    void cleanup() { Leave(); }

    // Each row's control is the window's child of that name, kept in the
    // row's member, under the row's parent; the window has no control that
    // no row made.
    void EveryRowIsMadeNamedAndKept() {
        std::set<std::string> names;
        std::set<QWidget*> made;
        for (const ControlRow& row : FormControls()) {
            QVERIFY2(names.insert(row.Name).second, row.Name);
            QWidget* control = ControlOf(*form, row);
            QVERIFY2(control != nullptr, row.Name);
            QCOMPARE(form->findChild<QWidget*>(QString::fromLatin1(row.Name)), control);
            QVERIFY2(control->parentWidget() == ParentOf(*form, row), row.Name);
            made.insert(control);
        }
        for (QWidget* child : form->Client->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (!child->isWindow()) QVERIFY2(made.count(child) == 1, qPrintable(child->objectName()));
        }
    }

    // The tab positions run 1, 2, ... without a gap or a repeat; Tab walks
    // them in that order from the first, which has the focus at start, and
    // comes round to it again, so no control outside the table's order is a
    // stop. Backtab walks back.
    void TabWalksTheTabPositionsRoundTheWindow() {
        const std::vector<const ControlRow*> stops = TabStops();
        QVERIFY(stops.size() >= 2);
        for (std::size_t i = 0; i < stops.size(); ++i) {
            QVERIFY2(stops[i]->TabPosition == static_cast<int>(i) + 1, stops[i]->Name);
        }
        ShowActive();
        QVERIFY2(Holds(ControlOf(*form, *stops.front()), QApplication::focusWidget()), stops.front()->Name);
        for (std::size_t step = 1; step <= stops.size(); ++step) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            const ControlRow& expected = *stops[step % stops.size()];
            QVERIFY2(Holds(ControlOf(*form, expected), QApplication::focusWidget()), expected.Name);
        }
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        QVERIFY2(Holds(ControlOf(*form, *stops.back()), QApplication::focusWidget()), stops.back()->Name);
        for (const ControlRow& row : FormControls()) {
            if (row.TabPosition == 0) QVERIFY2(!(ControlOf(*form, row)->focusPolicy() & Qt::TabFocus), row.Name);
        }
    }

    // A click on a control, or a new item of a group chosen with the mouse,
    // runs the row's handler and no other; every button and group has one,
    // and the close button closes the window.
    void EveryControlRunsItsRowsHandler() {
        std::vector<ControlHandler> ran;
        form->SetHandlerGate([&ran](ControlHandler handler) {
            ran.push_back(handler);
            return false;  // the wiring is under test, not the runs
        });
        ShowActive();
        const ControlRow* close = nullptr;
        for (const ControlRow& row : FormControls()) {
            QWidget* control = ControlOf(*form, row);
            switch (row.Kind) {
                case ControlKind::Button:
                case ControlKind::SpeedButton:
                case ControlKind::Group: QVERIFY2(row.Handler != nullptr, row.Name); break;
                case ControlKind::CloseButton: close = &row; continue;
                default: break;
            }
            ran.clear();
            if (auto* group = qobject_cast<RadioGroup*>(control)) {
                QVERIFY2(group->Count() >= 2, row.Name);
                QRadioButton* other = group->Button((group->ItemIndex() + 1) % group->Count());
                QTest::mouseClick(other, Qt::LeftButton, {}, QPoint(6, other->height() / 2));
            } else if (auto* button = qobject_cast<QAbstractButton*>(control)) {
                button->click();
            } else {
                QTest::mouseClick(control, Qt::LeftButton);
            }
            const std::vector<ControlHandler> expected =
                row.Handler == nullptr ? std::vector<ControlHandler>{} : std::vector<ControlHandler>{row.Handler};
            QVERIFY2(ran == expected, row.Name);
        }
        QVERIFY(failures.isEmpty());
        QVERIFY(form->isVisible());
        QVERIFY(close != nullptr);
        qobject_cast<QAbstractButton*>(ControlOf(*form, *close))->click();
        QVERIFY(!form->isVisible());
    }

    // A caption, hint or picture in a row is what its control shows, and a
    // control shows none that its row does not give; a kind that shows a
    // caption or a picture has one; a group starts on its row's item.
    void EveryControlShowsItsRowsTexts() {
        for (const ControlRow& row : FormControls()) {
            QWidget* control = ControlOf(*form, row);
            const QString caption = QString::fromLatin1(row.Caption);
            QString shown;
            if (auto* button = qobject_cast<QAbstractButton*>(control)) shown = button->text();
            if (auto* label = qobject_cast<QLabel*>(control)) shown = label->text();
            if (auto* group = qobject_cast<QGroupBox*>(control)) shown = group->title();
            QCOMPARE(shown, caption);
            switch (row.Kind) {
                case ControlKind::Button:
                case ControlKind::CloseButton:
                case ControlKind::Label:
                case ControlKind::Group: QVERIFY2(!caption.isEmpty(), row.Name); break;
                case ControlKind::SpeedButton: QVERIFY2(row.Icon != ControlIcon::NoIcon, row.Name); break;
                default: break;
            }
            QCOMPARE(control->toolTip(), QString::fromLatin1(row.Hint));
            if (auto* button = qobject_cast<QAbstractButton*>(control)) {
                QVERIFY2(button->icon().isNull() == (row.Icon == ControlIcon::NoIcon), row.Name);
            }
            if (auto* group = qobject_cast<RadioGroup*>(control)) {
                QVERIFY2(row.Items != nullptr, row.Name);
                QStringList items;
                for (int i = 0; i < group->Count(); ++i) items << group->ItemText(i);
                QCOMPARE(items, row.Items());
                QCOMPARE(group->ItemIndex(), row.Selected);
            }
        }
    }

    // Info rows show the desktop's hint background, the others do not.
    void EveryControlShowsItsRowsColours() {
        ShowActive();
        const QColor infoBackground = InfoEdit::InfoBackground();
        for (const ControlRow& row : FormControls()) {
            const QColor shown = ShownColour(ControlOf(*form, row));
            if (row.Colours == ControlColours::Info) {
                QVERIFY2(shown == infoBackground, row.Name);
            } else {
                QVERIFY2(shown != infoBackground, row.Name);
            }
        }
    }

    // Every control lies inside its parent and clear of its siblings, as
    // laid out in the window's font (labels grown to their text included).
    void EveryControlLiesInsideItsParentAndApart() {
        const QRect client(0, 0, ClientWidth, ClientHeight);
        QCOMPARE(form->Client->rect(), client);
        const auto rows = FormControls();
        for (auto a = rows.begin(); a != rows.end(); ++a) {
            QWidget* control = ControlOf(*form, *a);
            const QRect inside = a->Parent == nullptr ? client : ParentOf(*form, *a)->rect();
            QVERIFY2(inside.contains(control->geometry()), a->Name);
            for (auto b = a + 1; b != rows.end(); ++b) {
                if (b->Parent != a->Parent) continue;
                QVERIFY2(!control->geometry().intersects(ControlOf(*form, *b)->geometry()),
                         qPrintable(QStringLiteral("%1 and %2").arg(a->Name, b->Name)));
            }
        }
    }
};

QTEST_MAIN(FormControlsTest)
#include "FormControlsTest.moc"
