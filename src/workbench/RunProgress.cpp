/*
 * Shows a run's progress as a bar and a line of text, and between runs a notice on the same line.
 * Runs may nest: Begin puts a level on a stack, Step counts in the top one, End takes it off, and
 * the bar follows the top level. What goes on the line passes through ShowText, which keeps it
 * whole in shown_ and gives the label a copy cut to its width, so a resize can cut it again. The
 * notice is also kept in notice_, so that a click can open it whole in a box.
 */
#include "workbench/RunProgress.h"

#include <algorithm>

#include <QCoreApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>

#include "workbench/FormControls.h"
#include "workbench/ToolTipText.h"

namespace ostravine {

RunProgress::RunProgress(QWidget* parent)
    : QWidget(parent), bar_(new QProgressBar(this)), text_(new QLabel(this)), cancel_(new QPushButton(this)) {
    setObjectName(QStringLiteral("RunProgress"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    bar_->setFixedWidth(160);
    bar_->setTextVisible(true);
    // Styles draw the percentage over the fill in the fill's own tone; dark
    // text on a light fill and on white stays readable on either part.
    bar_->setStyleSheet(
        QStringLiteral("QProgressBar { border: 1px solid rgb(128, 128, 128); background-color: %1; "
                       "color: %2; text-align: center; } "
                       "QProgressBar::chunk { background-color: %3; }")
            .arg(ProgressColours::Groove.name(), ProgressColours::Text.name(), ProgressColours::Fill.name()));
    bar_->hide();
    // Titles and notices may hold angle brackets, which must not be read as markup.
    text_->setTextFormat(Qt::PlainText);
    text_->installEventFilter(this);
    layout->addWidget(bar_);
    layout->addWidget(text_, 1);
    cancel_->setObjectName(QStringLiteral("PanelCancelButton"));
    cancel_->setText(QStringLiteral("Cancel"));
    cancel_->setToolTip(QStringLiteral("Cancel the run (Escape)"));
    cancel_->setFocusPolicy(Qt::NoFocus);  // the keyboard cancels with Escape
    cancel_->hide();
    layout->addWidget(cancel_);
}

void RunProgress::Begin(const std::string& title, int steps) {
    // Only the outermost run clears the last notice; a nested one leaves the line as it is.
    if (levels_.empty()) SetNotice(QString());
    levels_.push_back({title, steps, 0});
    if (echo_) echoLine_.Begin(title, steps);
    Show();
}

void RunProgress::Step(const std::string& item) {
    if (levels_.empty()) return;
    Level& level = levels_.back();
    // A step beyond the number announced leaves the bar full: with 3 steps, a fourth keeps done at
    // 3.
    if (level.done < level.steps) ++level.done;
    QString text;
    for (const Level& each : levels_) text += QString::fromStdString(each.title) + QStringLiteral(": ");
    text_->setStyleSheet(QString());
    ShowText(text + QString::fromStdString(item));
    if (echo_) echoLine_.Step(item);
    Show();
}

void RunProgress::End() {
    if (levels_.empty()) return;
    levels_.pop_back();
    if (levels_.empty()) {
        bar_->hide();
        ShowText(QString());
    } else {
        if (echo_) echoLine_.Begin(levels_.back().title, levels_.back().steps);
        Show();
    }
}

void RunProgress::SetNotice(const QString& notice, bool warning) {
    // Set before ShowText, which measures with the label's font: a bold warning is wider and must
    // be cut shorter.
    text_->setStyleSheet(notice.isEmpty() || !warning ? QString()
                                                      : QStringLiteral("color: rgb(192, 0, 0); font-weight: bold;"));
    notice_ = notice;
    ShowText(notice);
}

void RunProgress::ShowText(const QString& text) {
    shown_ = text;
    // The bold of a warning is in the style sheet, which the label's font
    // takes only once polished.
    text_->ensurePolished();
    const QString fitting = text_->fontMetrics().elidedText(text, Qt::ElideRight, std::max(text_->width(), 1));
    text_->setText(fitting);
    const bool shortened = fitting != text;
    text_->setToolTip(shortened ? ToolTipText(text + QStringLiteral("\n(Click to read it whole.)")) : QString());
    text_->setCursor(shortened ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

QWidget* RunProgress::ShowWholeNotice() {
    if (notice_.isEmpty()) return nullptr;
    auto* box =
        new QMessageBox(QMessageBox::Information, QString::fromLatin1(ProductName), notice_, QMessageBox::Ok, window());
    // The box deletes itself when closed, so a caller must not use the returned pointer after
    // that.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->show();
    return box;
}

void RunProgress::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    ShowText(shown_);
}

bool RunProgress::eventFilter(QObject* watched, QEvent* event) {
    if (watched == text_) {
        if (event->type() == QEvent::Resize) {
            ShowText(shown_);
        } else if (event->type() == QEvent::MouseButtonRelease &&
                   static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton && text_->text() != notice_ &&
                   shown_ == notice_) {
            // Reached only for a notice that is on the line and was shortened; a step's text or a
            // notice that fits ignores the click.
            ShowWholeNotice();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void RunProgress::Show() {
    // Callers make sure a level is left, as back() needs one.
    const Level& level = levels_.back();
    // A range of 0 to 0 would turn the bar into a busy indicator, so a run of no steps gets 0 to 1
    // and stands at 0%.
    bar_->setRange(0, std::max(level.steps, 1));
    bar_->setValue(level.done);
    bar_->show();
    // The run holds the event loop: paint now, handling no input.
    repaint();
}

}  // namespace ostravine
