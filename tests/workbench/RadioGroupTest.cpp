// The radio group's selection event: once per change, by user or by code.
#include <stdexcept>

#include <QRadioButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include "platform/Errors.h"
#include "workbench/RadioGroup.h"

using ostravine::RadioGroup;

// Drives a RadioGroup through code, mouse, keyboard and wheel and checks its index, its events and
// the geometry of its buttons. Each test builds its own parent widget and group, so none depends
// on what another left behind. Tests of the plain event use a three-item group whose handler logs
// to a Recorder; those of a throwing handler and of a long list build their own group. Tests that
// click, scroll or measure show the parent and wait for exposure first.
class RadioGroupTest : public QObject {
    Q_OBJECT

private:
    // Records the index the handler sees each time it runs.
    struct Recorder {
        // One entry per run, in order, so a single comparison checks how often the handler ran and
        // what it saw.
        QList<int> seen;
    };

    // The parent owns the returned group, while the handler keeps only a reference to the
    // recorder, which must therefore outlive every selection change.
    static RadioGroup* MakeGroup(QWidget& parent, Recorder& recorder) {
        auto* group = new RadioGroup(QStringLiteral("Group"),
                                     {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}, 0, &parent);
        group->setGeometry(0, 0, 160, 120);
        // Reading the index inside the handler proves that the group already holds the new
        // selection when the event runs.
        group->SetOnClick([group, &recorder] { recorder.seen.append(group->ItemIndex()); });
        return group;
    }

private slots:
    void OpensOnItsDesignSelectionWithoutAnEvent() {
        QWidget parent;
        Recorder recorder;
        RadioGroup* group = MakeGroup(parent, recorder);
        QCOMPARE(group->Count(), 3);
        QCOMPARE(group->ItemIndex(), 0);
        QCOMPARE(group->SelectedText(), QStringLiteral("A"));
        QCOMPARE(group->ItemText(2), QStringLiteral("C"));
        QVERIFY(recorder.seen.isEmpty());
    }

    void ChangesFromCodeRunTheEventOnceAndReselectionRunsNothing() {
        QWidget parent;
        Recorder recorder;
        RadioGroup* group = MakeGroup(parent, recorder);
        group->SetItemIndex(2);
        group->SetItemIndex(2);
        group->SetItemIndex(0);
        group->SetItemIndex(0);
        group->SetItemIndex(1);
        // The group starts on 0, so of the calls 2, 2, 0, 0, 1 only the first 2, the first 0 and
        // the 1 are changes.
        QCOMPARE(recorder.seen, (QList<int>{2, 0, 1}));
        QVERIFY(group->Button(1)->isChecked());
        QVERIFY(!group->Button(0)->isChecked());
    }

    void UserClicksRunTheEventOnceAndClickingTheSelectedItemRunsNothing() {
        QWidget parent;
        Recorder recorder;
        RadioGroup* group = MakeGroup(parent, recorder);
        parent.show();
        QVERIFY(QTest::qWaitForWindowExposed(&parent));
        const auto click = [&](int item) {
            QRadioButton* button = group->Button(item);
            // A radio button reacts to clicks on its indicator and text, not on its whole row, so
            // the click lands near the left edge at half height.
            QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
        };
        click(1);
        click(1);
        click(2);
        click(0);
        QCOMPARE(recorder.seen, (QList<int>{1, 2, 0}));
        QCOMPARE(group->ItemIndex(), 0);
    }

    void MinusOneSelectsNothingWithoutAnEventAndOtherIndexesAreRefused() {
        QWidget parent;
        Recorder recorder;
        RadioGroup* group = MakeGroup(parent, recorder);
        group->SetItemIndex(-1);
        QCOMPARE(group->ItemIndex(), -1);
        QCOMPARE(group->SelectedText(), QString());
        QVERIFY(recorder.seen.isEmpty());
        // With three items the accepted indexes run from -1 to 2; 3 and -2 lie just outside, and
        // the refusal must leave the selection as it was.
        QVERIFY_THROWS_EXCEPTION(std::out_of_range, group->SetItemIndex(3));
        QVERIFY_THROWS_EXCEPTION(std::out_of_range, group->SetItemIndex(-2));
        QCOMPARE(group->ItemIndex(), -1);
        group->SetItemIndex(1);  // from nothing selected, a change like any other
        QCOMPARE(recorder.seen, (QList<int>{1}));
    }

    void AHandlerExceptionReachesCodeButNotQtsEventDelivery() {
        QWidget parent;
        auto* group = new RadioGroup(QStringLiteral("Group"), {QStringLiteral("A"), QStringLiteral("B")}, 0, &parent);
        group->setGeometry(0, 0, 160, 80);
        group->SetOnClick([] { throw ostravine::MessageError("Invalid Function Number"); });
        QSignalSpy failures(group, &RadioGroup::ClickFailed);

        // A caller in code gets the exception itself, so the signal must stay silent here.
        QVERIFY_THROWS_EXCEPTION(ostravine::MessageError, group->SetItemIndex(1));
        QCOMPARE(failures.count(), 0);

        parent.show();
        QVERIFY(QTest::qWaitForWindowExposed(&parent));
        // The throw did not undo the selection of item 1, so clicking item 0 is a change and runs
        // the handler again. Exceptions must not pass through Qt's event delivery, hence the
        // signal that carries the message.
        QRadioButton* first = group->Button(0);
        QTest::mouseClick(first, Qt::LeftButton, {}, QPoint(6, first->height() / 2));
        QCOMPARE(failures.count(), 1);
        QCOMPARE(failures.at(0).at(0).toString(), QStringLiteral("Invalid Function Number"));
    }
    // Where an item shows inside the group's frame; empty when scrolled away.
    static QRect ShownPart(RadioGroup& group, int index) {
        // Qt Test runs only slots that return void and take no arguments, so this helper can stand
        // among them.
        QRadioButton* button = group.Button(index);
        const QRect inGroup(button->mapTo(&group, QPoint(0, 0)), button->size());
        const QWidget* items = button->parentWidget();
        // Both rectangles are in the group's coordinates. An item 20 pixels high with its lower 8
        // past the edge gives a height of 12.
        return inGroup.intersected(QRect(items->mapTo(&group, QPoint(0, 0)), items->size()));
    }

    // A hundred candidates in a frame made for four: each item keeps a row
    // of a text line's height, the column scrolls inside the frame, and
    // whatever the keyboard, code or the wheel selects comes into view.
    void AHundredItemsScrollInsideTheFrameAndTheSelectionComesIntoView() {
        QWidget parent;
        QStringList items;
        for (int i = 0; i < 100; ++i) items << QStringLiteral("Candidate_%1").arg(i);
        auto* group = new RadioGroup(QStringLiteral("Double Function Selection"), items, 0, &parent);
        group->setGeometry(0, 0, 169, 137);
        parent.resize(200, 160);
        parent.show();
        QVERIFY(QTest::qWaitForWindowExposed(&parent));
        QVERIFY(group->Scrolls());
        QVERIFY(group->ScrollBar()->isVisible());
        const int line = group->fontMetrics().height();
        for (int i = 1; i < group->Count(); ++i) {
            QVERIFY(group->Button(i)->height() >= line);
            QVERIFY(group->Button(i)->y() >= group->Button(i - 1)->y() + group->Button(i - 1)->height());
        }
        // Whole rows at the top, none past the frame; the bar beside them.
        QVERIFY(ShownPart(*group, 0) == QRect(group->Button(0)->mapTo(group, QPoint(0, 0)), group->Button(0)->size()));
        QVERIFY(ShownPart(*group, 99).isEmpty());
        QVERIFY(!ShownPart(*group, 0).intersects(group->ScrollBar()->geometry()));

        group->SetItemIndex(99);  // as "Validate All" leaves it
        // Equal heights mean that the whole row is in view, not just a part of it.
        QCOMPARE(ShownPart(*group, 99).height(), group->Button(99)->height());
        QVERIFY(ShownPart(*group, 0).isEmpty());

        group->Button(99)->setFocus();
        QTest::keyClick(group->Button(99), Qt::Key_Down);  // round to the first
        QCOMPARE(group->ItemIndex(), 0);
        QCOMPARE(ShownPart(*group, 0).height(), group->Button(0)->height());

        const int before = group->ScrollBar()->value();
        // An angle delta of -120 is one notch towards the user, which scrolls down; item 0 is in
        // view, so there is room below.
        QWheelEvent wheel(QPointF(20, 60), group->mapToGlobal(QPointF(20, 60)), QPoint(), QPoint(0, -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(group, &wheel);  // where an item passes it on
        QVERIFY(group->ScrollBar()->value() > before);
        QCOMPARE(group->ItemIndex(), 0);  // the wheel scrolls, it selects nothing
    }

    // While the rows still fit, they share the frame as before and no bar shows.
    void FewItemsShareTheFrameEvenly() {
        QWidget parent;
        Recorder recorder;
        RadioGroup* group = MakeGroup(parent, recorder);
        parent.show();
        QVERIFY(QTest::qWaitForWindowExposed(&parent));
        QVERIFY(!group->Scrolls());
        QVERIFY(!group->ScrollBar()->isVisible());
        // Without a bar the buttons' container covers the whole group.
        QCOMPARE(group->Button(0)->parentWidget()->geometry(), group->rect());
        QCOMPARE(group->Button(1)->y() - group->Button(0)->y(), group->Button(2)->y() - group->Button(1)->y());
    }
};

// Widgets need a QApplication, which this macro creates before running the slots.
QTEST_MAIN(RadioGroupTest)
#include "RadioGroupTest.moc"
