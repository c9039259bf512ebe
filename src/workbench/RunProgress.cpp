#include "workbench/RunProgress.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>

namespace ostravine {

RunProgress::RunProgress(QWidget* parent) : QWidget(parent), bar_(new QProgressBar(this)), text_(new QLabel(this)) {
    setObjectName(QStringLiteral("RunProgress"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    bar_->setFixedWidth(160);
    bar_->setTextVisible(true);
    bar_->hide();
    text_->setTextFormat(Qt::PlainText);
    layout->addWidget(bar_);
    layout->addWidget(text_, 1);
}

void RunProgress::Begin(const std::string& title, int steps) {
    if (levels_.empty()) SetNotice(QString());
    levels_.push_back({title, steps, 0});
    if (echo_) echoLine_.Begin(title, steps);
    Show();
}

void RunProgress::Step(const std::string& item) {
    if (levels_.empty()) return;
    Level& level = levels_.back();
    if (level.done < level.steps) ++level.done;
    QString text;
    for (const Level& each : levels_) text += QString::fromStdString(each.title) + QStringLiteral(": ");
    text_->setText(text + QString::fromStdString(item));
    text_->setStyleSheet(QString());
    if (echo_) echoLine_.Step(item);
    Show();
}

void RunProgress::End() {
    if (levels_.empty()) return;
    levels_.pop_back();
    if (levels_.empty()) {
        bar_->hide();
        text_->clear();
    } else {
        if (echo_) echoLine_.Begin(levels_.back().title, levels_.back().steps);
        Show();
    }
}

void RunProgress::SetNotice(const QString& notice) {
    text_->setStyleSheet(notice.isEmpty() ? QString() : QStringLiteral("color: rgb(192, 0, 0); font-weight: bold;"));
    text_->setText(notice);
    text_->setToolTip(notice);
}

void RunProgress::Show() {
    const Level& level = levels_.back();
    bar_->setRange(0, std::max(level.steps, 1));
    bar_->setValue(level.done);
    bar_->show();
    // The run holds the event loop: paint now, handling no input.
    repaint();
}

}  // namespace ostravine
