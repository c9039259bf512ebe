// A read-only edit box in the window's information colours.
#include "workbench/InfoEdit.h"

#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QMouseEvent>
#include <QPalette>

namespace ostravine {

namespace {

// Undoes the sRGB gamma of each channel before weighting, so black gives 0 and white 1; alpha
// plays no part.
double RelativeLuminance(const QColor& colour) {
    const auto linear = [](double channel) {
        return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) + 0.0722 * linear(colour.blueF());
}

// Pure red shows the fallback: white reaches about 4.0 on it and black 5.25, so black is taken; a
// tie goes to black too.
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
    // Called directly, since SetBackground would return early: background_ already holds this
    // colour.
    ApplyColours();
    // setText leaves the cursor after the last character, which scrolls a
    // long text to its end; the start is what tells names apart.
    connect(this, &QLineEdit::textChanged, this, [this] { setCursorPosition(0); });
}

QColor InfoEdit::InfoBackground() { return QApplication::palette().color(QPalette::ToolTipBase); }

QColor InfoEdit::InfoText() { return QApplication::palette().color(QPalette::ToolTipText); }

// The order of the arguments does not matter. The 0.05 keeps black from dividing by zero: white on
// black is 1.05 / 0.05 = 21.
double InfoEdit::ContrastRatio(const QColor& a, const QColor& b) {
    const double la = RelativeLuminance(a), lb = RelativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

void InfoEdit::SetBackground(const QColor& colour) {
    if (colour == background_) {
        return;
    }
    background_ = colour;
    ApplyColours();
}

// The text colour is worked out here only, so a later palette change shows at the next new
// background.
void InfoEdit::ApplyColours() {
    setStyleSheet(QStringLiteral("QLineEdit { background-color: %1; color: %2; }")
                      .arg(background_.name(), ReadableTextColour(background_).name()));
}

// The base class finishes its own mouse handling first, so a selection made by a Clicked handler
// stays. A release outside the box is no click.
void InfoEdit::mouseReleaseEvent(QMouseEvent* event) {
    QLineEdit::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        emit Clicked();
    }
}

}  // namespace ostravine
