#include "workbench/PreciseView.h"

#include <QBarCategoryAxis>
#include <QHorizontalBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLegendMarker>
#include <QLineSeries>
#include <QLocale>
#include <QPushButton>
#include <QTableWidget>
#include <QValueAxis>
#include <QVBoxLayout>

#include "benchmark/BenchmarkData.h"
#include "benchmark/Schedule.h"
#include "kernels/Precision.h"

namespace ostravine {

namespace {

QString Two(double value) { return QLocale::system().toString(value, 'f', 2); }

QString Comparison(const PreciseFigure& figure) {
    if (!figure.CyclesAboveFaster) return QStringLiteral("fastest");
    return QStringLiteral("+%1 cycles, %2")
        .arg(Two(*figure.CyclesAboveFaster),
             figure.ResolvedFromFaster ? QStringLiteral("resolved") : QStringLiteral("not resolved"));
}

// Bars of the net median cycles per call, a bar per variant, with a line
// over the middle half of the runs as the spread. Lying bars keep whole
// candidate names readable beside them.
QChart* ChartOf(std::string_view precision, const PreciseReport& report) {
    auto* chart = new QChart;
    chart->setAnimationOptions(QChart::NoAnimation);
    chart->setTitle(QStringLiteral("%1: cycles per call, loop cost subtracted").arg(QString::fromLatin1(precision.data(), static_cast<qsizetype>(precision.size()))));
    QStringList names;
    for (const PreciseFigure& figure : report.Figures) {
        if (figure.Precision == precision && !names.contains(QString::fromStdString(figure.Name))) {
            names << QString::fromStdString(figure.Name);
        }
    }
    auto* bars = new QHorizontalBarSeries;
    const int variants = static_cast<int>(std::size(BenchVariants));
    std::vector<QBarSet*> sets;
    double top = 1.0;
    for (BenchVariant variant : BenchVariants) {
        auto* set = new QBarSet(QString::fromLatin1(VariantWord(variant)));
        for (const QString& name : names) {
            double value = 0;
            for (const PreciseFigure& figure : report.Figures) {
                if (figure.Precision == precision && figure.Variant == variant &&
                    QString::fromStdString(figure.Name) == name) {
                    value = figure.NetCycles.Median;
                    top = std::max(top, figure.NetCycles.Upper);
                }
            }
            *set << value;
        }
        bars->append(set);
        sets.push_back(set);
    }
    chart->addSeries(bars);
    auto* categories = new QBarCategoryAxis;
    categories->append(names);
    auto* cycles = new QValueAxis;
    cycles->setRange(0, top * 1.15);
    cycles->setTitleText(QStringLiteral("cycles"));
    chart->addAxis(categories, Qt::AlignLeft);
    chart->addAxis(cycles, Qt::AlignBottom);
    bars->attachAxis(categories);
    bars->attachAxis(cycles);

    // A bar of variant k in category i stands at i - w/2 + (k + 1/2) w/n.
    const double width = bars->barWidth();
    for (int k = 0; k < variants; ++k) {
        for (int i = 0; i < names.size(); ++i) {
            for (const PreciseFigure& figure : report.Figures) {
                if (figure.Precision != precision || figure.Variant != BenchVariants[k] ||
                    QString::fromStdString(figure.Name) != names[i]) {
                    continue;
                }
                const double y = i - width / 2 + (k + 0.5) * width / variants;
                auto* spread = new QLineSeries;
                spread->append(figure.NetCycles.Lower, y);
                spread->append(figure.NetCycles.Upper, y);
                QPen pen(Qt::black);
                pen.setWidth(2);
                spread->setPen(pen);
                chart->addSeries(spread);
                spread->attachAxis(categories);
                spread->attachAxis(cycles);
                for (QLegendMarker* marker : chart->legend()->markers(spread)) marker->setVisible(false);
            }
        }
    }
    chart->legend()->setAlignment(Qt::AlignBottom);
    return chart;
}

}  // namespace

const QStringList PreciseView::ColumnTitles = {
    QStringLiteral("Precision"),       QStringLiteral("Variant"),          QStringLiteral("Candidate"),
    QStringLiteral("ns/call min"),     QStringLiteral("ns/call median"),   QStringLiteral("ns spread"),
    QStringLiteral("cycles min"),      QStringLiteral("cycles median"),    QStringLiteral("cycles spread"),
    QStringLiteral("cycles with loop"), QStringLiteral("against faster"),  QStringLiteral("loop ns/call"),     QStringLiteral("entry mod 64"),
    QStringLiteral("crosses a line"),
};

PreciseView::PreciseView(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("PreciseView"));
    setWindowTitle(QStringLiteral("Precise view"));
    auto* layout = new QVBoxLayout(this);
    Header = new QLabel(this);
    Header->setWordWrap(true);
    Header->setTextFormat(Qt::PlainText);
    layout->addWidget(Header);
    Table = new QTableWidget(0, static_cast<int>(ColumnTitles.size()), this);
    Table->setHorizontalHeaderLabels(ColumnTitles);
    Table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Table->verticalHeader()->hide();
    layout->addWidget(Table, 3);
    auto* charts = new QHBoxLayout;
    for (QChartView*& view : Charts) {
        view = new QChartView(this);
        view->setRenderHint(QPainter::Antialiasing);
        view->setMinimumHeight(320);
        charts->addWidget(view);
    }
    layout->addLayout(charts, 2);
    auto* buttons = new QHBoxLayout;
    RefreshButton = new QPushButton(QStringLiteral("More runs"), this);
    ExportJsonButton = new QPushButton(QStringLiteral("Export JSON..."), this);
    ExportCsvButton = new QPushButton(QStringLiteral("Export CSV..."), this);
    buttons->addWidget(RefreshButton);
    buttons->addStretch(1);
    buttons->addWidget(ExportJsonButton);
    buttons->addWidget(ExportCsvButton);
    layout->addLayout(buttons);
    resize(1300, 800);
}

void PreciseView::Fill(const PreciseReport& report) {
    int runs = 0;
    for (const PreciseFigure& figure : report.Figures) runs = std::max(runs, figure.Ns.Count);
    if (report.NsPerCycle > 0) {
        Header->setText(QStringLiteral("Core clock %1 GHz (%2 ns per cycle, from a chain of dependent additions). "
                                       "Up to %3 short runs of %4 copied bodies per candidate and variant; the empty "
                                       "candidate's median is subtracted. Spread: the middle half of the runs. "
                                       "A difference is resolved when the medians lie at least %5 cycle apart "
                                       "and the middle halves do not overlap, or when no runs overlap at all.")
                            .arg(Two(1.0 / report.NsPerCycle), QLocale::system().toString(report.NsPerCycle, 'f', 4))
                            .arg(runs)
                            .arg(QLocale::system().toString(ShortRunPasses * BenchArraySize))
                            .arg(Two(ResolvedCycles)));
    } else {
        Header->setText(QStringLiteral("No candidate has been timed yet."));
    }
    Table->setRowCount(static_cast<int>(report.Figures.size()));
    for (int row = 0; row < static_cast<int>(report.Figures.size()); ++row) {
        const PreciseFigure& f = report.Figures[static_cast<std::size_t>(row)];
        const QString cells[] = {
            QString::fromStdString(f.Precision),
            QString::fromLatin1(VariantWord(f.Variant)),
            QString::fromStdString(f.Name),
            Two(f.NetNs.Min),
            Two(f.NetNs.Median),
            Two(f.NetNs.Spread()),
            Two(f.NetCycles.Min),
            Two(f.NetCycles.Median),
            Two(f.NetCycles.Spread()),
            Two(f.GrossCyclesMedian),
            Comparison(f),
            Two(f.LoopNs),
            f.Extent ? QString::number(f.Extent->EntryModuloLine()) : QStringLiteral("?"),
            f.Extent ? (f.Extent->CrossesLine() ? QStringLiteral("yes") : QStringLiteral("no")) : QStringLiteral("?"),
        };
        for (int column = 0; column < static_cast<int>(std::size(cells)); ++column) {
            auto* item = new QTableWidgetItem(cells[column]);
            if (column >= 3 && column != 10) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            Table->setItem(row, column, item);
        }
    }
    Table->resizeColumnsToContents();
    for (std::size_t i = 0; i < PrecisionWords.size(); ++i) {
        QChart* old = Charts[i]->chart();
        Charts[i]->setChart(ChartOf(PrecisionWords[i], report));
        delete old;
    }
}

}  // namespace ostravine
