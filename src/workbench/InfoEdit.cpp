// A read-only edit box in the window's information colours.
#include "workbench/InfoEdit.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPalette>

namespace ostravine {

InfoEdit::InfoEdit(const QString& designText, QWidget* parent)
    : QLineEdit(designText, parent), background_(InfoBackground()) {
    setReadOnly(true);
    ApplyColours();
}

QColor InfoEdit::InfoBackground() { return QApplication::palette().color(QPalette::ToolTipBase); }

QColor InfoEdit::InfoText() { return QApplication::palette().color(QPalette::ToolTipText); }

void InfoEdit::SetBackground(const QColor& colour) {
    if (colour == background_) {
        return;
    }
    background_ = colour;
    ApplyColours();
}

void InfoEdit::ApplyColours() {
    setStyleSheet(QStringLiteral("QLineEdit { background-color: %1; color: %2; }")
                      .arg(background_.name(), InfoText().name()));
}

void InfoEdit::mouseReleaseEvent(QMouseEvent* event) {
    QLineEdit::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        emit Clicked();
    }
}

}  // namespace ostravine
