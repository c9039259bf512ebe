// The report pane: the report's lines, shown read-only with tab stops.
#include "workbench/ReportPane.h"

#include <stdexcept>
#include <utility>

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPalette>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextBlockFormat>
#include <QAbstractTextDocumentLayout>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextFrameFormat>
#include <QTextOption>
#include <QToolTip>

#include "workbench/ToolTipText.h"

namespace ostravine {

namespace {

constexpr int TextLeftMargin = 2;

// A line break inside a line would split its text block and put every later
// line out of step with its block; it is shown as a space instead.
QString DisplayText(const std::string& line) {
    QString text = QString::fromUtf8(line);
    for (QChar& c : text) {
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar::ParagraphSeparator) {
            c = QLatin1Char(' ');
        }
    }
    return text;
}

}  // namespace

ReportPane::ReportPane(QWidget* parent) : QTextEdit(parent) {
    setReadOnly(true);
    setAcceptRichText(false);
    // Read-only stops the user's edits, not those made through cursors here; without this, each
    // Add or Delete would pile up undo steps.
    setUndoRedoEnabled(false);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // Bars that are always there keep the viewport's width the same as the report grows, so lines
    // already shown do not wrap anew.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setFocusPolicy(Qt::ClickFocus);
    setTabChangesFocus(true);
    // The last tab stop leaves the sum about 20 pixels of the pane's width;
    // the text's usual 4-pixel margins would take 8 of them, and a four-digit
    // sum would wrap. The text keeps a small margin on the left only.
    QTextFrameFormat frame = document()->rootFrame()->frameFormat();
    frame.setMargin(0);
    frame.setLeftMargin(TextLeftMargin);
    frame.setTopMargin(TextLeftMargin);
    frame.setBottomMargin(TextLeftMargin);
    document()->rootFrame()->setFrameFormat(frame);
}

void ReportPane::CheckIndex(int index) const {
    if (index < 0 || index >= Count()) {
        throw std::out_of_range("report line index out of range");
    }
}

std::string ReportPane::Line(int index) const {
    CheckIndex(index);
    return lines_[static_cast<std::size_t>(index)];
}

std::string ReportPane::Detail(int index) const {
    CheckIndex(index);
    return details_[static_cast<std::size_t>(index)];
}

int ReportPane::LineAt(const QPoint& viewportPoint) const {
    const QTextCursor cursor = cursorForPosition(viewportPoint);
    const QTextBlock block = cursor.block();
    const int index = block.blockNumber();
    // An empty document still has one block, number 0; with Count() at 0 it is reported as no
    // line.
    if (!block.isValid() || index < 0 || index >= Count()) return -1;
    // cursorForPosition snaps to the nearest block: only a point inside it counts.
    const QRectF box = document()->documentLayout()->blockBoundingRect(block).translated(
        -horizontalScrollBar()->value(), -verticalScrollBar()->value());
    return box.contains(viewportPoint) ? index : -1;
}

QString ReportPane::DetailAt(const QPoint& viewportPoint) const {
    const int index = LineAt(viewportPoint);
    if (index < 0) return {};
    return QString::fromStdString(details_[static_cast<std::size_t>(index)]);
}

void ReportPane::mousePressEvent(QMouseEvent* event) {
    QTextEdit::mousePressEvent(event);
    if (event->button() == Qt::LeftButton) SetSelected(LineAt(event->position().toPoint()));
}

// A report that fits the pane has a range of 0 to 0 and counts as at its end, so following starts
// with the first lines.
bool ReportPane::ShowsEnd() const {
    const QScrollBar* bar = verticalScrollBar();
    return bar->value() >= bar->maximum();
}

// The layout is brought up to date first: the bar's range follows it.
void ReportPane::ScrollToEnd() {
    document()->documentLayout()->documentSize();
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

// Does not check the index: callers pass -1 or one already checked. The field and the highlight
// are set before the signal, so a slot reads the new state; an unchanged index signals nothing.
void ReportPane::SetSelected(int index) {
    if (index == selected_) return;
    selected_ = index;
    ShowSelection();
    emit SelectedLineChanged(selected_);
}

void ReportPane::SelectLine(int index) {
    if (index != -1) CheckIndex(index);
    SetSelected(index);
    if (index < 0) return;
    document()->documentLayout()->documentSize();
    const QRectF box = document()->documentLayout()->blockBoundingRect(document()->findBlockByNumber(index));
    QScrollBar* bar = verticalScrollBar();
    const int height = viewport()->height();
    if (box.top() < bar->value()) {
        bar->setValue(static_cast<int>(box.top()));
    } else if (box.bottom() > bar->value() + height) {
        // Scrolls just far enough to show the bottom edge: a bottom at 300 in a viewport 200 high
        // gives 101.
        bar->setValue(static_cast<int>(box.bottom()) - height + 1);
    }
}

void ReportPane::ShowSelection() {
    QList<QTextEdit::ExtraSelection> shown;
    if (selected_ >= 0) {
        QTextEdit::ExtraSelection line;
        line.cursor = QTextCursor(document()->findBlockByNumber(selected_));
        line.format.setBackground(palette().color(QPalette::Highlight));
        line.format.setForeground(palette().color(QPalette::HighlightedText));
        line.format.setProperty(QTextFormat::FullWidthSelection, true);
        shown << line;
    }
    // Replaces the former list, so an empty one removes the highlight. Extra selections are drawn
    // over the text and leave the document's formats alone.
    setExtraSelections(shown);
}

bool ReportPane::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        const QString detail = DetailAt(help->pos());
        if (detail.isEmpty()) {
            QToolTip::hideText();
            event->ignore();
        } else {
            QToolTip::showText(help->globalPos(), ToolTipText(detail), viewport());
        }
        return true;
    }
    return QTextEdit::viewportEvent(event);
}

void ReportPane::Clear() {
    SetSelected(-1);
    lines_.clear();
    details_.clear();
    QTextCursor cursor(document());
    cursor.select(QTextCursor::Document);
    cursor.removeSelectedText();
    // One empty block always remains and takes the next first line without insertBlock, so the tab
    // stops must be put on it here.
    cursor.setBlockFormat(blockFormat_);
}

void ReportPane::Add(const std::string& line, const std::string& detail) {
    // Read before the text grows: a bar at 300 of 300 is at the end, but would no longer be once
    // the new line raises the maximum.
    const bool follow = ShowsEnd();
    lines_.push_back(line);
    details_.push_back(detail);
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    // The first line fills the block an empty document already has; a new block for it would put
    // every line one off from its number.
    if (lines_.size() > 1) {
        cursor.insertBlock(blockFormat_);
    }
    cursor.insertText(DisplayText(line));
    if (follow) ScrollToEnd();
}

void ReportPane::Exchange(int i, int j) {
    CheckIndex(i);
    CheckIndex(j);
    if (i == j) {
        return;
    }
    std::swap(lines_[static_cast<std::size_t>(i)], lines_[static_cast<std::size_t>(j)]);
    std::swap(details_[static_cast<std::size_t>(i)], details_[static_cast<std::size_t>(j)]);
    ShowBlockText(i, lines_[static_cast<std::size_t>(i)]);
    ShowBlockText(j, lines_[static_cast<std::size_t>(j)]);
    // The selection is of a line, which has moved.
    if (selected_ == i) {
        SetSelected(j);
    } else if (selected_ == j) {
        SetSelected(i);
    }
}

void ReportPane::Delete(int index) {
    CheckIndex(index);
    lines_.erase(lines_.begin() + index);
    details_.erase(details_.begin() + index);
    QTextCursor cursor(document()->findBlockByNumber(index));
    // The vectors are already shorter here, so index == Count() means the last line was deleted. A
    // document's sole block cannot go; it is emptied.
    if (lines_.empty()) {
        cursor.select(QTextCursor::Document);
    } else if (index < Count()) {
        cursor.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor);  // text and its break
    } else {
        cursor.movePosition(QTextCursor::PreviousBlock);
        cursor.movePosition(QTextCursor::EndOfBlock);
        cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);  // the break before it and its text
    }
    cursor.removeSelectedText();
    if (selected_ == index) {
        SetSelected(-1);
    } else if (selected_ > index) {
        --selected_;
        ShowSelection();
        emit SelectedLineChanged(selected_);
    }
}

void ReportPane::ShowBlockText(int index, const std::string& line) {
    QTextCursor cursor(document()->findBlockByNumber(index));
    cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    cursor.insertText(DisplayText(line));
}

// The layout takes tab stops from each block's format, not from the
// document's text option, so every block carries them.
void ReportPane::SetTabStops(const std::vector<double>& points) {
    // There are 72 points to an inch: at 96 dots per inch a stop at 36 points lies at 48 pixels.
    const double pixelsPerPoint = logicalDpiX() / 72.0;
    QList<QTextOption::Tab> tabs;
    for (double point : points) {
        tabs.append(QTextOption::Tab(point * pixelsPerPoint, QTextOption::LeftTab));
    }
    // Kept for the blocks that Add inserts later and for Clear; the merge below reaches only those
    // there now, the empty block of an empty report included.
    blockFormat_.setTabPositions(tabs);
    QTextCursor cursor(document());
    cursor.select(QTextCursor::Document);
    cursor.mergeBlockFormat(blockFormat_);
}

}  // namespace ostravine
