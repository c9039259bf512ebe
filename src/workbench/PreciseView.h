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
class QLabel;
class QPushButton;
class QScreen;
class QTableWidget;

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
    QTableWidget* Table = nullptr;
    QChartView* Charts[Precisions::Size] = {};  // in the order of the precision list
    QPushButton* RefreshButton = nullptr;
    QPushButton* ExportJsonButton = nullptr;
    QPushButton* ExportCsvButton = nullptr;

    static const QStringList ColumnTitles;
    static const QStringList ColumnTips;

private:
    void FitToScreen(const QRect& available);
};

}  // namespace ostravine
