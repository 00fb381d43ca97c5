#pragma once

#include <QColor>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <vector>

class QPainter;

namespace quor::report {

// One series of a chart object: how it is drawn and where its values come from.
struct ChartSeries
{
    enum Type { Bar, HorizontalBar, Line, Area, Point, Pie };
    Type type = Bar;
    QString title;
    QColor color; // invalid: the palette's colour for the series
    bool colorEachPoint = false;
    // Values: fixed ones (labels and values written with ';' between them) or expressions
    // evaluated on each row of a dataset, or of the dataset of a data band.
    bool fixed = false;
    QString dataSet;
    QString dataBand;
    QString labels; // XSource
    QString values; // YSource
    enum Sort { Unsorted, Ascending, Descending };
    Sort sort = Unsorted; // SortOrder: the points by value
};

// A chart object (TfrxChartView) as its template stores it: a Delphi component stream of the
// chart and its series, and the list of where each series takes its values from.
struct ChartSpec
{
    QString title;
    bool legend = true;
    QColor background = Qt::white;
    std::vector<ChartSeries> series;
};

// The labels and values of one series, ready to draw.
struct ChartPoints
{
    QStringList labels;
    std::vector<double> values;
};

// Reads a chart object's PropData blob; false when it holds no chart.
bool readChart(const QByteArray &propData, ChartSpec *out);
// Reads the attributes of one series' data description (` DataType="dtDBData" XSource=...`).
void readSeriesData(const QString &attributes, ChartSeries *series);
// Puts the points in the order of their values that the series asks for; equal values keep
// their order.
void sortPoints(ChartSeries::Sort sort, ChartPoints *points);
// The palette colour of series or point `index`.
QColor chartColor(int index);
// Draws the chart in `rect` (96-dpi pixels): title, legend, and each series, 3D drawn flat. A
// pie takes the whole plot; the other kinds share category axes.
void drawChart(QPainter *painter, const QRectF &rect, const ChartSpec &layout, const std::vector<ChartPoints> &data);

} // namespace quor::report
