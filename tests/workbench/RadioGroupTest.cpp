// The radio group's selection event: once per change, by user or by code.
#include <stdexcept>

#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>

#include "platform/Errors.h"
#include "workbench/RadioGroup.h"

using ostravine::RadioGroup;

class RadioGroupTest : public QObject {
    Q_OBJECT

private:
    // Records the index the handler sees each time it runs.
    struct Recorder {
        QList<int> seen;
    };

    static RadioGroup* MakeGroup(QWidget& parent, Recorder& recorder) {
        auto* group = new RadioGroup(QStringLiteral("Group"),
                                     {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}, 0, &parent);
        group->setGeometry(0, 0, 160, 120);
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

        QVERIFY_THROWS_EXCEPTION(ostravine::MessageError, group->SetItemIndex(1));
        QCOMPARE(failures.count(), 0);

        parent.show();
        QVERIFY(QTest::qWaitForWindowExposed(&parent));
        QRadioButton* first = group->Button(0);
        QTest::mouseClick(first, Qt::LeftButton, {}, QPoint(6, first->height() / 2));
        QCOMPARE(failures.count(), 1);
        QCOMPARE(failures.at(0).at(0).toString(), QStringLiteral("Invalid Function Number"));
    }
};

QTEST_MAIN(RadioGroupTest)
#include "RadioGroupTest.moc"
