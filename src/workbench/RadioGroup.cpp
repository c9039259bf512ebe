// A captioned group of exclusive radio items with a selection event.
#include "workbench/RadioGroup.h"

#include <algorithm>
#include <exception>
#include <stdexcept>

#include <QApplication>
#include <QButtonGroup>
#include <QKeyEvent>
#include <QRadioButton>
#include <QResizeEvent>
#include <QScrollBar>
#include <QWheelEvent>
#include <QStyle>
#include <QStyleOptionGroupBox>

namespace ostravine {

RadioGroup::RadioGroup(const QString& caption, const QStringList& items, int selected, QWidget* parent)
    : QGroupBox(caption, parent),
      buttons_(new QButtonGroup(this)),
      items_(new QWidget(this)),
      scroll_(new QScrollBar(Qt::Vertical, this)) {
    // The group stays one tab stop: the bar is worked by the mouse, and the
    // keyboard scrolls by moving the selection.
    scroll_->setFocusPolicy(Qt::NoFocus);
    scroll_->hide();
    connect(scroll_, &QScrollBar::valueChanged, this, [this] { LayOutItems(); });
    buttons_->setExclusive(true);
    AddItems(items, selected);
    connect(buttons_, &QButtonGroup::idToggled, this, &RadioGroup::UserToggled);
    connect(buttons_, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
        if (!checked) return;
        if (!ContainsFocus()) KeepTabStopOnSelection();
        ScrollIntoView(id);
    });
    KeepTabStopOnSelection();
    LayOutItems();
}

void RadioGroup::AddItems(const QStringList& items, int selected) {
    for (int i = 0; i < items.size(); ++i) {
        auto* button = new QRadioButton(items[i], items_);
        buttons_->addButton(button, i);
        button->installEventFilter(this);
        button->setEnabled(isEnabled());
    }
    if (selected >= 0 && selected < items.size()) {
        buttons_->button(selected)->setChecked(true);  // the design-time selection runs no event
    }
}

void RadioGroup::SetItems(const QStringList& items, int selected) {
    const bool hadFocus = ContainsFocus();
    const bool wasChanging = changingFromCode_;
    changingFromCode_ = true;
    for (QAbstractButton* button : buttons_->buttons()) {
        buttons_->removeButton(button);
        delete button;
    }
    AddItems(items, selected);
    for (QAbstractButton* button : buttons_->buttons()) button->show();
    changingFromCode_ = wasChanging;
    scroll_->setValue(0);
    KeepTabStopOnSelection();
    LayOutItems();
    ScrollIntoView(selected);
    if (hadFocus && ItemIndex() >= 0) buttons_->button(ItemIndex())->setFocus(Qt::OtherFocusReason);
}

int RadioGroup::Count() const { return static_cast<int>(buttons_->buttons().size()); }

QString RadioGroup::ItemText(int index) const {
    if (index < 0 || index >= Count()) {
        throw std::out_of_range("radio group item index out of range");
    }
    return buttons_->button(index)->text();
}

QString RadioGroup::SelectedText() const {
    const int index = ItemIndex();
    return index < 0 ? QString() : ItemText(index);
}

int RadioGroup::ItemIndex() const { return buttons_->checkedId(); }

QRadioButton* RadioGroup::Button(int index) const { return qobject_cast<QRadioButton*>(buttons_->button(index)); }

void RadioGroup::ShowItemIndex(int index) {
    if (index < 0 || index >= Count()) {
        throw std::out_of_range("radio group item index out of range");
    }
    const bool wasChanging = changingFromCode_;
    changingFromCode_ = true;
    buttons_->button(index)->setChecked(true);
    changingFromCode_ = wasChanging;
}

void RadioGroup::SetItemIndex(int index) {
    if (index < -1 || index >= Count()) {
        throw std::out_of_range("radio group item index out of range");
    }
    if (index == ItemIndex()) {
        return;
    }
    {
        // Checking a button from code toggles the old one off and the new one
        // on; neither toggle is a user's click, and the event runs below, once,
        // outside Qt's signal delivery so that its exception reaches our caller.
        const bool wasChanging = changingFromCode_;
        changingFromCode_ = true;
        if (index < 0) {
            buttons_->setExclusive(false);
            buttons_->checkedButton()->setChecked(false);
            buttons_->setExclusive(true);
        } else {
            buttons_->button(index)->setChecked(true);
        }
        changingFromCode_ = wasChanging;
    }
    if (index >= 0 && onClick_) {
        onClick_();
    }
}

void RadioGroup::UserToggled(int /*id*/, bool checked) {
    if (!checked || changingFromCode_ || !onClick_) {
        return;
    }
    try {
        onClick_();
    } catch (const std::exception& error) {
        emit ClickFailed(QString::fromUtf8(error.what()));
    } catch (...) {
        emit ClickFailed(QStringLiteral("Unknown exception"));
    }
}

bool RadioGroup::ContainsFocus() const {
    const QWidget* focused = QApplication::focusWidget();
    return focused != nullptr && isAncestorOf(focused);
}

// While the focus is inside the group, Qt keeps the tab stop on the focused
// item, so that Tab leaves the group. Once the focus is elsewhere the stop
// goes to the selected item: Qt would leave it on the item that had the
// focus last, which a selection made from code or a press that was not a
// click leaves unselected.
void RadioGroup::KeepTabStopOnSelection() {
    const int selected = std::max(ItemIndex(), 0);
    for (int i = 0; i < Count(); ++i) {
        buttons_->button(i)->setFocusPolicy(i == selected ? Qt::StrongFocus : Qt::ClickFocus);
    }
}

bool RadioGroup::SelectByArrow(int fromIndex, int key) {
    const int step = key == Qt::Key_Up || key == Qt::Key_Left ? -1 : 1;
    for (int n = 1; n < Count(); ++n) {
        QAbstractButton* next = buttons_->button(((fromIndex + step * n) % Count() + Count()) % Count());
        if (next->isEnabled() && next->isVisible()) {
            next->setFocus(step < 0 ? Qt::BacktabFocusReason : Qt::TabFocusReason);
            next->click();  // as a user's click: the event runs once, through UserToggled
            return true;
        }
    }
    return false;
}

bool RadioGroup::eventFilter(QObject* watched, QEvent* event) {
    auto* button = qobject_cast<QAbstractButton*>(watched);
    const int index = button != nullptr ? buttons_->id(button) : -1;
    if (index >= 0 && event->type() == QEvent::FocusOut && !ContainsFocus()) {
        KeepTabStopOnSelection();
    } else if (index >= 0 && event->type() == QEvent::FocusIn &&
               static_cast<QFocusEvent*>(event)->reason() != Qt::MouseFocusReason) {
        // Not under a press: the item would move away before its release.
        ScrollIntoView(index);
    } else if (index >= 0 && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool plain = (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
        switch (key->key()) {
            case Qt::Key_Up:
            case Qt::Key_Down:
            case Qt::Key_Left:
            case Qt::Key_Right:
                if (plain) {
                    SelectByArrow(index, key->key());
                    return true;
                }
                break;
            default: break;
        }
    }
    return QGroupBox::eventFilter(watched, event);
}

void RadioGroup::resizeEvent(QResizeEvent* event) {
    QGroupBox::resizeEvent(event);
    LayOutItems();
}

// The items share the group's contents area evenly, one column; where
// that area lies depends on how the style draws the caption and frame.
// Rows lower than a line of text would overlap: then each keeps a row of
// its own and the column scrolls, clipped to the contents area.
void RadioGroup::LayOutItems() {
    const int count = Count();
    if (count == 0) {
        return;
    }
    QStyleOptionGroupBox option;
    initStyleOption(&option);
    const QRect contents = style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxContents, this);
    const int rowHeight = (contents.height() - 4) / count;
    if (rowHeight >= fontMetrics().height()) {
        scrolledRowHeight_ = 0;
        scroll_->hide();
        items_->setGeometry(rect());
        for (int i = 0; i < count; ++i) {
            buttons_->button(i)->setGeometry(contents.left() + 6, contents.top() + 2 + i * rowHeight,
                                             contents.width() - 12, rowHeight);
        }
        return;
    }
    const int indicator = style()->pixelMetric(QStyle::PM_ExclusiveIndicatorHeight, nullptr, this);
    scrolledRowHeight_ = std::max(fontMetrics().height() + 4, indicator + 4);
    const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, scroll_);
    const QRect view(contents.left() + 2, contents.top() + 2, std::max(contents.width() - 4 - bar, 1),
                     std::max(contents.height() - 4, 1));
    items_->setGeometry(view);
    scroll_->setGeometry(view.right() + 1, view.top(), bar, view.height());
    {
        const QSignalBlocker quiet(scroll_);  // the range may move the value: laid out below
        scroll_->setRange(0, std::max(0, count * scrolledRowHeight_ - view.height()));
        scroll_->setPageStep(view.height());
        scroll_->setSingleStep(scrolledRowHeight_);
    }
    scroll_->show();
    for (int i = 0; i < count; ++i) {
        buttons_->button(i)->setGeometry(4, i * scrolledRowHeight_ - scroll_->value(), view.width() - 4,
                                         scrolledRowHeight_);
    }
}

bool RadioGroup::Scrolls() const { return scrolledRowHeight_ > 0; }

void RadioGroup::ScrollIntoView(int index) {
    if (!Scrolls() || index < 0 || index >= Count()) return;
    const int top = index * scrolledRowHeight_;
    const int height = items_->height();
    if (top < scroll_->value()) {
        scroll_->setValue(top);
    } else if (top + scrolledRowHeight_ > scroll_->value() + height) {
        scroll_->setValue(top + scrolledRowHeight_ - height);
    }
}

void RadioGroup::wheelEvent(QWheelEvent* event) {
    if (!Scrolls()) {
        QGroupBox::wheelEvent(event);
        return;
    }
    QCoreApplication::sendEvent(scroll_, event);
}

}  // namespace ostravine
