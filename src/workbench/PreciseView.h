// The precise view: beside the report, for every candidate timed so far and
// each variant, the body's throughput, latency and floor in cycles, its
// difference and ratio to the reference, which differences the rounds
// resolve, the code's placement, and a bar chart per precision. It shows;
// the figures come from benchmark/.
#pragma once

#include <functional>

#include <QRect>
#include <QWidget>

#include "benchmark/PreciseFigures.h"
#include "kernels/Precision.h"

class QChartView;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScreen;
class QTableView;
class QTableWidget;
class QTimer;

namespace ostravine {

class PreciseView final : public QWidget {
    Q_OBJECT

public:
    explicit PreciseView(QWidget* parent = nullptr);

    void Fill(const PreciseReport& report);
    // On `screen` (the one that shows the main window; null: the primary),
    // sized to fit its available area, beside `other` (a frame geometry)
    // when there is room.
    void PlaceBeside(const QRect& other, QScreen* screen);

    QLabel* Header = nullptr;
    // The rows shown: of one precision or all, and those whose candidate's
    // name holds the text.
    QComboBox* PrecisionFilter = nullptr;
    QLineEdit* NameFilter = nullptr;
    QLabel* RowCount = nullptr;
    // The figures, sorted by a click on any column's title. Precision,
    // variant and candidate stand in NameColumns, which keeps them in place
    // while Table scrolls the figures sideways, a whole column at a time.
    QTableWidget* Table = nullptr;
    QTableView* NameColumns = nullptr;
    QChartView* Charts[Precisions::Size] = {};  // in the order of the precision list
    QPushButton* RefreshButton = nullptr;
    QPushButton* ExportJsonButton = nullptr;
    QPushButton* ExportCsvButton = nullptr;

    static const QStringList ColumnTitles;
    static const QStringList ColumnTips;
    static constexpr int FrozenColumns = 3;
    // A chart shows the fastest of a precision's candidates, at most a
    // dozen, as many as its height shows legibly (at least three).
    static constexpr int ChartedCandidates = 12;
    static int ChartRows(const QChartView* view);

    // Sorts as a click on the column's title does; -1: the figures' own
    // order, fastest first.
    void SortBy(int column, Qt::SortOrder order);
    int SortColumn() const { return sortColumn_; }

private:
    void FitToScreen(const QRect& available);
    void ApplyFilter();
    void ClickedTitle(int column);
    void FitNameColumns();
    void FitRoomColumn();
    bool eventFilter(QObject* watched, QEvent* event) override;

    void FillCharts();

    PreciseReport charted_;
    int chartRows_[Precisions::Size] = {};
    QTimer* chartsLater_ = nullptr;
    int sortColumn_ = -1;
    Qt::SortOrder sortOrder_ = Qt::AscendingOrder;
};

}  // namespace ostravine
