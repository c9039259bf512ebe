// A read-only edit box in the window's information colours.
#include "workbench/InfoEdit.h"

#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QStyle>
#include <QStyleOptionFrame>

#include "workbench/ToolTipText.h"

namespace ostravine {

namespace {

// Undoes the sRGB gamma of each channel, then adds the channels by weight. The weights sum to 1,
// so black gives 0 and white gives 1.
double RelativeLuminance(const QColor& colour) {
    const auto linear = [](double channel) {
        return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) + 0.0722 * linear(colour.blueF());
}

// Black's and white's contrasts with one background always multiply to 21, so the larger is at
// least 4.58 and the fallback meets ReadableContrast. On pure blue (luminance 0.0722), white gives
// 1.05 / 0.1222 = 8.6 and black 2.4, so white is taken.
QColor ReadableTextColour(const QColor& background) {
    const QColor preferred = InfoEdit::InfoText();
    if (InfoEdit::ContrastRatio(preferred, background) >= InfoEdit::ReadableContrast) {
        return preferred;
    }
    const QColor black(Qt::black), white(Qt::white);
    return InfoEdit::ContrastRatio(white, background) > InfoEdit::ContrastRatio(black, background) ? white : black;
}

}  // namespace

InfoEdit::InfoEdit(const QString& designText, QWidget* parent)
    : QLineEdit(designText, parent), background_(InfoBackground()) {
    setReadOnly(true);
    // Reads background_, which the initialiser list has set by now.
    ApplyColours();
    // setText leaves the cursor after the last character, which scrolls a
    // long text to its end; the start is what tells names apart.
    connect(this, &QLineEdit::textChanged, this, [this] {
        setCursorPosition(0);
        ShowToolTip();
    });
}

void InfoEdit::SetHint(const QString& hint) {
    hint_ = hint;
    ShowToolTip();
}

// Has to run after a change of either text or hint, since the tooltip joins both. With neither, it
// is set empty and nothing pops up.
void InfoEdit::ShowToolTip() {
    if (text().isEmpty()) {
        setToolTip(hint_.isEmpty() ? QString() : ToolTipText(hint_));
        return;
    }
    setToolTip(ToolTipText(hint_.isEmpty() ? text() : text() + QStringLiteral("\n\n") + hint_));
}

// Where QLineEdit draws its text: the style's contents area less its own
// margin of two pixels on either side.
QRect InfoEdit::TextArea() const {
    QStyleOptionFrame option;
    initStyleOption(&option);
    const QMargins margins = textMargins();
    return style()
        ->subElementRect(QStyle::SE_LineEditContents, &option, this)
        .marginsRemoved(margins)
        .adjusted(2, 0, -2, 0);
}

// Measures against the same TextArea that paintEvent draws in, so the two agree on what fits; a
// text exactly as wide as the area is not shortened.
bool InfoEdit::Elided() const { return fontMetrics().horizontalAdvance(text()) > TextArea().width(); }

void InfoEdit::paintEvent(QPaintEvent* event) {
    // With the focus, the base class paints, so that the cursor, the selection and scrolling work
    // on the whole text.
    if (hasFocus() || text().isEmpty() || !Elided()) {
        QLineEdit::paintEvent(event);
        return;
    }
    QPainter painter(this);
    QStyleOptionFrame option;
    initStyleOption(&option);
    style()->drawPrimitive(QStyle::PE_PanelLineEdit, &option, &painter, this);
    const QRect area = TextArea();
    // The Active group is used even while the window is inactive.
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::Text));
    painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter,
                     fontMetrics().elidedText(text(), Qt::ElideRight, area.width()));
}

QColor InfoEdit::InfoBackground() { return QApplication::palette().color(QPalette::ToolTipBase); }

QColor InfoEdit::InfoText() { return QApplication::palette().color(QPalette::ToolTipText); }

double InfoEdit::ContrastRatio(const QColor& a, const QColor& b) {
    const double la = RelativeLuminance(a), lb = RelativeLuminance(b);
    // Taking the larger luminance first makes the order of the arguments irrelevant: equal colours
    // give 1, black and white 1.05 / 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

void InfoEdit::SetBackground(const QColor& colour) {
    if (colour == background_) {
        return;
    }
    background_ = colour;
    ApplyColours();
}

void InfoEdit::ApplyColours() {
    // name() writes #rrggbb, so any transparency of the colour is dropped.
    setStyleSheet(QStringLiteral("QLineEdit { background-color: %1; color: %2; }")
                      .arg(background_.name(), ReadableTextColour(background_).name()));
}

void InfoEdit::mouseReleaseEvent(QMouseEvent* event) {
    // The base class finishes its own mouse handling first, so a selection made by a Clicked
    // handler is not disturbed by it.
    QLineEdit::mouseReleaseEvent(event);
    // A press in the box sends its release here even when the pointer has left, so dragging out
    // before letting go emits nothing.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        emit Clicked();
    }
}

}  // namespace ostravine
