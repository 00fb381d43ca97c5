#include "chart.h"
#include "reporttestutil.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace quor::report;
using namespace reporttest;

namespace {

QByteArray shortString(const QByteArray &s)
{
    return char(s.size()) + s;
}
QByteArray le32(qint64 v)
{
    QByteArray b;
    for (int i = 0; i < 4; ++i)
        b.append(char((v >> (8 * i)) & 0xFF));
    return b;
}

struct SeriesDef
{
    QByteArray className; // TBarSeries, TPieSeries ...
    QByteArray data; // the series' data attributes
    qint64 color = -1; // SeriesColor, a Delphi BGR value; -1: none written
};

// A chart object's PropData as the designer writes it: the chart's component stream (legend
// off), then the list of the series' data descriptions.
QString chartPropData(const std::vector<SeriesDef> &series)
{
    QByteArray stream = "TPF0" + shortString("TChart") + shortString("Chart");
    stream += shortString("Legend.Visible") + char(8);
    stream += shortString("Color") + char(7) + shortString("clWhite");
    stream += char(0);
    int n = 0;
    for (const SeriesDef &s : series) {
        stream += shortString(s.className) + shortString("Series" + QByteArray::number(++n));
        if (s.color >= 0)
            stream += shortString("SeriesColor") + char(4) + le32(s.color);
        stream += shortString("Title") + char(6) + shortString("S" + QByteArray::number(n));
        stream += char(0); // its properties end
        stream += char(0); // it has no children
    }
    stream += char(0); // the chart's children end
    QByteArray out = shortString("Chart") + char(10) + le32(stream.size()) + stream;
    out += shortString("ChartElevation") + char(3) + char(0x59) + char(0x01);
    out += shortString("SeriesData") + char(1);
    for (const SeriesDef &s : series)
        out += char(1) + (char(12) + le32(s.data.size()) + s.data) + char(0);
    out += char(0);
    out += char(0);
    return QString::fromLatin1(out.toHex().toUpper());
}

// The chart, 300 by 300 pixels at the printable area's corner, rendered with the page at 96 dpi.
QImage renderChart(const std::vector<SeriesDef> &series, const DataSet *data = nullptr, QStringList *warnings = nullptr)
{
    const QString bands = u"<TfrxReportTitle Name=\"RT\" Top=\"0\" Height=\"320\" Width=\"718\">"
                          u"<TfrxChartView Name=\"Chart1\" Left=\"0\" Top=\"0\" Width=\"300\" Height=\"300\" "
                          u"PropData=\"%1\"/></TfrxReportTitle>"_s.arg(chartPropData(series));
    Report report;
    if (data)
        report.setDataSet(*data);
    QString error;
    if (!prepare(report, page(bands), &error)) {
        ADD_FAILURE() << error.toStdString();
        return {};
    }
    if (warnings)
        *warnings = report.warnings();
    const QSizeF size = report.prepared().pages[0].sizePx();
    QImage image(size.toSize(), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    report.paintPage(0, &painter, QRectF(QPointF(0, 0), size));
    painter.end();
    // The chart's own rectangle.
    const int margin = int(std::lround(values::mmToPx(10)));
    return image.copy(margin, margin, 300, 300);
}

int countColor(const QImage &image, const QRect &area, const QColor &color)
{
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - color.red()) < 8 && std::abs(c.green() - color.green()) < 8
                && std::abs(c.blue() - color.blue()) < 8)
                ++n;
        }
    }
    return n;
}

TEST(Chart, PieSlicesInTheirColoursAndPlaces)
{
    // Three quarters for A (the palette's red), one for B (green), clockwise from the top: B
    // fills the upper left quarter of the circle, A the rest.
    const QImage chart = renderChart({{"TPieSeries", R"( DataType="dtFixedData" XSource="A;B" YSource="3;1")"}});
    ASSERT_FALSE(chart.isNull());
    const QColor red(0xFF, 0, 0), green(0, 0x80, 0);
    EXPECT_EQ(chart.pixelColor(150 + 60, 150 + 60), red);
    EXPECT_EQ(chart.pixelColor(150 + 60, 150 - 60), red);
    EXPECT_EQ(chart.pixelColor(150 - 60, 150 + 60), red);
    EXPECT_EQ(chart.pixelColor(150 - 60, 150 - 60), green);
    // A takes three times B's area.
    const int reds = countColor(chart, chart.rect(), red), greens = countColor(chart, chart.rect(), green);
    ASSERT_GT(greens, 1000);
    EXPECT_NEAR(double(reds) / greens, 3.0, 0.15);
}

// SortOrder puts the slices in the order of their values: the largest first when descending, as
// the chart was designed, whatever order the data came in; ascending, the smallest first.
TEST(Chart, SortOrderOrdersTheSlices)
{
    const QImage designed = renderChart({{"TPieSeries", R"( DataType="dtFixedData" XSource="A;B" YSource="3;1")"}});
    const QImage descending = renderChart(
        {{"TPieSeries", R"( DataType="dtFixedData" SortOrder="soDescending" XSource="B;A" YSource="1;3")"}});
    const QImage unsorted
        = renderChart({{"TPieSeries", R"( DataType="dtFixedData" SortOrder="soNone" XSource="B;A" YSource="1;3")"}});
    const QImage ascending = renderChart(
        {{"TPieSeries", R"( DataType="dtFixedData" SortOrder="soAscending" XSource="A;B" YSource="3;1")"}});
    ASSERT_FALSE(designed.isNull());
    EXPECT_EQ(descending, designed);
    EXPECT_NE(unsorted, designed);
    EXPECT_EQ(ascending, unsorted);

    ChartPoints points;
    points.labels = QStringList {u"a"_s, u"b"_s, u"c"_s, u"d"_s};
    points.values = {2, 5, 2, 1};
    sortPoints(ChartSeries::Descending, &points);
    EXPECT_EQ(points.labels, (QStringList {u"b"_s, u"a"_s, u"c"_s, u"d"_s})); // equal values keep their order
    EXPECT_EQ(points.values, (std::vector<double> {5, 2, 2, 1}));
}

TEST(Chart, BarsFromADatasetInTheSeriesColour)
{
    // Two regions from the dataset's rows; the bar of the second stands three times as tall.
    DataSet sales(u"Sales"_s, {u"REGION"_s, u"AMOUNT"_s});
    sales.addRow(QStringList {u"North"_s, u"10"_s});
    sales.addRow(QStringList {u"South"_s, u"30"_s});
    const qint64 blue = 0xFF0000; // Delphi BGR
    const QImage chart = renderChart(
        {{"TBarSeries",
            R"( DataType="dtDBData" DataSet="Sales" DataSetName="Sales" XSource="Sales.&#34;REGION&#34;" YSource="Sales.&#34;AMOUNT&#34;")",
            blue}},
        &sales);
    ASSERT_FALSE(chart.isNull());
    const QColor color(0, 0, 0xFF);
    const int left = countColor(chart, QRect(0, 0, 150, 300), color);
    const int right = countColor(chart, QRect(150, 0, 150, 300), color);
    ASSERT_GT(left, 200);
    EXPECT_NEAR(double(right) / left, 3.0, 0.2);
    // Both bars stand on the same base line: the lowest blue row is the same in both halves.
    const auto lowest = [&](int x0, int x1) {
        for (int y = 299; y >= 0; --y) {
            for (int x = x0; x < x1; ++x) {
                if (chart.pixelColor(x, y) == color)
                    return y;
            }
        }
        return -1;
    };
    EXPECT_NEAR(lowest(0, 150), lowest(150, 300), 1);
}

TEST(Chart, EveryKindDrawsItsSeries)
{
    struct Case
    {
        const char *className;
        qint64 color;
    };
    const Case cases[] = {{"THorizBarSeries", 0x0000FF}, {"TLineSeries", 0x00FF00}, {"TAreaSeries", 0xFF00FF},
        {"TPointSeries", 0x00FFFF}, {"TBarSeries", 0x808000}};
    for (const Case &c : cases) {
        QStringList warnings;
        const QImage chart = renderChart(
            {{c.className, R"( DataType="dtFixedData" XSource="a;b;c" YSource="5;9;2")", c.color}}, nullptr, &warnings);
        ASSERT_FALSE(chart.isNull());
        const QColor color = values::delphiColor(c.color);
        EXPECT_GT(countColor(chart, chart.rect(), color), 60) << c.className;
        EXPECT_FALSE(warnings.join(u'\n').contains(u"Chart"_s)) << warnings.join(u'\n').toStdString();
    }
}

TEST(Chart, UnboundDatasetWarnsAndDrawsAnEmptyChart)
{
    QStringList warnings;
    const QImage chart = renderChart(
        {{"TBarSeries",
            R"( DataType="dtDBData" DataSetName="Nowhere" XSource="Nowhere.&#34;A&#34;" YSource="Nowhere.&#34;B&#34;")",
            0xFF0000}},
        nullptr, &warnings);
    ASSERT_FALSE(chart.isNull());
    EXPECT_TRUE(warnings.join(u'\n').contains(u"chart Chart1: series without data (dataset Nowhere is not bound)"_s))
        << warnings.join(u'\n').toStdString();
    EXPECT_EQ(countColor(chart, chart.rect(), QColor(0, 0, 0xFF)), 0);
}

} // namespace
