/*
 * Reads the chart objects stored in report templates and paints them with QPainter. readChart
 * parses the PropData blob as a property list and treats its Chart entry as a TPF0 component
 * stream. From the chart component and its recognised series children it builds a ChartSpec, and
 * readSeriesData fills each series' data source from the matching SeriesData entry. A caller then
 * gathers one ChartPoints per series (optionally ordered by sortPoints) and passes them with the
 * spec to drawChart, which pairs data and series by index. DelphiStream is a read cursor over
 * bytes whose failure flag stays cleared once any read runs short.
 */
#include "chart.h"

#include <quor/report/values.h>

#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace Qt::StringLiterals;

namespace quor::report {

namespace {

// A reader of Delphi's binary component streams (the "TPF0" format) and property lists.
class DelphiStream
{
public:
    // The view does not own the bytes, so the caller must keep them alive while reading.
    explicit DelphiStream(QByteArrayView data)
        : m_data(data)
    { }

    bool ok() const { return m_ok; }
    bool atEnd() const { return m_pos >= m_data.size(); }
    int peek() const { return m_pos < m_data.size() ? static_cast<unsigned char>(m_data[m_pos]) : -1; }
    // Past the end this returns 0 and clears the ok flag. Loops test ok() or atEnd(), so a short
    // stream ends each of them.
    int byte()
    {
        if (m_pos >= m_data.size()) {
            m_ok = false;
            return 0;
        }
        return static_cast<unsigned char>(m_data[m_pos++]);
    }
    // Bytes are read little-endian and then sign-extended. integer(1) on the byte FF gives -1, and
    // integer(2) on the bytes 34 12 gives 0x1234.
    qint64 integer(int bytes)
    {
        quint64 v = 0;
        for (int i = 0; i < bytes; ++i)
            v |= quint64(byte()) << (8 * i);
        // sign-extend
        if (bytes < 8 && (v & (quint64(1) << (bytes * 8 - 1))))
            v |= ~quint64(0) << (bytes * 8);
        return qint64(v);
    }
    // A negative or too-long length fails the stream and jumps to the end, so every later read
    // fails too instead of reading beyond the data.
    QByteArray bytes(qint64 n)
    {
        if (n < 0 || n > m_data.size() - m_pos) {
            m_ok = false;
            m_pos = m_data.size();
            return {};
        }
        QByteArray b = m_data.sliced(m_pos, n).toByteArray();
        m_pos += n;
        return b;
    }
    // One length byte is followed by that many Latin-1 bytes. A zero length gives the empty string
    // that ends property lists and sets.
    QString shortString() { return QString::fromLatin1(bytes(byte())); }

    // Reads one value of the given type; lists become QVariantLists, identifiers strings.
    QVariant value(int depth = 0)
    {
        // The depth limit stops runaway recursion on nested lists and collections. Once the stream
        // has failed, every further value is null.
        if (depth > 32 || !m_ok) {
            m_ok = false;
            return {};
        }
        const int type = byte();
        switch (type) {
        case 0: // null
        case 13: // nil
            return {};
        case 1: { // list
            // Items run up to a zero byte, which the byte() after the loop consumes.
            QVariantList list;
            while (m_ok && peek() != 0 && !atEnd())
                list.append(value(depth + 1));
            byte();
            return list;
        }
        case 2:
            return integer(1);
        case 3:
            return integer(2);
        case 4:
            return integer(4);
        case 19:
            return integer(8);
        case 5: { // 80-bit extended
            const QByteArray b = bytes(10);
            if (b.size() != 10)
                return {};
            // Bytes 0 to 7 hold a 64-bit mantissa with an explicit leading bit; bytes 8 and 9 hold
            // the sign and a 15-bit exponent biased by 16383. Subtracting 63 more treats the
            // mantissa as an integer. For 1.0 the mantissa is 2^63 and the exponent field is
            // 16383, so ldexp(2^63, -63) gives 1.
            quint64 m = 0;
            for (int i = 7; i >= 0; --i)
                m = m << 8 | static_cast<unsigned char>(b[i]);
            const int se = static_cast<unsigned char>(b[8]) | static_cast<unsigned char>(b[9]) << 8;
            const int exponent = (se & 0x7FFF) - 16383 - 63;
            // The clamp keeps the exponent passed to ldexp within a fixed range whatever the
            // exponent field holds.
            const double d = std::ldexp(double(m), std::clamp(exponent, -2000, 2000));
            return (se & 0x8000) ? -d : d;
        }
        case 21: {
            // The tag is followed by the raw bits of an IEEE-754 double; tag 15 below does the
            // same for a single.
            const qint64 bits = integer(8);
            double d = 0;
            std::memcpy(&d, &bits, sizeof d);
            return d;
        }
        case 15: {
            const qint32 bits = qint32(integer(4));
            float f = 0;
            std::memcpy(&f, &bits, sizeof f);
            return double(f);
        }
        case 16:
        case 17:
            return double(integer(8));
        case 6:
        case 7:
            return shortString();
        case 8:
            return false;
        case 9:
            return true;
        case 10:
            // Binary data with a 4-byte length stays a QByteArray. readChart's Chart blob arrives
            // this way.
            return bytes(integer(4));
        case 11: { // set: names up to an empty one
            QStringList names;
            for (QString n = shortString(); m_ok && !n.isEmpty(); n = shortString())
                names.append(n);
            return names.join(u',');
        }
        case 12:
            return QString::fromLatin1(bytes(integer(4)));
        case 20:
            return QString::fromUtf8(bytes(integer(4)));
        case 18: {
            // The length counts UTF-16 units, so twice as many bytes are read.
            const QByteArray b = bytes(integer(4) * 2);
            return QString::fromUtf16(reinterpret_cast<const char16_t *>(b.constData()), b.size() / 2);
        }
        case 14: { // collection
            // Each item may open with an integer, which is read and dropped. It must then carry
            // the list marker 1 followed by a property map, and anything else fails the stream.
            QVariantList items;
            while (m_ok && peek() != 0 && !atEnd()) {
                if (peek() == 2 || peek() == 3 || peek() == 4)
                    value(depth + 1);
                if (byte() != 1) {
                    m_ok = false;
                    break;
                }
                items.append(properties(depth + 1));
            }
            byte();
            return items;
        }
        default:
            m_ok = false;
            return {};
        }
    }
    // Name-value pairs up to an empty name.
    QVariantMap properties(int depth = 0)
    {
        // Values are read at the caller's depth, so the nesting limit counts only lists,
        // collections and components.
        QVariantMap props;
        while (m_ok && !atEnd()) {
            const QString name = shortString();
            if (name.isEmpty())
                break;
            props.insert(name, value(depth));
        }
        return props;
    }

    // A component holds its class name, its instance name, its properties, and the components
    // nested in it, which are parsed recursively.
    struct Component
    {
        QString className, name;
        QVariantMap props;
        std::vector<Component> children;
    };
    bool component(Component *c, int depth = 0)
    {
        // A first byte whose high nibble is F is a flags byte. If bit 2 is set, an integer
        // follows, which is read and dropped. Nesting deeper than 16 components fails.
        if (depth > 16)
            return false;
        if ((peek() & 0xF0) == 0xF0) {
            const int flags = byte();
            if (flags & 2)
                value(depth);
        }
        c->className = shortString();
        c->name = shortString();
        c->props = properties(depth);
        // Children follow until a zero byte, which is consumed below. A child that fails makes its
        // parent fail.
        while (m_ok && !atEnd() && peek() != 0) {
            Component child;
            if (!component(&child, depth + 1))
                return false;
            c->children.push_back(std::move(child));
        }
        byte();
        return m_ok;
    }

private:
    QByteArrayView m_data;
    qsizetype m_pos = 0;
    bool m_ok = true;
};

// Strings go to values::toColor and other valid values to values::delphiColor, both with the
// fallback. An absent property returns the fallback itself.
QColor colorValue(const QVariant &v, const QColor &fallback)
{
    if (v.typeId() == QMetaType::QString)
        return values::toColor(v.toString(), fallback);
    if (v.isValid())
        return values::delphiColor(v.toLongLong(), fallback);
    return fallback;
}

// Nested lists are flattened depth-first and only string items are kept; a bare string gives one
// entry.
void collectStrings(const QVariant &v, QStringList *out)
{
    if (v.typeId() == QMetaType::QVariantList) {
        for (const QVariant &x : v.toList())
            collectStrings(x, out);
    } else if (v.typeId() == QMetaType::QString) {
        out->append(v.toString());
    }
}

QString unescape(QString s)
{
    s.replace(u"&#34;"_s, u"\""_s).replace(u"&quot;"_s, u"\""_s).replace(u"&#39;"_s, u"'"_s);
    s.replace(u"&apos;"_s, u"'"_s).replace(u"&lt;"_s, u"<"_s).replace(u"&gt;"_s, u">"_s);
    // &amp; is replaced last, so that &amp;lt; becomes the literal text &lt; and not <.
    return s.replace(u"&amp;"_s, u"&"_s);
}

// A step of 1, 2 or 5 times a power of ten that cuts `span` into about five parts.
double niceStep(double span)
{
    // A zero, negative or non-finite span gives 1, so log10 below only ever sees a positive finite
    // value.
    if (span <= 0 || !std::isfinite(span))
        return 1;
    const double raw = span / 5;
    const double p = std::pow(10.0, std::floor(std::log10(raw)));
    // With a span of 37, raw is 7.4 and p is 1, and the first multiple reaching raw is 10. With a
    // span of 0.9, raw is 0.18 and p is 0.1, so the step is 0.2.
    for (double m : {1.0, 2.0, 5.0, 10.0}) {
        if (raw <= m * p)
            return m * p;
    }
    return 10 * p;
}

QString numberText(double v)
{
    // Values within 1e-9 of a whole number print as integers, so 2000000 appears in full rather
    // than as 2e+06. Other values use six significant digits, which hides tiny errors left by
    // repeated step additions.
    if (std::fabs(v - std::round(v)) < 1e-9)
        return QString::number(qlonglong(std::llround(v)));
    return QString::number(v, 'g', 6);
}

} // namespace

QColor chartColor(int index)
{
    static const QColor palette[]
        = {QColor(0xFF, 0, 0), QColor(0, 0x80, 0), QColor(0xFF, 0xFF, 0), QColor(0, 0, 0xFF), QColor(0x80, 0x80, 0x80),
            QColor(0xFF, 0, 0xFF), QColor(0, 0x80, 0x80), QColor(0, 0, 0x80), QColor(0x80, 0, 0), QColor(0, 0xFF, 0),
            QColor(0x80, 0x80, 0), QColor(0x80, 0, 0x80), QColor(0xC0, 0xC0, 0xC0), QColor(0, 0xFF, 0xFF)};
    const int n = int(sizeof palette / sizeof palette[0]);
    // The double modulo also wraps negative indices. With 14 colours, index -1 gives 13 and index
    // 15 gives 1.
    return palette[((index % n) + n) % n];
}

void readSeriesData(const QString &attributes, ChartSeries *series)
{
    // Each key="value" pair is matched. Values cannot contain a raw quote, so quotes arrive
    // escaped and are unescaped below.
    static const QRegularExpression attr(u"([A-Za-z0-9_]+)=\"([^\"]*)\""_s);
    QString source1, source2;
    auto it = attr.globalMatch(attributes);
    while (it.hasNext()) {
        const auto m = it.next();
        const QString key = m.captured(1);
        const QString value = unescape(m.captured(2));
        // A dotted dataset name keeps only its last part, so "Report.Orders" gives "Orders".
        // DataSetName always sets the field, while DataSet only fills it when it is still empty.
        // Unknown keys are ignored.
        if (key == u"DataType")
            series->fixed = value == u"dtFixedData";
        else if (key == u"DataSetName" || (key == u"DataSet" && series->dataSet.isEmpty()))
            series->dataSet = value.mid(value.lastIndexOf(u'.') + 1);
        else if (key == u"DataBand")
            series->dataBand = value;
        else if (key == u"XSource")
            series->labels = value;
        else if (key == u"YSource")
            series->values = value;
        else if (key == u"SortOrder")
            series->sort = value == u"soAscending" ? ChartSeries::Ascending
                : value == u"soDescending"         ? ChartSeries::Descending
                                                   : ChartSeries::Unsorted;
        else if (key == u"Source1")
            source1 = value;
        else if (key == u"Source2")
            source2 = value;
    }
    // Source1 and Source2 stand in for XSource and YSource only when those are absent or empty.
    if (series->labels.isEmpty())
        series->labels = source1;
    if (series->values.isEmpty())
        series->values = source2;
}

void sortPoints(ChartSeries::Sort sort, ChartPoints *points)
{
    if (sort == ChartSeries::Unsorted)
        return;
    // An index permutation is sorted so that labels move with their values, and stable_sort keeps
    // equal values in their input order.
    std::vector<std::size_t> order(points->values.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return sort == ChartSeries::Ascending ? points->values[a] < points->values[b]
                                              : points->values[a] > points->values[b];
    });
    ChartPoints sorted;
    for (const std::size_t i : order) {
        sorted.values.push_back(points->values[i]);
        // A point without a label gets an empty one, so the result has as many labels as values.
        sorted.labels.append(qsizetype(i) < points->labels.size() ? points->labels[qsizetype(i)] : QString());
    }
    *points = std::move(sorted);
}

bool readChart(const QByteArray &propData, ChartSpec *out)
{
    DelphiStream props(propData);
    const QVariantMap top = props.properties();
    // The Chart property holds binary data that must start with the TPF0 signature. Those four
    // bytes are skipped before the component stream is parsed.
    const QByteArray chartBlob = top.value(u"Chart"_s).toByteArray();
    if (!chartBlob.startsWith("TPF0"))
        return false;
    DelphiStream stream(QByteArrayView(chartBlob).sliced(4));
    DelphiStream::Component chart;
    if (!stream.component(&chart))
        return false;
    QStringList title;
    // Title lines are joined with spaces into a single line.
    collectStrings(chart.props.value(u"Title.Text.Strings"_s), &title);
    out->title = title.join(u' ');
    // The legend shows unless the property turns it off. An absent or invalid colour leaves a
    // white background.
    out->legend = chart.props.value(u"Legend.Visible"_s, true).toBool();
    out->background = colorValue(chart.props.value(u"Color"_s), Qt::white);
    if (!out->background.isValid())
        out->background = Qt::white;
    static const QHash<QString, ChartSeries::Type> types = {{u"TBarSeries"_s, ChartSeries::Bar},
        {u"THorizBarSeries"_s, ChartSeries::HorizontalBar}, {u"TLineSeries"_s, ChartSeries::Line},
        {u"TFastLineSeries"_s, ChartSeries::Line}, {u"TAreaSeries"_s, ChartSeries::Area},
        {u"TPointSeries"_s, ChartSeries::Point}, {u"TPieSeries"_s, ChartSeries::Pie}};
    // Only children of the listed classes become series and the rest are skipped, so series
    // indices count recognised children only.
    for (const DelphiStream::Component &c : chart.children) {
        const auto type = types.constFind(c.className);
        if (type == types.cend())
            continue;
        ChartSeries s;
        s.type = *type;
        s.title = c.props.value(u"Title"_s).toString();
        s.color = colorValue(c.props.value(u"SeriesColor"_s), QColor());
        // Pie series colour each slice separately unless the property says otherwise.
        s.colorEachPoint = c.props.value(u"ColorEachPoint"_s, s.type == ChartSeries::Pie).toBool();
        out->series.push_back(s);
    }
    QStringList data;
    collectStrings(top.value(u"SeriesData"_s), &data);
    // SeriesData entries pair with series by position, and extra entries on either side are
    // ignored.
    for (qsizetype i = 0; i < data.size() && std::size_t(i) < out->series.size(); ++i)
        readSeriesData(data[i], &out->series[std::size_t(i)]);
    return true;
}

void drawChart(QPainter *p, const QRectF &rect, const ChartSpec &layout, const std::vector<ChartPoints> &data)
{
    // Every return path below restores the painter, which undoes the clip, font, pen and brush.
    p->save();
    p->setClipRect(rect);
    p->fillRect(rect, layout.background);
    QFont font(u"Liberation Sans"_s);
    font.setPixelSize(11);
    p->setFont(font);
    QRectF area = rect.adjusted(6, 6, -6, -6);
    // The title takes an 18-pixel strip at the top, and the drawing area then starts 4 pixels
    // below it.
    if (!layout.title.isEmpty()) {
        QFont bold = font;
        bold.setBold(true);
        bold.setPixelSize(13);
        p->setFont(bold);
        p->setPen(Qt::black);
        const QRectF titleRect(area.left(), area.top(), area.width(), 18);
        p->drawText(titleRect, Qt::AlignCenter, layout.title);
        area.setTop(titleRect.bottom() + 4);
        p->setFont(font);
    }
    const QFontMetricsF fm(font);
    // The first series decides the chart kind. For a pie, only the first data set is drawn, as
    // slices.
    const bool pie = !layout.series.empty() && layout.series.front().type == ChartSeries::Pie;
    // Pies and colorEachPoint series take palette colours per point. Other series use their own
    // colour, or else the palette colour of their index.
    const auto seriesColor = [&](std::size_t s, int point) {
        const ChartSeries &cs = layout.series[s];
        if (cs.colorEachPoint || cs.type == ChartSeries::Pie)
            return chartColor(point);
        return cs.color.isValid() ? cs.color : chartColor(int(s));
    };

    // Legend on the right: a pie's or a lone multi-coloured series' points, else the series.
    std::vector<std::pair<QString, QColor>> legend;
    if (layout.legend && !data.empty()) {
        // In this case the entries are the first data set's labels. Otherwise there is one entry
        // per series that has data, named Series1, Series2 and so on when untitled.
        if (pie || (layout.series.size() == 1 && layout.series.front().colorEachPoint)) {
            for (qsizetype i = 0; i < data.front().labels.size(); ++i)
                legend.emplace_back(data.front().labels[i], seriesColor(0, int(i)));
        } else {
            for (std::size_t s = 0; s < layout.series.size() && s < data.size(); ++s)
                legend.emplace_back(
                    layout.series[s].title.isEmpty() ? u"Series%1"_s.arg(s + 1) : layout.series[s].title,
                    seriesColor(s, 0));
        }
    }
    if (!legend.empty()) {
        double w = 0;
        for (const auto &l : legend)
            w = std::max(w, fm.horizontalAdvance(l.first));
        // The extra 22 pixels leave room for the 9-pixel swatch and its gaps. The box is at most a
        // third of the area wide, and 15 pixels per entry plus 6 tall but never taller than the
        // area.
        w = std::min(w + 22, area.width() / 3);
        const QRectF box(area.right() - w, area.top(), w, std::min(area.height(), legend.size() * 15.0 + 6));
        p->setPen(Qt::black);
        p->setBrush(Qt::white);
        p->drawRect(box);
        double y = box.top() + 3;
        for (const auto &[text, color] : legend) {
            // Entries that would overflow a height-capped box are dropped.
            if (y + 12 > box.bottom())
                break;
            p->fillRect(QRectF(box.left() + 4, y + 2, 9, 9), color);
            p->drawText(QRectF(box.left() + 17, y, box.width() - 19, 13), Qt::AlignVCenter | Qt::AlignLeft,
                fm.elidedText(text, Qt::ElideRight, box.width() - 19));
            y += 15;
        }
        // The plot then stays left of the legend, with an 8-pixel gap.
        area.setRight(box.left() - 8);
    }
    if (data.empty() || area.width() < 10 || area.height() < 10) {
        p->restore();
        return;
    }

    if (pie) {
        const ChartPoints &pts = data.front();
        double total = 0;
        // Negative values count as zero, both in the total and in their own slices.
        for (double v : pts.values)
            total += std::max(0.0, v);
        const double side = std::min(area.width(), area.height());
        const QRectF circle(area.center().x() - side / 2, area.center().y() - side / 2, side, side);
        int angle = 90 * 16; // from the top, clockwise
        p->setPen(QPen(Qt::black, 0.5));
        // A series whose values are all zero or negative draws no slices at all.
        for (std::size_t i = 0; i < pts.values.size() && total > 0; ++i) {
            // Qt angles are in sixteenths of a degree, and a negative span runs clockwise. Values
            // 1 and 3 give spans of -1440 and -4320, which are a quarter and three quarters of the
            // circle. Rounding can leave the spans not summing exactly to a full turn.
            const int span = -int(std::lround(std::max(0.0, pts.values[i]) / total * 360 * 16));
            p->setBrush(seriesColor(0, int(i)));
            p->drawPie(circle, angle, span);
            angle += span;
        }
        p->restore();
        return;
    }

    // Category axes shared by bars, lines, areas and points.
    const bool horizontal = layout.series.front().type == ChartSeries::HorizontalBar;
    // The first series also decides whether categories run down the left with values along the
    // bottom.
    QStringList categories;
    double lo = 0, hi = 0;
    for (std::size_t s = 0; s < data.size(); ++s) {
        // Category i takes the label of the first series that has an i-th label, so the longest
        // label list sets the number of categories.
        for (qsizetype i = 0; i < data[s].labels.size(); ++i) {
            if (i >= categories.size())
                categories.append(data[s].labels[i]);
        }
        // lo and hi both start at 0, so the value axis always includes zero.
        for (double v : data[s].values) {
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
    }
    if (categories.isEmpty()) {
        p->restore();
        return;
    }
    const double step = niceStep(hi - lo);
    // Both ends round outwards to the step. Values up to 37 give a step of 10 and an axis from 0
    // to 40, with ticks at 0, 10, 20, 30 and 40.
    lo = std::floor(lo / step) * step;
    hi = std::ceil(hi / step) * step;
    // Only an all-zero range reaches this point, and it is given one step of height.
    if (hi <= lo)
        hi = lo + step;
    double valueLabelWidth = 0;
    // The half-step slack keeps the last tick despite rounding errors from the repeated additions.
    for (double v = lo; v <= hi + step / 2; v += step)
        valueLabelWidth = std::max(valueLabelWidth, fm.horizontalAdvance(numberText(v)));
    double categoryLabelWidth = 0;
    for (const QString &c : std::as_const(categories))
        categoryLabelWidth = std::max(categoryLabelWidth, fm.horizontalAdvance(c));
    QRectF plot = area;
    if (horizontal) {
        // Category labels on the left take at most a third of the width, while value labels take
        // their full widest width.
        plot.setLeft(area.left() + std::min(categoryLabelWidth, area.width() / 3) + 6);
        plot.setBottom(area.bottom() - fm.height() - 4);
    } else {
        plot.setLeft(area.left() + valueLabelWidth + 6);
        plot.setBottom(area.bottom() - fm.height() - 4);
    }
    if (plot.width() < 4 || plot.height() < 4) {
        p->restore();
        return;
    }
    // Where a value lies along the value axis, and where category i's band starts.
    const auto valuePos = [&](double v) {
        // t runs from 0 at lo to 1 at hi. On a vertical value axis it grows upwards from the
        // plot's bottom edge.
        const double t = (v - lo) / (hi - lo);
        return horizontal ? plot.left() + t * plot.width() : plot.bottom() - t * plot.height();
    };
    // Each category gets an equal band along the category axis, and bandStart gives the leading
    // edge of band i.
    const double band = (horizontal ? plot.height() : plot.width()) / double(categories.size());
    const auto bandStart
        = [&](qsizetype i) { return horizontal ? plot.top() + band * double(i) : plot.left() + band * double(i); };

    p->setPen(QPen(QColor(0xC0, 0xC0, 0xC0), 0.5));
    for (double v = lo; v <= hi + step / 2; v += step) {
        const double at = valuePos(v);
        if (horizontal) {
            p->drawLine(QPointF(at, plot.top()), QPointF(at, plot.bottom()));
        } else {
            p->drawLine(QPointF(plot.left(), at), QPointF(plot.right(), at));
        }
    }
    p->setPen(Qt::black);
    for (double v = lo; v <= hi + step / 2; v += step) {
        const double at = valuePos(v);
        const QString t = numberText(v);
        if (horizontal)
            p->drawText(QRectF(at - 40, plot.bottom() + 2, 80, fm.height()), Qt::AlignHCenter | Qt::AlignTop, t);
        else
            p->drawText(QRectF(area.left(), at - fm.height() / 2, valueLabelWidth, fm.height()),
                Qt::AlignRight | Qt::AlignVCenter, t);
    }
    for (qsizetype i = 0; i < categories.size(); ++i) {
        const double at = bandStart(i);
        // Category labels are elided to fit: on a horizontal chart to the space left of the plot,
        // otherwise to the band width.
        if (horizontal)
            p->drawText(QRectF(area.left(), at, plot.left() - area.left() - 4, band), Qt::AlignRight | Qt::AlignVCenter,
                fm.elidedText(categories[i], Qt::ElideRight, plot.left() - area.left() - 4));
        else
            p->drawText(QRectF(at, plot.bottom() + 2, band, fm.height()), Qt::AlignHCenter | Qt::AlignTop,
                fm.elidedText(categories[i], Qt::ElideRight, band));
    }

    // Bars and areas start from the zero line, whichever side of it their values lie on.
    const double zero = valuePos(std::clamp(0.0, lo, hi));
    std::size_t barSeries = 0;
    for (const ChartSeries &s : layout.series)
        barSeries += s.type == ChartSeries::Bar || s.type == ChartSeries::HorizontalBar ? 1 : 0;
    std::size_t barIndex = 0;
    for (std::size_t s = 0; s < data.size() && s < layout.series.size(); ++s) {
        const ChartSeries &cs = layout.series[s];
        const ChartPoints &pts = data[s];
        if (cs.type == ChartSeries::Bar || cs.type == ChartSeries::HorizontalBar) {
            // Bar series share the middle 80% of each band, with 10% left free on each side. With
            // a band of 50 and two bar series, each slot is 20 and the second series starts 25
            // into the band.
            const double slot = band * 0.8 / double(std::max<std::size_t>(1, barSeries));
            p->setPen(QPen(Qt::black, 0.5));
            for (std::size_t i = 0; i < pts.values.size(); ++i) {
                const double start = bandStart(qsizetype(i)) + band * 0.1 + slot * double(barIndex);
                const double at = valuePos(pts.values[i]);
                p->setBrush(seriesColor(s, int(i)));
                if (horizontal)
                    p->drawRect(QRectF(QPointF(std::min(zero, at), start), QPointF(std::max(zero, at), start + slot)));
                else
                    p->drawRect(QRectF(QPointF(start, std::min(zero, at)), QPointF(start + slot, std::max(zero, at))));
            }
            ++barIndex;
            continue;
        }
        QPolygonF line;
        for (std::size_t i = 0; i < pts.values.size(); ++i) {
            // Line, area and point series place their points at the centre of each band.
            const double c = bandStart(qsizetype(i)) + band / 2;
            const double v = valuePos(pts.values[i]);
            line.append(horizontal ? QPointF(v, c) : QPointF(c, v));
        }
        if (line.isEmpty())
            continue;
        const QColor color = seriesColor(s, 0);
        if (cs.type == ChartSeries::Area) {
            // The area is closed down to the zero line below its last and first points.
            QPolygonF fill = line;
            fill.append(horizontal ? QPointF(zero, line.back().y()) : QPointF(line.back().x(), zero));
            fill.append(horizontal ? QPointF(zero, line.front().y()) : QPointF(line.front().x(), zero));
            p->setPen(Qt::NoPen);
            p->setBrush(color);
            p->drawPolygon(fill);
        } else if (cs.type == ChartSeries::Line) {
            p->setPen(QPen(color, 2));
            p->setBrush(Qt::NoBrush);
            p->drawPolyline(line);
        } else {
            p->setPen(QPen(Qt::black, 0.5));
            // Point series draw 6-pixel squares, each in its own colour when the series colours
            // per point.
            for (std::size_t i = 0; i < std::size_t(line.size()); ++i) {
                p->setBrush(seriesColor(s, int(i)));
                p->drawRect(QRectF(line[qsizetype(i)] - QPointF(3, 3), QSizeF(6, 6)));
            }
        }
    }
    p->setPen(Qt::black);
    p->setBrush(Qt::NoBrush);
    // The axes are drawn last so they sit on top of the bars and areas.
    p->drawLine(plot.bottomLeft(), plot.bottomRight());
    p->drawLine(plot.bottomLeft(), plot.topLeft());
    p->restore();
}

} // namespace quor::report
