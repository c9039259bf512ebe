/*
 * Turns a report of timing figures into a sortable, filterable table and a row of bar charts, one
 * per precision. Fill takes a report: it writes the header text, rebuilds the cells, restores the
 * chosen sort and filter, and keeps the report in charted_ for the charts. Table and NameColumns
 * are two views of one model, so a sort moves the rows in both, but hidden rows belong to each
 * view and must be set again after sorting. Resizing a chart goes through eventFilter and a short
 * timer to FillCharts, which draws from charted_ and so needs no new report.
 */
#include "workbench/PreciseView.h"

#include <QBarCategoryAxis>
#include <QComboBox>
#include <QKeySequence>
#include <QLineEdit>
#include <QScrollBar>
#include <QShortcut>
#include <QTimer>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHorizontalBarSeries>
#include <QLabel>
#include <QLegendMarker>
#include <QLineSeries>
#include <QLocale>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QValueAxis>
#include <QVBoxLayout>
#include <QWindow>

#include <cmath>
#include <limits>

#include "benchmark/BenchmarkData.h"
#include "benchmark/InlineBody.h"
#include "benchmark/Timings.h"
#include "kernels/Precision.h"
#include "workbench/ToolTipText.h"

namespace ostravine {

namespace {

// A value that rounds to zero shows as 0.00, without a sign that would
// say which side of zero it lies.
double Rounded(double value) { return std::round(value * 100) / 100 == 0 ? 0.0 : value; }
// The system locale chooses the decimal mark. A value of -0.004 comes out as 0.00, not as -0.00.
QString Two(double value) { return QLocale::system().toString(Rounded(value), 'f', 2); }
// The minus sign comes with the number; just the plus is added here. The sign is tested on the
// rounded value: 0.004 shows as 0.00, while 0.006 shows as +0.01.
QString Signed(double value) { return (Rounded(value) > 0 ? QStringLiteral("+") : QString()) + Two(value); }

// Sorts by its number where both cells have one, else by its text; cells
// without a number ("-", "fastest") come after those with one.
class FigureItem final : public QTableWidgetItem {
public:
    // The text is what the cell shows, the key what it sorts by; a cell without a key takes part
    // in sorting by its text.
    FigureItem(const QString& text, std::optional<double> key) : QTableWidgetItem(text), key_(key) {}
    bool operator<(const QTableWidgetItem& other) const override {
        // An item of another class gives a null pointer here and counts as a cell without a
        // number.
        const auto* figure = dynamic_cast<const FigureItem*>(&other);
        const std::optional<double> theirs = figure != nullptr ? figure->key_ : std::nullopt;
        if (key_ && theirs) return *key_ < *theirs;
        // Just one of the two has a number at this point, and that one counts as the smaller.
        // Turning the order round therefore brings the cells without a number to the top.
        if (key_ || theirs) return key_.has_value();
        return QString::localeAwareCompare(text(), other.text()) < 0;
    }

private:
    std::optional<double> key_;
};

// A summary of no rounds has no median worth sorting by, so it gives no key instead of a zero that
// would rank as the fastest.
std::optional<double> MedianOf(const Summary& summary) {
    return summary.Count > 0 ? std::optional(summary.Median) : std::nullopt;
}

// Half the spread goes on either side of the median: a median of 4.10 with a spread of 0.20 reads
// 4.10 ±0.10.
QString MedianAndSpread(const Summary& summary) {
    if (summary.Count == 0) return QStringLiteral("-");
    return QStringLiteral("%1 ±%2").arg(Two(summary.Median), Two(summary.Spread() / 2));
}

// The semicolon keeps the bounds apart in locales whose decimal mark is a comma, as in [0,30;
// 0,70].
QString Interval(const MedianInterval& interval) {
    return QStringLiteral("[%1; %2]").arg(Two(interval.Lower), Two(interval.Upper));
}

QString AgainstReference(const PreciseFigure& figure) {
    if (figure.IsReference) return QStringLiteral("reference");
    if (!figure.AgainstReference) return QStringLiteral("-");
    const PairedComparison& c = *figure.AgainstReference;
    return QStringLiteral("%1 %2%3").arg(Signed(c.Difference.Median), Interval(c.Difference),
                                         c.Resolved ? QStringLiteral(" resolved") : QString());
}

// The reference's ratio to itself is written out as a constant; Fill gives the same cell the sort
// key 1.0, and the two must stay in step.
QString RatioToReference(const PreciseFigure& figure) {
    if (figure.IsReference) return QStringLiteral("1.00");
    if (!figure.RatioToReference) return QStringLiteral("-");
    return QStringLiteral("%1 %2").arg(Two(figure.RatioToReference->Median), Interval(*figure.RatioToReference));
}

// A missing comparison means here that no faster candidate is named, hence "fastest" and not a
// dash. The word "resolved" hangs on the figure's own ResolvedFromFaster, not on the comparison's
// Resolved as in AgainstReference.
QString AgainstFaster(const PreciseFigure& figure) {
    if (!figure.AgainstFaster) return QStringLiteral("fastest");
    const PairedComparison& c = *figure.AgainstFaster;
    // The four texts go in with one call of arg, so a percent sign and digit inside a candidate's
    // name are not taken for a marker to fill.
    return QStringLiteral("%1 %2 against %3%4")
        .arg(Signed(c.Difference.Median), Interval(c.Difference), QString::fromStdString(figure.Faster),
             figure.ResolvedFromFaster ? QStringLiteral(" resolved") : QString());
}

// Throughput comes before the slash and latency after it. Without a latency the throughput stands
// alone; without a throughput the cell is a dash, even if there is a latency.
QString FloorText(const PreciseFigure& figure) {
    if (figure.FloorCycles.Count == 0) return QStringLiteral("-");
    if (figure.FloorLatencyCycles.Count == 0) return Two(figure.FloorCycles.Median);
    return QStringLiteral("%1/%2").arg(Two(figure.FloorCycles.Median), Two(figure.FloorLatencyCycles.Median));
}

// A step of 1, 2 or 5 times a power of ten that splits the span into about five.
double NiceStep(double span) {
    // The logarithm below needs a positive argument, so an empty or negative span gets a plain
    // step of 1.
    if (span <= 0) return 1;
    const double raw = span / 5;
    // The largest power of ten not above the raw step. A span of 8 gives raw 1.6 and power 1;
    // factor 1 is too small, so the step is 2.
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (double factor : {1.0, 2.0, 5.0}) {
        if (factor * power >= raw) return factor * power;
    }
    // Reached when the raw step is more than five times the power: a span of 40 gives raw 8 and
    // power 1, and the step becomes 10.
    return 10 * power;
}

// A called body's bar holds its call and loop, a copied one's the body
// alone: the label says which, so that one chart never mixes them unsaid.
QString BarLabelOf(const PreciseFigure& figure) {
    // ChartOf also uses this label as the key that joins figures to categories, so a called and a
    // copied body of the same name get separate rows.
    return QString::fromStdString(figure.Name) + (figure.Called ? QStringLiteral(" (called)") : QString());
}

// Bars of the median throughput per variant, the middle half of the rounds
// as a line over each, fastest on top. The axis starts a little below the
// fastest figure, on a round tick, so that the differences show; lying bars
// keep whole names readable beside them.
QChart* ChartOf(std::string_view precision, const PreciseReport& report, int most) {
    // The chart has no parent yet; it belongs to the caller until FillCharts hands it to a view.
    auto* chart = new QChart;
    chart->setAnimationOptions(QChart::NoAnimation);
    // The length is passed along because a string_view need not end in a null character.
    const QString word = QString::fromLatin1(precision.data(), static_cast<qsizetype>(precision.size()));
    // The figures come fastest first; the category axis counts from the bottom.
    QStringList names;
    // The lowest floor median among the figures of this precision, whatever their variant. It
    // stays empty if none has a floor, and the axis start is then worked out from the figures.
    std::optional<double> floor;
    for (const PreciseFigure& figure : report.Figures) {
        if (figure.Precision != precision) continue;
        // Floors are gathered before the BelowFloor test, so a figure that gets no bar still adds
        // its floor. The fallback in value_or makes the first floor compare with itself.
        if (figure.FloorCycles.Count > 0)
            floor = std::min(floor.value_or(figure.FloorCycles.Median), figure.FloorCycles.Median);
        // A candidate timed in several variants is listed once, at the place of its fastest
        // figure. Prepending turns the order round, which leaves the fastest last in the list and
        // so on top of the axis.
        if (!figure.BelowFloor && !names.contains(BarLabelOf(figure))) {
            names.prepend(BarLabelOf(figure));
        }
    }
    const qsizetype timed = names.size();
    // The slowest names stand at the front, so cutting the front keeps the fastest: of 12 names
    // with room for 8, mid(4) leaves the last eight.
    if (timed > most) names = names.mid(timed - most);
    chart->setTitle((timed > names.size()
                         ? QStringLiteral("%1: throughput, the fastest %2 of %3").arg(word).arg(names.size()).arg(timed)
                         : QStringLiteral("%1: throughput").arg(word)) +
                    (floor ? QStringLiteral("<br>cycles per body, from the floor at %1").arg(Two(*floor))
                           : QStringLiteral("<br>cycles per body")));
    auto* bars = new QHorizontalBarSeries;
    const int variants = static_cast<int>(std::size(BenchVariants));
    double low = 0;
    double high = 0;
    // Tells whether low and high hold a real bound yet; without it the starting zeros would pull
    // low down to 0.
    bool any = false;
    for (BenchVariant variant : BenchVariants) {
        auto* set = new QBarSet(QString::fromLatin1(VariantWord(variant)));
        // A bar set knows its values by position, so each name must add one, in the order of the
        // categories. A name without a figure in this variant adds 0, which keeps the later bars
        // beside their own names.
        for (const QString& name : names) {
            double value = 0;
            for (const PreciseFigure& figure : report.Figures) {
                if (figure.Precision == precision && figure.Variant == variant && !figure.BelowFloor &&
                    BarLabelOf(figure) == name) {
                    value = figure.NetCycles.Median;
                    // The range is taken from the ends of the spread lines, not from the medians,
                    // so that the lines fit on the axis too.
                    low = any ? std::min(low, figure.NetCycles.Lower) : figure.NetCycles.Lower;
                    high = any ? std::max(high, figure.NetCycles.Upper) : figure.NetCycles.Upper;
                    any = true;
                }
            }
            *set << value;
        }
        bars->append(set);
    }
    chart->addSeries(bars);
    auto* categories = new QBarCategoryAxis;
    categories->append(names);
    categories->setTruncateLabels(false);
    auto* cycles = new QValueAxis;
    // From the floor, which no body of the precision can beat, so that a
    // bar's length is what the candidate costs above it.
    if (floor) low = std::min(low, *floor);
    // The least span of 0.05 keeps the step from vanishing when the figures coincide. With bounds
    // 4 and 6 and a floor of 3.5, low becomes 3.5, the span 2.5 * 1.6 = 4, and the step 1.
    const double step = NiceStep(std::max(high - low, 0.05) * 1.6);
    // Without a floor the start is a multiple of the step and not below zero: bounds 4 and 6 with
    // step 1 give 3.45, rounded down to 3.
    const double start =
        floor ? *floor : std::max(0.0, std::floor((low - (high - low) * 0.15 - step * 0.25) / step) * step);
    // Some room is left to the right before rounding up to a whole step: in the example with the
    // floor at 3.5, 6 + 0.25 + 0.2 = 6.45 ends the axis at 7.
    const double end = std::ceil((high + (high - low) * 0.1 + step * 0.2) / step) * step;
    // With a floor but no bars high is still 0, and end would lie left of start; the larger of the
    // two keeps the range at least one step long.
    cycles->setRange(start, std::max(end, start + step));
    // In this mode the ticks stand at the anchor plus multiples of the interval, so the first
    // label is the start itself, even when that is an unrounded floor.
    cycles->setTickType(QValueAxis::TicksDynamic);
    cycles->setTickAnchor(start);
    cycles->setTickInterval(step);
    // A start off the step grid needs two decimals on its labels: 3.5 with step 1 is half a step
    // off and is labelled 3.50, 4.50 and so on. The tolerance absorbs the rounding of the
    // division.
    const bool roundStart = std::abs(start / step - std::round(start / step)) < 1e-9;
    cycles->setLabelFormat(step < 0.1 || !roundStart ? QStringLiteral("%.2f")
                           : step < 1                ? QStringLiteral("%.1f")
                                                     : QStringLiteral("%.0f"));
    // The title says "cycles per body"; a small chart needs the room for its labels.
    cycles->setTruncateLabels(false);
    // The chart must hold both the series and the axes before attachAxis can join them; it also
    // takes over their ownership.
    chart->addAxis(categories, Qt::AlignLeft);
    chart->addAxis(cycles, Qt::AlignBottom);
    bars->attachAxis(categories);
    bars->attachAxis(cycles);

    // A bar of variant k in category i stands at i - w/2 + (k + 1/2) w/n.
    const double width = bars->barWidth();
    // The variants run in the same order as the bar sets were appended, so k is also the bar's
    // place within its category.
    for (int k = 0; k < variants; ++k) {
        for (int i = 0; i < names.size(); ++i) {
            for (const PreciseFigure& figure : report.Figures) {
                if (figure.Precision != precision || figure.Variant != BenchVariants[k] || figure.BelowFloor ||
                    BarLabelOf(figure) != names[i]) {
                    continue;
                }
                // With a bar width of 0.5 and two variants, category 0 has its lines at -0.125 and
                // 0.125, the middles of its two bars.
                const double y = i - width / 2 + (k + 0.5) * width / variants;
                auto* spread = new QLineSeries;
                spread->append(figure.NetCycles.Lower, y);
                spread->append(figure.NetCycles.Upper, y);
                QPen pen(Qt::black);
                pen.setWidth(2);
                spread->setPen(pen);
                // The series has to be in the chart before its axes are attached and before the
                // legend has a marker for it.
                chart->addSeries(spread);
                spread->attachAxis(categories);
                spread->attachAxis(cycles);
                // Each spread line is a series of its own and would get a nameless legend entry;
                // hiding these leaves the variants' entries.
                for (QLegendMarker* marker : chart->legend()->markers(spread)) marker->setVisible(false);
            }
        }
    }
    chart->legend()->setAlignment(Qt::AlignBottom);
    chart->setMargins(QMargins(2, 2, 2, 2));
    return chart;
}

}  // namespace

namespace {

// Falls back from the given screen to the primary one, then to a fixed area, so that callers get a
// usable rectangle even when there is no screen.
QRect AvailableArea(const QScreen* screen) {
    if (screen == nullptr) screen = QGuiApplication::primaryScreen();
    return screen != nullptr ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
}

// Before the window is shown its frame is not known; what a usual window
// manager's title bar and borders take is allowed for.
QSize Decoration(const QWidget& window) {
    const QSize known = window.frameGeometry().size() - window.geometry().size();
    // A size counts as empty as soon as one side is zero, so a frame with a title bar but no side
    // borders still gets the allowance. The offscreen platform draws no frame, and its zero is the
    // true size.
    if (!known.isEmpty() || QGuiApplication::platformName() == QLatin1String("offscreen")) return known;
    return {8, 32};
}

}  // namespace

// The order is shared with ColumnTips and with the cells and keys in Fill. ApplyFilter and Fill
// also use column numbers directly, so moving a title means changing those places together.
const QStringList PreciseView::ColumnTitles = {
    QStringLiteral("Precision"),    QStringLiteral("Variant"),        QStringLiteral("Candidate"),
    QStringLiteral("throughput"),   QStringLiteral("latency"),        QStringLiteral("floor"),
    QStringLiteral("to reference"), QStringLiteral("ratio"),          QStringLiteral("against faster"),
    QStringLiteral("ns/body"),      QStringLiteral("body"),           QStringLiteral("loop ns"),
    QStringLiteral("entry mod 64"), QStringLiteral("crosses a line"),
};

// One tip per title, in the same order. The header shows them, and Fill puts them on the cells of
// the column as well.
const QStringList PreciseView::ColumnTips = {
    QStringLiteral("The precision of the records."),
    QStringLiteral("plain: the ordinarily placed arrays; aligned: the arrays aligned to 64 bytes."),
    QStringLiteral("The candidate's name as the report shows it."),
    QStringLiteral("Core cycles per body when every copy works on records of its own: the median over the rounds "
                   "and half the middle half of them. The loop of 2n copies less the loop of n, so the loop's own "
                   "cost cancels."),
    QStringLiteral("Core cycles per body when each copy's Z is the next copy's X: the length of the dependency chain "
                   "through the body, median and half the middle half of the rounds."),
    QStringLiteral("Throughput / latency of a body of the same loads and stores without arithmetic, measured in the "
                   "same rounds: no body of this precision can run faster on this processor."),
    QStringLiteral("Cycles more (+) or fewer (-) than the reference candidate, taken within each round so that a "
                   "drift of the host cancels: median of the rounds and its 99 % interval; \"resolved\" when a "
                   "paired sign test over the rounds at 1 % resolves it and the interval lies at least 0.1 cycle from "
                   "zero."),
    QStringLiteral("Throughput of the candidate over that of the reference candidate, within each round: median "
                   "and 99 % interval."),
    QStringLiteral("Cycles more than the next faster candidate named here, round by round, with the 99 % interval. "
                   "\"resolved\": a paired sign test over the rounds rejects no difference at 1 %, the interval "
                   "lies at least 0.1 cycle above zero."),
    QStringLiteral("Throughput in nanoseconds per body, median of the rounds."),
    QStringLiteral("copied: the body's instructions in a loop of their own; called: a body that cannot be copied, "
                   "timed with its call, return and loop."),
    QStringLiteral("What the loop of n copies cost beside the bodies, ns per record: what cancelled."),
    QStringLiteral("The routine's entry address modulo 64."),
    QStringLiteral("Whether the routine's first and last byte lie in different 64-byte lines."),
};

// The flag makes this a window of its own even with a parent. The order of building matters: Table
// comes before NameColumns, which borrows its model, and FitToScreen comes last, once the contents
// are laid out.
PreciseView::PreciseView(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("PreciseView"));
    setWindowTitle(QStringLiteral("Precise view"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    Header = new QLabel(this);
    Header->setWordWrap(true);
    Header->setTextFormat(Qt::PlainText);
    layout->addWidget(Header);

    auto* filters = new QHBoxLayout;
    auto* precisionLabel = new QLabel(QStringLiteral("&Precision:"), this);
    PrecisionFilter = new QComboBox(this);
    PrecisionFilter->setObjectName(QStringLiteral("PrecisionFilter"));
    // This entry must stay at index 0: ApplyFilter tells "no filter" by the index, not by the
    // word.
    PrecisionFilter->addItem(QStringLiteral("All"));
    for (std::string_view word : PrecisionWords) {
        PrecisionFilter->addItem(QString::fromLatin1(word.data(), static_cast<qsizetype>(word.size())));
    }
    precisionLabel->setBuddy(PrecisionFilter);
    auto* nameLabel = new QLabel(QStringLiteral("&Name:"), this);
    NameFilter = new QLineEdit(this);
    NameFilter->setObjectName(QStringLiteral("NameFilter"));
    NameFilter->setPlaceholderText(QStringLiteral("part of a candidate's name"));
    NameFilter->setClearButtonEnabled(true);
    nameLabel->setBuddy(NameFilter);
    RowCount = new QLabel(this);
    filters->addWidget(precisionLabel);
    filters->addWidget(PrecisionFilter);
    filters->addSpacing(12);
    filters->addWidget(nameLabel);
    filters->addWidget(NameFilter, 1);
    filters->addSpacing(12);
    filters->addWidget(RowCount);
    layout->addLayout(filters);
    // Connected after the entries are in: the first addItem moves the current index from -1 to 0,
    // and ApplyFilter would then use Table and NameColumns, which are made further down.
    connect(PrecisionFilter, &QComboBox::currentIndexChanged, this, [this] { ApplyFilter(); });
    connect(NameFilter, &QLineEdit::textChanged, this, [this] { ApplyFilter(); });

    // One more column, empty, after the figures: at the end of the scroll
    // Qt puts the last column at the right edge, which would cut the one at
    // the left edge; this one makes room for every column to start there.
    Table = new QTableWidget(0, static_cast<int>(ColumnTitles.size()) + 1, this);
    Table->setObjectName(QStringLiteral("PreciseTable"));
    // The extra empty string labels the spare column. The labels have to come before the tool
    // tips, because a column without a header item gives a null pointer in the loop below.
    Table->setHorizontalHeaderLabels(ColumnTitles + QStringList{QString()});
    for (int column = 0; column < Table->columnCount(); ++column) {
        Table->horizontalHeaderItem(column)->setToolTip(
            column < ColumnTips.size() ? ToolTipText(ColumnTips[column])
                                       : QStringLiteral("Room to scroll the last figures to the left edge"));
    }
    // The viewport is watched, not the table, since its width without frame and scroll bar is what
    // FitRoomColumn reckons with.
    Table->viewport()->installEventFilter(this);
    Table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Table->setSelectionBehavior(QAbstractItemView::SelectRows);
    Table->verticalHeader()->hide();
    Table->verticalHeader()->setDefaultSectionSize(Table->fontMetrics().height() + 4);
    // A column at a time: the one at the left edge always starts there, so
    // that no figure's sign is cut off under the names.
    Table->setHorizontalScrollMode(QAbstractItemView::ScrollPerItem);
    Table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The leading columns are hidden here and shown by NameColumns, which hides the rest, so the
    // names stay put while the figures scroll sideways.
    for (int column = 0; column < FrozenColumns; ++column) Table->setColumnHidden(column, true);

    NameColumns = new QTableView(this);
    NameColumns->setObjectName(QStringLiteral("NameColumns"));
    NameColumns->setModel(Table->model());
    // Has to follow setModel, which installs a new selection model of its own. Sharing the table's
    // makes a selected row light up across both views.
    NameColumns->setSelectionModel(Table->selectionModel());
    NameColumns->setSelectionBehavior(QAbstractItemView::SelectRows);
    NameColumns->setEditTriggers(QAbstractItemView::NoEditTriggers);
    NameColumns->verticalHeader()->hide();
    // The same row height and the same scroll mode on both sides keep the rows level and give the
    // two scroll bars' values one meaning.
    NameColumns->verticalHeader()->setDefaultSectionSize(Table->verticalHeader()->defaultSectionSize());
    NameColumns->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    NameColumns->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);  // rows level with the table's
    NameColumns->setVerticalScrollMode(Table->verticalScrollMode());
    for (int column = FrozenColumns; column < Table->columnCount(); ++column)
        NameColumns->setColumnHidden(column, true);
    // The two bars drive each other. This does not go round for ever, because setValue emits
    // nothing when the value is unchanged.
    connect(NameColumns->verticalScrollBar(), &QScrollBar::valueChanged, Table->verticalScrollBar(),
            &QScrollBar::setValue);
    connect(Table->verticalScrollBar(), &QScrollBar::valueChanged, NameColumns->verticalScrollBar(),
            &QScrollBar::setValue);
    for (QHeaderView* titles : {Table->horizontalHeader(), NameColumns->horizontalHeader()}) {
        titles->setSectionsClickable(true);
        titles->setSortIndicatorShown(true);
        // Section -1 shows no arrow until a sort is chosen. Sorting goes through ClickedTitle
        // instead of the table's own automatic sorting, which would move rows while Fill is still
        // setting their cells.
        titles->setSortIndicator(-1, Qt::AscendingOrder);
        connect(titles, &QHeaderView::sectionClicked, this, [this](int column) { ClickedTitle(column); });
    }
    auto* tables = new QHBoxLayout;
    tables->setSpacing(0);
    tables->addWidget(NameColumns);
    tables->addWidget(Table, 1);
    layout->addLayout(tables, 1);
    auto* charts = new QHBoxLayout;
    // The loop variable is a reference to the pointer, so the assignment fills the member. A
    // view's index is that of its precision in PrecisionWords.
    for (QChartView*& view : Charts) {
        view = new QChartView(this);
        view->setRenderHint(QPainter::Antialiasing);
        view->setMinimumHeight(150);
        view->installEventFilter(this);
        charts->addWidget(view);
    }
    layout->addLayout(charts, 1);
    auto* buttons = new QHBoxLayout;
    RefreshButton = new QPushButton(QStringLiteral("More runs"), this);
    ExportJsonButton = new QPushButton(QStringLiteral("Export JSON..."), this);
    ExportCsvButton = new QPushButton(QStringLiteral("Export CSV..."), this);
    buttons->addWidget(RefreshButton);
    buttons->addStretch(1);
    buttons->addWidget(ExportJsonButton);
    buttons->addWidget(ExportCsvButton);
    layout->addLayout(buttons);
    for (const QKeySequence& keys : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)}) {
        auto* closing = new QShortcut(keys, this);
        connect(closing, &QShortcut::activated, this, &QWidget::close);
    }
    chartsLater_ = new QTimer(this);
    // Starting a running timer begins its 50 ms anew, so a burst of resize events ends in one
    // redrawing of the charts.
    chartsLater_->setSingleShot(true);
    chartsLater_->setInterval(50);
    connect(chartsLater_, &QTimer::timeout, this, [this] { FillCharts(); });
    FitToScreen(AvailableArea(screen()));
}

// Just looks on: the base class's answer lets the event go on to the widget it was meant for.
bool PreciseView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Table->viewport() && event->type() == QEvent::Resize) FitRoomColumn();
    // A chart of another height holds another number of names.
    for (std::size_t i = 0; i < PrecisionWords.size(); ++i) {
        // Redrawing is asked for when the number of rows differs from the one last drawn; smaller
        // changes of height are left to the chart's own layout.
        if (watched == Charts[i] && event->type() == QEvent::Resize && ChartRows(Charts[i]) != chartRows_[i]) {
            chartsLater_->start();
        }
    }
    return QWidget::eventFilter(watched, event);
}

void PreciseView::FitRoomColumn() {
    const int room = static_cast<int>(ColumnTitles.size());
    // With a viewport of 700 and a last figure column of 90 the spare column gets 610, so
    // scrolling to the end puts that figure column at the left edge. The widths must be final
    // before this runs.
    Table->setColumnWidth(room, std::max(0, Table->viewport()->width() - Table->columnWidth(room - 1)));
}

// Clicks on either header come here; the number is the model's column, so it means the same in
// both views.
void PreciseView::ClickedTitle(int column) {
    if (column >= ColumnTitles.size()) return;  // the room after the figures
    // A second click on the same title turns the order round.
    const Qt::SortOrder order =
        column == sortColumn_ && sortOrder_ == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
    SortBy(column, order);
}

// Remembers the choice so that Fill can restore it for a new report. A negative column leaves the
// rows in their order and just applies the filter again.
void PreciseView::SortBy(int column, Qt::SortOrder order) {
    sortColumn_ = column;
    sortOrder_ = order;
    for (QHeaderView* titles : {Table->horizontalHeader(), NameColumns->horizontalHeader()}) {
        // Setting the arrow would emit sortIndicatorChanged; with the header's signals held back,
        // the rows move through sortItems below alone.
        const QSignalBlocker quiet(titles);
        titles->setSortIndicator(column, order);
    }
    if (column >= 0) Table->sortItems(column, order);
    ApplyFilter();  // the hidden rows are the view's, by position
}

// A row must pass both filters: the precision has to match exactly, the name may match in part and
// in either case. An empty name matches every text, and a row lacking either item is hidden.
void PreciseView::ApplyFilter() {
    const QString precision = PrecisionFilter->currentIndex() > 0 ? PrecisionFilter->currentText() : QString();
    const QString name = NameFilter->text().trimmed();
    int shown = 0;
    for (int row = 0; row < Table->rowCount(); ++row) {
        const QTableWidgetItem* rowPrecision = Table->item(row, 0);
        const QTableWidgetItem* rowName = Table->item(row, 2);
        const bool wanted = rowPrecision != nullptr && rowName != nullptr &&
                            (precision.isEmpty() || rowPrecision->text() == precision) &&
                            rowName->text().contains(name, Qt::CaseInsensitive);
        Table->setRowHidden(row, !wanted);
        // Both views must hide the same rows, or equal scroll positions would show different ones
        // side by side.
        NameColumns->setRowHidden(row, !wanted);
        shown += wanted ? 1 : 0;
    }
    RowCount->setText(QStringLiteral("%1 of %2 rows").arg(shown).arg(Table->rowCount()));
}

// Fixes the width at the shown columns plus the frame on both sides, so there is nothing to scroll
// sideways. The vertical bar is switched off here and needs no room.
void PreciseView::FitNameColumns() {
    NameColumns->resizeColumnsToContents();
    int width = 2 * NameColumns->frameWidth();
    for (int column = 0; column < FrozenColumns; ++column) width += NameColumns->columnWidth(column);
    NameColumns->setFixedWidth(width);
}

// Never larger than the screen, whatever the content would like: the table
// scrolls and the charts shrink instead.
void PreciseView::FitToScreen(const QRect& available) {
    // The limit applies to the window without its frame: an area of 1024 by 768 less 8 by 32
    // leaves 1016 by 736. The lower bound of one pixel keeps the size valid on a tiny area.
    const QSize room = (available.size() - Decoration(*this)).expandedTo(QSize(1, 1));
    setMaximumSize(room);
    resize(QSize(1000, 720).boundedTo(room));
}

// The size is settled first because the position depends on it. The window handle is null until
// the native window exists, so the screen can be set on it just from then on.
void PreciseView::PlaceBeside(const QRect& other, QScreen* on) {
    if (on != nullptr && windowHandle() != nullptr) windowHandle()->setScreen(on);
    const QRect available = AvailableArea(on != nullptr ? on : screen());
    FitToScreen(available);
    const QSize decoration = Decoration(*this);
    const int width = this->width() + decoration.width();
    const int height = this->height() + decoration.height();
    // Beside the report when there is room, else as far right as the screen lets it.
    int x = other.right() + 8;
    // With other.right() at 1000, a framed width of 1008 and the area's right at 1919, x starts at
    // 1008, would reach 2016, and is drawn back to 911.
    if (x + width > available.right()) x = available.right() - width;
    // If the window is wider than the area its left edge wins, so the start of the names stays in
    // view.
    x = std::max(x, available.left());
    // std::clamp needs a lower bound not above the upper one; raising the upper bound to the top
    // ensures that for a window taller than the area.
    const int y = std::clamp(other.top(), available.top(), std::max(available.top(), available.bottom() - height));
    move(x, y);
}

// Replaces the whole content. The order counts: cells first, then the widths measured from them,
// then sort and filter, and the charts last.
void PreciseView::Fill(const PreciseReport& report) {
    int runs = 0;
    // The largest count among the figures, as they need not have the same number of rounds.
    for (const PreciseFigure& figure : report.Figures) runs = std::max(runs, figure.Ns.Count);
    // Zero stands for a report without timings and must not reach the division below; 0.25 ns per
    // cycle reads as 4.00 GHz.
    if (report.NsPerCycle > 0) {
        QString text = QStringLiteral(
                           "Core clock %1 GHz (%2 ns per cycle, from a chain of dependent additions, measured each "
                           "round). %3 rounds; in each, every candidate, its precision's reference, floor and empty "
                           "candidate run their bodies copied %4 and %5 times per loop trip, on the plain and the "
                           "aligned arrays, for throughput and for latency; the loops' difference is the body. "
                           "Differences are paired round by round: resolved when a sign test over the rounds "
                           "rejects no difference at 1 % and the 99 % interval lies at least %6 cycle from zero.")
                           .arg(Two(1.0 / report.NsPerCycle), QLocale::system().toString(report.NsPerCycle, 'f', 4))
                           .arg(runs)
                           .arg(InlineBodyLoop::FewerCopies)
                           .arg(InlineBodyLoop::MoreCopies)
                           .arg(Two(LeastEffectCycles));
        if (report.RepeatedRounds > 0 || report.DisturbedRounds > 0) {
            text += QStringLiteral(
                        " The host disturbed rounds %1 times (steal time or a slowed x87 probe); they were "
                        "run again, and %2 stayed disturbed.")
                        .arg(report.RepeatedRounds + report.DisturbedRounds)
                        .arg(report.DisturbedRounds);
        }
        Header->setText(text);
    } else {
        Header->setText(QStringLiteral("No candidate has been timed yet."));
    }
    // Removes the cells but keeps the header items with their tool tips, which the constructor
    // sets just once.
    Table->clearContents();
    Table->setRowCount(static_cast<int>(report.Figures.size()));
    for (int row = 0; row < static_cast<int>(report.Figures.size()); ++row) {
        const PreciseFigure& f = report.Figures[static_cast<std::size_t>(row)];
        // Stands in for the throughput and latency of a figure below the floor; what is derived
        // from them becomes a dash, while floor, loop and entry are still shown.
        const QString fault = QStringLiteral("below floor: measurement fault");
        const QString cells[] = {
            // clang-format off
            QString::fromStdString(f.Precision),
            QString::fromLatin1(VariantWord(f.Variant)),
            QString::fromStdString(f.Name),
            f.BelowFloor ? fault : MedianAndSpread(f.NetCycles),
            f.BelowFloor ? fault : MedianAndSpread(f.LatencyCycles),
            FloorText(f),
            f.BelowFloor ? QStringLiteral("-") : AgainstReference(f),
            f.BelowFloor ? QStringLiteral("-") : RatioToReference(f),
            f.BelowFloor ? QStringLiteral("-") : AgainstFaster(f),
            f.BelowFloor ? QStringLiteral("-") : Two(f.Ns.Median),
            f.Called ? QStringLiteral("called") : QStringLiteral("copied"),
            Two(f.LoopNs),
            f.Extent ? QString::number(f.Extent->EntryModuloLine()) : QStringLiteral("?"),
            f.Extent ? (f.Extent->CrossesLine() ? QStringLiteral("yes") : QStringLiteral("no")) : QStringLiteral("?"),
            // clang-format on
        };
        const auto difference = [](const std::optional<PairedComparison>& c) {
            return c ? std::optional(c->Difference.Median) : std::nullopt;
        };
        // Runs parallel to cells, one key per column. The reference gets 0 and 1, so it sorts
        // between the faster and the slower candidates although its cell shows a word; "fastest"
        // gets 0 likewise. The floor sorts by throughput alone, and the entry by number, so that 8
        // comes before 16.
        const std::optional<double> keys[] = {
            // clang-format off
            std::nullopt, std::nullopt, std::nullopt,
            f.BelowFloor ? std::nullopt : MedianOf(f.NetCycles),
            f.BelowFloor ? std::nullopt : MedianOf(f.LatencyCycles),
            MedianOf(f.FloorCycles),
            f.BelowFloor ? std::nullopt : f.IsReference ? std::optional(0.0) : difference(f.AgainstReference),
            f.BelowFloor ? std::nullopt
                         : f.IsReference ? std::optional(1.0)
                                         : f.RatioToReference ? std::optional(f.RatioToReference->Median) : std::nullopt,
            f.BelowFloor ? std::nullopt : f.AgainstFaster ? difference(f.AgainstFaster) : std::optional(0.0),
            f.BelowFloor ? std::nullopt : MedianOf(f.Ns),
            std::nullopt,
            std::optional(f.LoopNs),
            f.Extent ? std::optional(static_cast<double>(f.Extent->EntryModuloLine())) : std::nullopt,
            std::nullopt,
            // clang-format on
        };
        for (int column = 0; column < static_cast<int>(std::size(cells)); ++column) {
            // The table takes ownership of the item in setItem and deletes it when the cells are
            // cleared.
            auto* item = new FigureItem(cells[column], keys[column]);
            // Figures are set to the right; columns 8 and 10 hold wording and stay at the left.
            if (column >= 3 && column != 8 && column != 10) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            if (f.BelowFloor && (column == 3 || column == 4)) item->setForeground(QColor(0xB0, 0x00, 0x00));
            item->setToolTip(ToolTipText(ColumnTips[column]));
            Table->setItem(row, column, item);
        }
    }
    // Measured once the cells are in; FitRoomColumn then reads the last figure column's new width.
    Table->resizeColumnsToContents();
    FitRoomColumn();
    FitNameColumns();
    // A sort chosen earlier outlives the new report. Otherwise the rows stay in the report's
    // order, and the filter still has to run because the rows are new.
    if (sortColumn_ >= 0) {
        SortBy(sortColumn_, sortOrder_);
    } else {
        ApplyFilter();
    }
    // Must be set before FillCharts, which reads it; later resizes draw from it again.
    charted_ = report;
    FillCharts();
}

// As many candidates as have rows of a line and a half each, after the
// title, the axis and the legend: every name legible.
int PreciseView::ChartRows(const QChartView* view) {
    const int line = view->fontMetrics().height();
    // Nine lines are set aside for the rest of the chart. With a line of 16 and a height of 400,
    // (400 - 144) * 2 / 48 gives 10 rows before the upper limit. Doubling before dividing keeps
    // the half line in whole numbers, and a low or negative result becomes 3.
    return std::clamp((view->height() - 9 * line) * 2 / (3 * line), 3, ChartedCandidates);
}

void PreciseView::FillCharts() {
    for (std::size_t i = 0; i < PrecisionWords.size(); ++i) {
        // Stored so that eventFilter compares later heights with what is really drawn.
        chartRows_[i] = ChartRows(Charts[i]);
        // The old chart is fetched before setChart, which hands its ownership back to the caller,
        // and deleted once the view no longer shows it.
        QChart* old = Charts[i]->chart();
        Charts[i]->setChart(ChartOf(PrecisionWords[i], charted_, chartRows_[i]));
        delete old;
    }
}

}  // namespace ostravine
