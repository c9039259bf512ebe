// A captioned group of exclusive radio items with a selection event.
#pragma once

#include <functional>

#include <QGroupBox>
#include <QStringList>

class QButtonGroup;
class QRadioButton;
class QScrollBar;

namespace ostravine {

// The click event runs exactly once whenever the selected item changes,
// whether the user or code changed it, and never when the selected item is
// selected again. It runs after ItemIndex() already reports the new item.
//
// From the keyboard the group is one stop of the tab order, on its selected
// item; the arrow keys select the next or previous item, round the group.
//
// The items share the group's frame evenly while each row is still as high
// as a line of text; more items than that keep rows of their own height and
// scroll inside the frame, and the selected or focused item is scrolled
// into view.
class RadioGroup : public QGroupBox {
    Q_OBJECT

public:
    RadioGroup(const QString& caption, const QStringList& items, int selected, QWidget* parent = nullptr);

    int Count() const;
    QString ItemText(int index) const;
    QString SelectedText() const;  // empty when no item is selected
    int ItemIndex() const;         // -1 when no item is selected

    // -1 selects nothing and runs no event; an index outside -1..Count()-1
    // throws std::out_of_range. An exception of the event handler reaches
    // the caller.
    void SetItemIndex(int index);

    // Shows an item selected without running the event: a run on its own
    // thread selected it and applied it there.
    void ShowItemIndex(int index);
    // New items in place of the old, with `selected` checked and no event
    // run: the candidate lists changed under the group.
    void SetItems(const QStringList& items, int selected);
    void SetOnClick(std::function<void()> onClick) { onClick_ = std::move(onClick); }
    QRadioButton* Button(int index) const;

    // Whether the items scroll inside the frame, and the bar that does it.
    bool Scrolls() const;
    QScrollBar* ScrollBar() const { return scroll_; }

signals:
    // The event handler threw while running for a selection made by the user;
    // Qt's event delivery must not be crossed by the exception.
    void ClickFailed(const QString& message);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void AddItems(const QStringList& items, int selected);
    void UserToggled(int id, bool checked);
    void LayOutItems();
    bool ContainsFocus() const;
    void KeepTabStopOnSelection();
    bool SelectByArrow(int fromIndex, int key);
    void ScrollIntoView(int index);

    QButtonGroup* buttons_;
    QWidget* items_;      // the buttons' parent; the frame's contents while they scroll
    QScrollBar* scroll_;  // shown only while they do
    int scrolledRowHeight_ = 0;
    std::function<void()> onClick_;
    bool changingFromCode_ = false;
};

}  // namespace ostravine
