// A captioned group of exclusive radio items with a selection event.
#include "workbench/RadioGroup.h"

#include <exception>
#include <stdexcept>

#include <QButtonGroup>
#include <QRadioButton>
#include <QResizeEvent>
#include <QStyle>
#include <QStyleOptionGroupBox>

namespace ostravine {

RadioGroup::RadioGroup(const QString& caption, const QStringList& items, int selected, QWidget* parent)
    : QGroupBox(caption, parent), buttons_(new QButtonGroup(this)) {
    buttons_->setExclusive(true);
    for (int i = 0; i < items.size(); ++i) {
        auto* button = new QRadioButton(items[i], this);
        buttons_->addButton(button, i);
    }
    if (selected >= 0 && selected < items.size()) {
        buttons_->button(selected)->setChecked(true);  // the design-time selection runs no event
    }
    connect(buttons_, &QButtonGroup::idToggled, this, &RadioGroup::UserToggled);
    LayOutItems();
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

QRadioButton* RadioGroup::Button(int index) const {
    return qobject_cast<QRadioButton*>(buttons_->button(index));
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

void RadioGroup::resizeEvent(QResizeEvent* event) {
    QGroupBox::resizeEvent(event);
    LayOutItems();
}

// The items share the group's contents area evenly, one column; where
// that area lies depends on how the style draws the caption and frame.
void RadioGroup::LayOutItems() {
    const int count = Count();
    if (count == 0) {
        return;
    }
    QStyleOptionGroupBox option;
    initStyleOption(&option);
    const QRect contents = style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxContents, this);
    const int rowHeight = (contents.height() - 4) / count;
    for (int i = 0; i < count; ++i) {
        buttons_->button(i)->setGeometry(contents.left() + 6, contents.top() + 2 + i * rowHeight,
                                         contents.width() - 12, rowHeight);
    }
}

}  // namespace ostravine
