/*
 * Lays a Template out against the datasets, variables and functions of an EngineInput, producing
 * the pages of a PreparedReport. run makes one pass, or two when any text mentions totalpages or
 * the template asks for two passes; the second pass then knows the page count. Each pass resets
 * the scripted copy of the template and prints every visible page that is not the target of a
 * subreport. For each page, makePlan turns the bands into a tree of DataNodes, and printDataNode
 * walks rows through group headers, columns, detail nodes and footers. buildBand sizes the objects
 * of one band, and place moves them into the current Output. Expressions read data back through
 * field, variable and aggregate, which rely on m_cursor (the current row of each dataset),
 * m_records (every data row printed, linked to its master record) and the aggregate scope
 * m_aggNode/m_aggStart.
 */
#include "engine.h"

#include "chart.h"

#include <QFileInfo>
#include <QPainter>

using namespace Qt::StringLiterals;

namespace quor::report {

// One data band in makePlan's tree, with the header, footer and group bands that makePlan attaches
// to it.
struct Engine::DataNode
{
    const Band *band = nullptr;
    const Band *header = nullptr;
    const Band *footer = nullptr;
    std::vector<const Band *> groupHeaders; // outermost first
    std::vector<const Band *> groupFooters; // parallel to groupHeaders, may hold nulls
    // Child data nodes; printDataNode prints all of them after each row of this node.
    std::vector<DataNode *> details;
    DataNode *parent = nullptr;
};

// The bands of one page, sorted by role. nodes owns every DataNode, masters holds the roots in
// layout order, and byName maps lowercased band names to bands.
struct Engine::Plan
{
    const Page *page = nullptr;
    const Band *title = nullptr;
    const Band *summary = nullptr;
    const Band *pageHeader = nullptr;
    const Band *pageFooter = nullptr;
    const Band *columnHeader = nullptr;
    const Band *columnFooter = nullptr;
    const Band *overlay = nullptr;
    std::vector<std::unique_ptr<DataNode>> nodes;
    std::vector<DataNode *> masters;
    QHash<QString, const Band *> byName;
    // Stays true until the first sheet's title has been placed; startPage uses it to print the
    // title and first-page headers once.
    bool firstSheet = true;
    // headers printed again at the top of each new sheet
    std::vector<std::pair<const Band *, const DataNode *>> reprint;
};

// Where bands are being placed. Pages use a paginated Output; a subreport uses an unpaginated one
// that only grows downwards.
struct Engine::Output
{
    bool paginate = true;
    std::vector<PreparedItem> *items = nullptr;
    double originX = 0; // page pixels of the printable area's corner
    double originY = 0;
    double y = 0; // next free position, relative to the printable area
    double contentTop = 0; // y below the page header: nothing printed yet when y equals it
    double limit = 0; // bands must end above this
};

// An object of a band being built, with where the template put it and a subreport's content.
struct Engine::ObjectInstance : ObjectBuilder::Object
{
    // The template's position is kept apart from rect, which buildBand rewrites. Shifting compares
    // objects by where they were designed, not by where they end up.
    double designTop = 0;
    double designBottom = 0;
    BandInstance sub; // subreport content
};

namespace {

// A case-insensitive substring test on object text. Any mention, even in plain text, is enough to
// force a second pass.
bool mentionsTotalPages(const Template &t)
{
    const auto scan = [](const std::vector<ReportObject> &objects) {
        for (const ReportObject &o : objects) {
            if (o.text.contains(u"totalpages", Qt::CaseInsensitive))
                return true;
        }
        return false;
    };
    for (const Page &p : t.pages) {
        if (scan(p.objects))
            return true;
        for (const Band &b : p.bands) {
            if (scan(b.objects))
                return true;
        }
    }
    return false;
}

int dataLevel(BandType t)
{
    // MasterData is 1, DetailData is 2 and any other data type is 3. makePlan uses these values to
    // index its four-slot byLevel array.
    return t == BandType::MasterData ? 1 : (t == BandType::DetailData ? 2 : 3);
}

} // namespace

Engine::Engine(const Template &templ, const EngineInput &input)
    : m_original(templ)
    , m_scripted(Script::needed(templ) ? std::make_unique<Template>(templ) : nullptr)
    , m_template(m_scripted ? *m_scripted : templ)
    , m_input(input)
    , m_evaluator(*this, [this](const QString &text) { warn(text); })
    , m_pictures(
          QStringList {templ.path.isEmpty() ? QString() : QFileInfo(templ.path).absolutePath()} + input.pictureFolders,
          [this](const QString &text) { warn(text); })
    , m_builder(m_evaluator, m_pictures)
{
    // Decided once from the template as written; script changes cannot add a second pass.
    m_needTotalPages = templ.doublePass || mentionsTotalPages(templ);
}

Engine::~Engine() = default;

void Engine::warn(const QString &text)
{
    // Repeated texts are dropped, and at most 200 distinct warnings are kept; any after that are
    // lost.
    if (m_warned.contains(text) || m_warnings.size() >= 200)
        return;
    m_warned.insert(text);
    m_warnings.append(text);
}

void Engine::unknown(const QString &what)
{
    warn(u"unknown name in an expression: %1"_s.arg(what));
}

// Keyed on the exact spellings given, so "Orders"/"QTY" and "orders"/"qty" are cached as separate
// entries that resolve to the same column.
bool Engine::field(const QString &dataset, const QString &field, QVariant *value)
{
    // The datasets do not change during a run: resolve each spelling of a field once.
    auto ref = m_fieldCache.constFind(std::pair(dataset, field));
    if (ref == m_fieldCache.cend()) {
        FieldRef r;
        r.key = dataset.toLower();
        auto it = m_input.dataSets.constFind(r.key);
        if (it != m_input.dataSets.cend()) {
            r.dataSet = &*it;
            r.column = it->columnIndex(field);
        }
        ref = m_fieldCache.insert(std::pair(dataset, field), r);
    }
    // Returns false both for an unbound dataset and for an unknown column, so the evaluator treats
    // either as an unknown name.
    if (!ref->dataSet || ref->column < 0)
        return false;
    *value = ref->dataSet->value(m_cursor.value(ref->key, 0), ref->column);
    return true;
}

bool Engine::variable(const QString &name, QVariant *value)
{
    // The name is trimmed and lowercased before the lookup, so only lowercase keys in
    // m_input.variables can ever match. Input variables are checked first and therefore override
    // the built-in names below.
    const QString key = name.trimmed().toLower();
    auto it = m_input.variables.constFind(key);
    if (it != m_input.variables.cend()) {
        *value = *it;
        return true;
    }
    if (key == u"page" || key == u"page#") {
        *value = qlonglong(m_pageNo);
        return true;
    }
    if (key == u"totalpages" || key == u"totalpages#") {
        *value = qlonglong(m_totalPages);
        return true;
    }
    if (key == u"line" || key == u"line#") {
        *value = qlonglong(key == u"line#" ? m_lineInRun : m_line);
        return true;
    }
    if (key == u"date") {
        *value = m_input.now.date().startOfDay();
        return true;
    }
    if (key == u"time") {
        *value = QDateTime(QDate(1899, 12, 30), m_input.now.time());
        return true;
    }
    if (key == u"now") {
        *value = m_input.now;
        return true;
    }
    if (key == u"copyname#") {
        *value = QString();
        return true;
    }
    for (const Variable &v : m_template.variables) {
        if (v.name.trimmed().compare(key, Qt::CaseInsensitive) != 0)
            continue;
        // A variable that is already being evaluated yields null, which breaks cycles. With A = B
        // + 1 and B = A, evaluating A reaches A again through B, gets null there, and stops.
        if (m_evaluatingVars.contains(key) || v.expression.trimmed().isEmpty()) {
            *value = QVariant();
            return true;
        }
        m_evaluatingVars.insert(key);
        *value = m_evaluator.evaluate(v.expression);
        m_evaluatingVars.remove(key);
        return true;
    }
    return false;
}

bool Engine::function(const QString &name, const QVariantList &args, QVariant *value)
{
    // Function names match exactly, unlike variables.
    auto it = m_input.functions.constFind(name);
    if (it == m_input.functions.cend())
        return false;
    *value = (*it)(args);
    return true;
}

// The target is the band being printed (m_aggNode), unless a band name is given; when several
// bands share that name, the last one matching wins. The fallback is the first master. Every
// record from m_aggStart onwards that belongs to the target has its cursors restored before the
// argument is evaluated on it.
bool Engine::aggregate(
    const QString &name, const ExprPtr &argument, const QString &bandName, int flags, QVariant *value)
{
    Q_UNUSED(flags)
    const DataNode *target = m_aggNode;
    if (!bandName.isEmpty() && m_plan) {
        for (const auto &n : m_plan->nodes) {
            if (n->band->name.compare(bandName, Qt::CaseInsensitive) == 0)
                target = n.get();
        }
    }
    if (!target && m_plan && !m_plan->masters.empty())
        target = m_plan->masters.front();
    // With no data band at all, COUNT and SUM give 0 and every other aggregate gives an invalid
    // value.
    if (!target) {
        *value = name == u"COUNT" || name == u"SUM" ? QVariant(0LL) : QVariant();
        return true;
    }
    // The loop below moves the cursors row by row; they are put back afterwards so printing goes
    // on at the row it was on.
    const QHash<QString, int> saved = m_cursor;
    double sum = 0;
    long long count = 0;
    bool allInt = true;
    qlonglong intSum = 0;
    QVariant best;
    for (std::size_t i = std::size_t(std::max(0, m_aggStart)); i < m_records.size(); ++i) {
        const Record &r = m_records[i];
        if (r.node != target)
            continue;
        // Follows parent links up to -1, setting the cursor of each dataset on the way. For a
        // detail record whose parent is record 3, the detail row is set first and then the master
        // row of record 3, so the argument can read master fields too.
        for (int k = int(i); k >= 0; k = m_records[std::size_t(k)].parent) {
            const Record &rk = m_records[std::size_t(k)];
            if (!rk.node->band->dataSet.isEmpty())
                m_cursor.insert(rk.node->band->dataSet.toLower(), rk.row);
        }
        // With no argument, every row of the target counts.
        if (!argument) {
            ++count;
            continue;
        }
        const QVariant v = expression::evaluate(*argument, *this);
        if (name == u"COUNT") {
            ++count;
            continue;
        }
        // COUNT has already counted every row. The others skip invalid, null and blank-text
        // values, and then any value that does not convert to a number.
        if (!v.isValid() || v.isNull() || (v.typeId() == QMetaType::QString && v.toString().trimmed().isEmpty()))
            continue;
        bool ok = false;
        const double d = expression::toDouble(v, &ok);
        if (!ok)
            continue;
        ++count;
        sum += d;
        // SUM stays an integer only while every value is an integer: 2 + 3 gives 5 as a LongLong,
        // while 2 + 1.5 gives 3.5 as a double.
        if (v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Int)
            intSum += v.toLongLong();
        else
            allInt = false;
        // MIN and MAX keep the winner as a double, and stay invalid when no row gave a number.
        if (name == u"MIN" || name == u"MAX") {
            if (!best.isValid() || (name == u"MIN" ? d < best.toDouble() : d > best.toDouble()))
                best = d;
        }
    }
    m_cursor = saved;
    if (name == u"COUNT")
        *value = qlonglong(count);
    else if (name == u"SUM")
        *value = allInt ? QVariant(intSum) : QVariant(sum);
    else if (name == u"AVG")
        *value = count ? QVariant(sum / double(count)) : QVariant(0.0);
    else
        *value = best;
    // Any aggregate name other than COUNT, SUM, AVG, MIN or MAX yields the invalid best value.
    return true;
}

// Each pass starts from the template as written; the script's variables live on.
void Engine::startScript()
{
    if (!m_scripted)
        return;
    *m_scripted = m_original;
    // The script object is made once and kept, so script variables survive from the first pass to
    // the final one.
    if (!m_script)
        m_script = std::make_unique<Script>(QFileInfo(m_original.path).fileName(), m_original.script);
    Script::Host host;
    host.context = this;
    host.engineValue = [this](const QString &name, QVariant *value) { return engineValue(name, value); };
    host.hasFunction = [this](const QString &name) { return m_input.functions.contains(name); };
    host.warn = [this](const QString &text) { warn(text); };
    host.showBand = [this](const QString &name) { showBand(name); };
    // A script asking for a new page is ignored inside a subreport, whose Output is not paginated,
    // and after a failure.
    host.newPage = [this] {
        if (m_output && m_output->paginate && !m_failed)
            newPage();
    };
    host.picture = [this](const QString &name) { return m_pictures.file(name); };
    // An empty name or an unbound dataset counts as 0 records.
    host.recordCount = [this](const QString &name) -> qlonglong {
        const auto it = name.isEmpty() ? m_input.dataSets.cend() : m_input.dataSets.constFind(name.toLower());
        return it == m_input.dataSets.cend() ? 0 : it->rowCount();
    };
    host.budget = m_input.scriptBudget;
    m_script->bind(m_scripted.get(), host);
    // Once for the report, not for each pass: scripts make in OnStartReport what their first
    // pass fills and the final pass reads (a list of group totals), and free it in OnStopReport.
    if (!scriptFailed() && !m_started) {
        m_started = true;
        fire(m_template.onStartReport, QString());
    }
}

// Engine.ShowBand: the band and its child bands go where the page stands, onto a new page when
// they do not fit; their totals are those of the band being printed.
void Engine::showBand(const QString &name)
{
    // maxShowBandDepth bounds nesting, so a band whose handler shows the same band cannot recurse
    // without end. The chain is printed with the current aggregate scope.
    const Band *band = bandByName(name);
    if (!band || !m_output || m_failed || m_showBandDepth >= maxShowBandDepth)
        return;
    ++m_showBandDepth;
    printBandChain(band, m_aggNode, m_aggStart);
    --m_showBandDepth;
}

bool Engine::scriptFailed()
{
    // Only the first script failure is copied to m_error; m_failed then stops all further layout.
    if (!m_script || m_script->failure().isEmpty())
        return false;
    if (!m_failed) {
        m_failed = true;
        m_error = m_script->failure();
    }
    return true;
}

// Names must arrive in lowercase. curx is always 0, and freespace is the distance from the next
// free position to the bottom limit.
bool Engine::engineValue(const QString &name, QVariant *value) const
{
    const Page *page = m_plan ? m_plan->page : nullptr;
    if (name == u"cury")
        *value = m_output ? m_output->y : 0.0;
    else if (name == u"curx")
        *value = 0.0;
    else if (name == u"pageno")
        *value = qlonglong(m_pageNo);
    else if (name == u"totalpages")
        *value = qlonglong(m_totalPages);
    else if (name == u"finalpass")
        *value = m_finalPass;
    else if (name == u"doublepass")
        *value = m_needTotalPages;
    else if (name == u"pageheight")
        *value = page ? page->printableHeight() : 0.0;
    else if (name == u"pagewidth")
        *value = page ? page->printableWidth() : 0.0;
    else if (name == u"freespace")
        *value = m_output ? m_output->limit - m_output->y : 0.0;
    else
        return false;
    return true;
}

const Band *Engine::bandByName(const QString &name) const
{
    // byName holds lowercased names, and there is no plan outside a page's layout.
    return m_plan ? m_plan->byName.value(name.toLower(), nullptr) : nullptr;
}

// The object's content evaluated on the current row; a subreport laid out in its place.
void Engine::buildObject(const ReportObject &o, ObjectInstance *inst)
{
    m_builder.build(o, inst);
    // A chart replaces the item that build made with a rendered image.
    if (o.kind == ReportObject::Chart && o.chart)
        buildChart(o, inst);
    inst->designTop = o.rect.top();
    inst->designBottom = o.rect.bottom();
    if (o.kind == ReportObject::Subreport) {
        // A subreport always stretches, asking for the height of its laid-out content.
        inst->sub = layoutSubreport(o.subreportPage, o.rect.width());
        inst->stretches = true;
        inst->neededHeight = inst->sub.height;
    }
}

// A chart's series with their values gathered from their datasets, drawn into a picture at three
// times the page's resolution.
void Engine::buildChart(const ReportObject &o, ObjectInstance *inst)
{
    // A fixed series reads its labels and values as ';'-separated lists. A data series evaluates
    // its label and value expressions on each row of its dataset.
    const ChartSpec &chart = *o.chart;
    std::vector<ChartPoints> data;
    for (const ChartSeries &s : chart.series) {
        ChartPoints pts;
        if (s.fixed) {
            pts.labels = s.labels.split(u';');
            // Empty values are skipped but empty labels are not, so the two lists can differ in
            // length; the loop after the branches pads the labels.
            for (const QString &v : s.values.split(u';', Qt::SkipEmptyParts))
                pts.values.push_back(values::toNumber(v.trimmed(), 0));
        } else {
            QString name = s.dataSet;
            if (name.isEmpty() && !s.dataBand.isEmpty()) {
                if (const Band *b = bandByName(s.dataBand))
                    name = b->dataSet;
            }
            const QString key = name.toLower();
            const auto it = m_input.dataSets.constFind(key);
            // An unbound dataset or an empty values expression leaves the series without points; a
            // warning is issued and the chart is still drawn.
            if (it == m_input.dataSets.cend() || s.values.trimmed().isEmpty()) {
                warn(u"chart %1: series without data (dataset %2 is not bound)"_s.arg(o.name, name));
            } else {
                const bool had = m_cursor.contains(key);
                const int saved = m_cursor.value(key, 0);
                // At most 1000 points are taken per series.
                for (int r = 0; r < std::min(it->rowCount(), 1000); ++r) {
                    m_cursor.insert(key, r);
                    pts.labels.append(s.labels.trimmed().isEmpty()
                            ? QString::number(r + 1)
                            : expression::toString(m_evaluator.evaluate(s.labels)));
                    pts.values.push_back(expression::toDouble(m_evaluator.evaluate(s.values)));
                }
                // The cursor is restored, or removed if it did not exist before, so the
                // surrounding band keeps its row.
                if (had)
                    m_cursor.insert(key, saved);
                else
                    m_cursor.remove(key);
            }
        }
        // Missing labels become 1-based numbers: three values with one label "x" give labels "x",
        // "2", "3".
        while (pts.labels.size() < qsizetype(pts.values.size()))
            pts.labels.append(QString::number(pts.labels.size() + 1));
        sortPoints(s.sort, &pts);
        data.push_back(std::move(pts));
    }
    const QSizeF size = o.rect.size();
    // An object smaller than one pixel in either direction keeps whatever item build made.
    if (size.width() < 1 || size.height() < 1)
        return;
    // The scale is 3 unless that would make the longer side exceed 3000 pixels: a chart 1500 wide
    // uses 2.0.
    const double scale = std::min(3.0, 3000.0 / std::max(size.width(), size.height()));
    QImage image(
        QSize(int(std::ceil(size.width() * scale)), int(std::ceil(size.height() * scale))), QImage::Format_RGB32);
    // The resolution is 96 × scale dots per inch converted to dots per metre, so the image reports
    // its size in the page's units. A scale of 3 gives 288 dpi, about 11339 dots per metre.
    image.setDotsPerMeterX(int(std::lround(96 * scale / 0.0254)));
    image.setDotsPerMeterY(int(std::lround(96 * scale / 0.0254)));
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(scale, scale);
    drawChart(&painter, QRectF(QPointF(0, 0), size), chart, data);
    painter.end();
    inst->item.kind = PreparedItem::Image;
    inst->item.edit().image = image;
}

// Builds every object, then stretches objects and shifts the ones below them. It then sizes the
// band, adds the band background, and sets the final rectangles, which are relative to the band's
// top-left.
Engine::BandInstance Engine::buildBand(const Band &band, double width)
{
    BandInstance bi;
    const double designHeight = band.rect.height();
    std::vector<ObjectInstance> objs;
    objs.reserve(band.objects.size());
    // What an object's own handler changes holds for this printing only.
    std::vector<std::pair<const ReportObject *, ReportObject>> restore;
    for (const ReportObject &o : band.objects) {
        if (m_script && !o.events.beforePrint.isEmpty()) {
            // A copy is saved before the handler runs, so whatever the handler changes is undone
            // once the band is finished.
            restore.emplace_back(&o, o);
            fire(o.events.beforePrint, o.name);
        }
        // Visibility is tested after beforePrint, so a handler can hide its own object.
        if (!o.visible || o.kind == ReportObject::Unsupported)
            continue;
        objs.emplace_back();
        buildObject(o, &objs.back());
        // The builder can clear visible; such objects take no space and get no afterData or
        // afterPrint event.
        if (!objs.back().visible)
            objs.pop_back();
        else if (m_script)
            fire(o.events.afterData, o.name);
    }
    // Stretching: objects grow to their content, the ones below shift down, the band follows.
    double height = designHeight;
    const bool stretchBand = band.stretched;
    std::vector<double> newHeight(objs.size()), shift(objs.size(), 0);
    for (std::size_t i = 0; i < objs.size(); ++i) {
        const ObjectInstance &oi = objs[i];
        double h = oi.rect.height();
        const bool sub = oi.object->kind == ReportObject::Subreport;
        // Content height counts only in a stretched band or for a subreport. MaxHeight only lets
        // an object grow, while other modes can also shrink it: an object designed 40 high that
        // needs 25 becomes 25, or stays 40 with MaxHeight.
        if (oi.stretches && (stretchBand || sub)) {
            if (sub || oi.object->stretch == StretchMode::MaxHeight)
                h = std::max(h, oi.neededHeight);
            else
                h = oi.neededHeight;
        }
        newHeight[i] = h;
    }
    if (stretchBand || std::any_of(objs.begin(), objs.end(), [](const ObjectInstance &o) {
            return o.object->kind == ReportObject::Subreport;
        })) {
        std::vector<std::size_t> order(objs.size());
        for (std::size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        // Objects are handled from the top down, so the shift of every object above is known
        // before the objects below it.
        std::stable_sort(order.begin(), order.end(),
            [&](std::size_t a, std::size_t b) { return objs[a].designTop < objs[b].designTop; });
        for (std::size_t oi = 0; oi < order.size(); ++oi) {
            const std::size_t i = order[oi];
            const ObjectInstance &o = objs[i];
            if (o.object->shift == ShiftMode::DontShift)
                continue;
            double s = 0;
            for (std::size_t oj = 0; oj < oi; ++oj) {
                const std::size_t j = order[oj];
                const ObjectInstance &above = objs[j];
                // Only objects that end at or above this one's design top, with half a pixel of
                // tolerance, and that overlap it sideways can push it down.
                if (above.designBottom > o.designTop + 0.5)
                    continue;
                const bool overlapX = above.rect.left() < o.rect.right() && above.rect.right() > o.rect.left();
                if (!overlapX)
                    continue;
                const double newBottom = above.designTop + shift[j] + newHeight[j];
                const double delta = newBottom - above.designBottom;
                // Take an object above at 0–20 that grows to 35, and this object at 25. By default
                // this object moves by the growth, 15, to 40. WhenOverlapped moves it only enough
                // to clear, 10, to 35.
                if (o.object->shift == ShiftMode::WhenOverlapped)
                    s = std::max(s, newBottom - o.designTop);
                else
                    s = std::max(s, delta);
            }
            // An object that shrinks never pulls the objects below it upwards.
            shift[i] = std::max(0.0, s);
        }
        // The space under the lowest object is kept when the band grows.
        double lowestDesign = 0, lowestNew = 0;
        bool moved = false;
        for (std::size_t i = 0; i < objs.size(); ++i) {
            const double newBottom = objs[i].designTop + shift[i] + newHeight[i];
            // The lowest design bottom is clipped to the band's design height, so an object
            // hanging below the band adds no gap.
            lowestDesign = std::max(lowestDesign, std::min(objs[i].designBottom, designHeight));
            if (newBottom > objs[i].designBottom + 0.01 || shift[i] > 0) {
                moved = true;
                lowestNew = std::max(lowestNew, newBottom);
            }
        }
        if (moved)
            height = std::max(height, lowestNew + std::max(0.0, designHeight - lowestDesign));
    }
    bi.height = height;
    // Band frame and fill under its objects.
    if (band.frame.typ != 0 || band.fill.isValid()) {
        PreparedItem bg;
        bg.kind = PreparedItem::Shape;
        bg.name = band.name;
        bg.rect = QRectF(0, 0, width, height);
        bg.fill = band.fill;
        bg.edit().frame = band.frame;
        bg.edit().pen.width = 0;
        bg.edit().pen.color = QColor();
        bi.items.push_back(std::move(bg));
    }
    for (std::size_t i = 0; i < objs.size(); ++i) {
        ObjectInstance &oi = objs[i];
        const ReportObject &o = *oi.object;
        QRectF r = oi.rect;
        r.moveTop(oi.designTop + shift[i]);
        r.setHeight(newHeight[i]);
        // In a stretched band, MaxHeight objects reach down to the band's final bottom.
        if (stretchBand && o.stretch == StretchMode::MaxHeight)
            r.setHeight(std::max(r.height(), height - r.top()));
        // Alignment is applied after shifting, and Client replaces the rectangle with the whole
        // band.
        if (o.align == ObjectAlign::Bottom)
            r.moveTop(height - r.height());
        else if (o.align == ObjectAlign::Client)
            r = QRectF(0, 0, width, height);
        else if (o.align == ObjectAlign::Width)
            r.setWidth(std::max(0.0, width - r.left() - std::max(0.0, band.rect.width() - o.rect.right())));
        oi.rect = r;
        if (o.kind == ReportObject::Subreport) {
            // The subreport's items are already laid out relative to its own top-left; they only
            // need moving to where the object landed.
            for (PreparedItem &it : oi.sub.items) {
                it.rect.translate(r.topLeft());
                bi.items.push_back(std::move(it));
            }
            continue;
        }
        m_builder.finish(&oi);
        bi.items.push_back(std::move(oi.item));
    }
    for (auto &[object, saved] : restore) {
        // Everything a handler changed is undone except visible, so an object hidden by its
        // handler stays hidden in later printings.
        saved.visible = object->visible;
        // The objects of a scripted run are the engine's own copy (m_scripted).
        *const_cast<ReportObject *>(object) = std::move(saved);
    }
    if (m_script) {
        // afterPrint fires only for objects that were built and stayed visible.
        for (const ObjectInstance &oi : objs)
            fire(oi.object->events.afterPrint, oi.object->name);
    }
    return bi;
}

// Lays out another page's title, data and summary with no page breaks. It returns the items
// relative to its own top, and the height reached.
Engine::BandInstance Engine::layoutSubreport(const QString &pageName, double width)
{
    BandInstance bi;
    const Page *page = nullptr;
    for (const Page &p : m_template.pages) {
        if (p.name.compare(pageName, Qt::CaseInsensitive) == 0)
            page = &p;
    }
    // Unknown pages, nesting deeper than 4, or a call outside a page's layout give an empty band
    // of height 0.
    if (!page || m_subreportDepth >= 4 || !m_plan)
        return bi;
    ++m_subreportDepth;
    Output out;
    out.paginate = false;
    std::vector<PreparedItem> items;
    out.items = &items;
    // The limit is effectively unbounded, so no band in a subreport ever counts as overflowing.
    out.limit = 1e9;
    // printBandChain and printDataNode write to the engine's current plan and output; these are
    // saved here and put back before returning.
    Output *savedOutput = m_output;
    Plan *savedPlan = m_plan;
    const DataNode *savedNode = m_currentNode;
    const int savedLine = m_line;
    // The subreport's plan is freed when this method returns, so m_plan must be restored before
    // then, as it is below.
    std::unique_ptr<Plan> plan = makePlan(*page);
    m_plan = plan.get();
    m_output = &out;
    if (plan->title)
        printBandChain(plan->title, nullptr, 0);
    for (DataNode *m : plan->masters)
        printDataNode(m);
    if (plan->summary)
        printBandChain(plan->summary, plan->masters.empty() ? nullptr : plan->masters.front(), 0);
    m_output = savedOutput;
    m_plan = savedPlan;
    m_currentNode = savedNode;
    m_line = savedLine;
    --m_subreportDepth;
    Q_UNUSED(width)
    bi.height = out.y;
    bi.items = std::move(items);
    return bi;
}

void Engine::place(BandInstance &bi, double x, double y)
{
    // Band coordinates are relative to the printable area; the page margins are added here.
    const QPointF offset(m_output->originX + x, m_output->originY + y);
    for (PreparedItem &it : bi.items) {
        it.rect.translate(offset);
        m_output->items->push_back(std::move(it));
    }
    // The items were moved out, so the instance is emptied and cannot be placed twice.
    bi.items.clear();
}

bool Engine::ensureSpace(double height)
{
    if (!m_output->paginate)
        return true;
    // A band that does not fit still goes on a page where nothing has been printed yet. A band
    // taller than a page therefore prints once instead of opening empty pages without end.
    if (m_output->y + height <= m_output->limit + 0.01 || m_output->y <= m_output->contentTop + 0.01)
        return true;
    return newPage();
}

bool Engine::newPage()
{
    endPage(false);
    // endPage can fail through a script, and then no new page is started.
    if (m_failed)
        return false;
    startPage();
    return !m_failed;
}

void Engine::addPageObjects()
{
    const Page &page = *m_plan->page;
    if (page.objects.empty() && page.frame.typ == 0)
        return;
    // Page objects are drawn as a band covering the whole printable area, so they get the same
    // building and events as band objects.
    Band pseudo;
    pseudo.rect = QRectF(0, 0, page.printableWidth(), page.printableHeight());
    pseudo.objects = page.objects;
    pseudo.frame = page.frame;
    BandInstance bi = buildBand(pseudo, page.printableWidth());
    place(bi, 0, 0);
}

void Engine::startPage()
{
    const Page &page = *m_plan->page;
    // maxPages stops a layout that would run away, and reports the limit reached.
    if (int(m_out->pages.size()) >= m_input.maxPages) {
        m_failed = true;
        m_error = u"the report would have more than %1 pages; preparation stopped"_s.arg(m_input.maxPages);
        return;
    }
    PreparedPage p;
    // Pages of a report hold about as many items as the page before: growing the vector
    // item by item moves every item several times.
    if (!m_out->pages.empty()) {
        p.items.reserve(m_out->pages.back().items.size());
        // The page before is finished: a later page never goes back to it.
        if (!handOver(m_out->pages.back()))
            return;
    }
    p.paperWidth = page.paperWidth;
    p.paperHeight = page.paperHeight;
    p.landscape = page.landscape;
    m_out->pages.push_back(std::move(p));
    ++m_pageNo;
    // Records from this index onwards were printed on this page; page headers and footers take
    // their aggregates from here.
    m_pageStartSeq = int(m_records.size());
    Output &out = *m_output;
    out.items = &m_out->pages.back().items;
    out.originX = values::mmToPx(page.leftMargin);
    out.originY = values::mmToPx(page.topMargin);
    out.y = 0;
    out.contentTop = 0;
    out.limit = page.printableHeight();
    // Read before the title is printed, because printing the title clears firstSheet.
    const bool first = m_plan->firstSheet;
    // The space for the footers is kept free at the bottom, and data bands must end above it.
    if (m_plan->pageFooter && m_plan->pageFooter->visible)
        out.limit -= m_plan->pageFooter->rect.height();
    if (m_plan->columnFooter && m_plan->columnFooter->visible)
        out.limit -= m_plan->columnFooter->rect.height();
    if (m_plan->overlay)
        fire(m_plan->overlay->events.beforePrint, m_plan->overlay->name);
    if (m_plan->overlay && m_plan->overlay->visible) {
        BandInstance bi = buildBand(*m_plan->overlay, page.printableWidth());
        place(bi, 0, 0);
    }
    addPageObjects();
    const bool titleFirst = first && m_plan->title && page.titleBeforeHeader;
    if (titleFirst) {
        m_plan->firstSheet = false;
        printBandChain(m_plan->title, nullptr, 0);
    }
    // On the first sheet, the page header appears only with printOnFirstPage.
    if (m_plan->pageHeader && (!first || m_plan->pageHeader->printOnFirstPage))
        printBandChain(m_plan->pageHeader, nullptr, m_pageStartSeq);
    if (first && m_plan->title && !titleFirst) {
        m_plan->firstSheet = false;
        printBandChain(m_plan->title, nullptr, 0);
    }
    m_plan->firstSheet = false;
    if (m_plan->columnHeader)
        printBandChain(m_plan->columnHeader, nullptr, m_pageStartSeq);
    // Nothing printed below this line yet means the page is empty, so the first band is never
    // pushed to another page.
    out.contentTop = out.y;
    if (!first) {
        // The list is iterated over a copy, so it stays fixed while its bands print.
        const auto reprint = m_plan->reprint;
        for (const auto &[band, node] : reprint) {
            fire(band->events.beforePrint, band->name);
            // The aggregates of reprinted headers start at the current end of m_records.
            printBand(band, node, int(m_records.size()));
        }
        out.contentTop = out.y;
    }
}

bool Engine::handOver(PreparedPage &page)
{
    // Pages are handed to the sink only on the final pass. Earlier passes keep every page, because
    // the page count must be known.
    if (!m_input.pageSink || !m_finalPass)
        return true;
    if (!m_input.pageSink(std::move(page))) {
        m_failed = true;
        m_error = m_input.pageSinkError;
        return false;
    }
    // The sent page is left empty in the report, which frees its items.
    page = PreparedPage();
    return true;
}

void Engine::endPage(bool last)
{
    Output &out = *m_output;
    const Page &page = *m_plan->page;
    // The page footer's aggregates cover the first master band's records from the top of this
    // page.
    const DataNode *first = m_plan->masters.empty() ? nullptr : m_plan->masters.front();
    if (m_plan->columnFooter)
        fire(m_plan->columnFooter->events.beforePrint, m_plan->columnFooter->name);
    if (m_plan->columnFooter && m_plan->columnFooter->visible) {
        BandInstance bi = buildBand(*m_plan->columnFooter, page.printableWidth());
        place(bi, 0, out.y);
        out.y += bi.height;
    }
    const Band *pf = m_plan->pageFooter;
    if (pf)
        fire(pf->events.beforePrint, pf->name);
    // The last page shows the footer only with printOnLastPage. A one-page report is page 1 and
    // the last page at once, so it also needs printOnFirstPage.
    if (pf && pf->visible && (!last || pf->printOnLastPage) && (m_pageNo > 1 || pf->printOnFirstPage || !last)) {
        const DataNode *savedAgg = m_aggNode;
        const int savedStart = m_aggStart;
        m_aggNode = first;
        m_aggStart = m_pageStartSeq;
        BandInstance bi = buildBand(*pf, page.printableWidth());
        place(bi, 0, page.printableHeight() - pf->rect.height());
        m_aggNode = savedAgg;
        m_aggStart = savedStart;
    }
}

// The aggregate scope is set while the band is built and restored afterwards. With columnRow set,
// the band is placed at x without moving y or breaking the page; the caller lays out the whole
// row.
bool Engine::printBand(const Band *band, const DataNode *aggNode, int aggStart, double x, bool columnRow)
{
    if (!band || m_failed)
        return false;
    const DataNode *savedAgg = m_aggNode;
    const int savedStart = m_aggStart;
    m_aggNode = aggNode;
    m_aggStart = aggStart;
    const double width = m_plan->page->printableWidth();
    if (band->visible) {
        BandInstance bi = buildBand(*band, width);
        if (!columnRow && m_output->paginate && m_output->y + bi.height > m_output->limit + 0.01
            && m_output->y > m_output->contentTop + 0.01) {
            if (!newPage())
                return false;
            bi = buildBand(*band, width); // page numbers may have changed
        }
        place(bi, x, m_output->y);
        m_output->y += bi.height;
        if (columnRow)
            m_output->y -= bi.height; // the caller advances after the last column
        // printDataNode reads this to find the tallest cell of a multi-column row.
        m_lastBandHeight = bi.height;
        fire(band->events.afterPrint, band->name);
    }
    m_aggNode = savedAgg;
    m_aggStart = savedStart;
    return !m_failed;
}

// Follows the child chain for at most 32 bands, which stops a chain that loops back on itself.
bool Engine::printBandChain(const Band *band, const DataNode *aggNode, int aggStart)
{
    int depth = 0;
    bool printed = true;
    while (band && depth++ < 32 && !m_failed) {
        // The handler's aggregates (SUM in a footer's OnBeforePrint) cover what the band's would.
        const DataNode *savedAgg = m_aggNode;
        const int savedStart = m_aggStart;
        m_aggNode = aggNode;
        m_aggStart = aggStart;
        fire(band->events.beforePrint, band->name);
        m_aggNode = savedAgg;
        m_aggStart = savedStart;
        if (band->visible)
            printBand(band, aggNode, aggStart);
        else if (!band->printChildIfInvisible)
            break;
        if (band->child.isEmpty())
            break;
        band = bandByName(band->child);
    }
    Q_UNUSED(printed)
    return !m_failed;
}

// Gives the rows a node prints, in dataset order.
std::vector<int> Engine::rowsFor(const DataNode *node)
{
    std::vector<int> rows;
    const Band &b = *node->band;
    const QString key = b.dataSet.toLower();
    const auto it = key.isEmpty() ? m_input.dataSets.cend() : m_input.dataSets.constFind(key);
    // An unbound or missing dataset prints rowCount rows numbered from 0. The warning is given
    // only when a dataset was named and no row count was set.
    if (it == m_input.dataSets.cend()) {
        if (!b.dataSet.isEmpty() && b.rowCount == 0)
            warn(u"dataset %1 is not bound: band %2 prints no rows"_s.arg(b.dataSet, b.name));
        for (int i = 0; i < b.rowCount; ++i)
            rows.push_back(i);
        return rows;
    }
    const DataSet &ds = *it;
    // Master-detail link: the detail rows of the current master row.
    std::vector<int> masterCols, detailCols;
    const DataSet *master = nullptr;
    if (!ds.masterDataSet().isEmpty()) {
        const auto mit = m_input.dataSets.constFind(ds.masterDataSet().toLower());
        if (mit != m_input.dataSets.cend()) {
            master = &*mit;
            // Fields are paired up to the shorter of the two lists.
            for (qsizetype i = 0; i < std::min(ds.masterFields().size(), ds.detailFields().size()); ++i) {
                masterCols.push_back(master->columnIndex(ds.masterFields()[i]));
                detailCols.push_back(ds.columnIndex(ds.detailFields()[i]));
            }
        }
    }
    // The master row comes from the master's cursor, or row 0 if the master is not being printed.
    const int masterRow = master ? m_cursor.value(master->name().toLower(), 0) : 0;
    const ExprPtr filter = b.filter.trimmed().isEmpty() ? nullptr : m_evaluator.parsed(b.filter);
    for (int r = 0; r < ds.rowCount(); ++r) {
        bool keep = true;
        for (std::size_t k = 0; k < masterCols.size() && keep; ++k)
            keep = expression::toString(ds.value(r, detailCols[k]))
                == expression::toString(master->value(masterRow, masterCols[k]));
        if (keep && filter) {
            // The filter is evaluated with the cursor on the candidate row. printDataNode moves
            // the cursor again before printing anything.
            m_cursor.insert(key, r);
            keep = expression::toBool(expression::evaluate(*filter, *this));
        }
        if (keep)
            rows.push_back(r);
    }
    return rows;
}

bool Engine::printDataNode(DataNode *node)
{
    if (m_failed)
        return false;
    const Band &band = *node->band;
    const QString key = band.dataSet.toLower();
    // Saved so a nested run can put back the row of an enclosing run of the same dataset.
    const bool hadCursor = m_cursor.contains(key);
    const int savedCursor = m_cursor.value(key, 0);
    const std::vector<int> rows = rowsFor(node);
    // With no rows, neither the header nor the footer prints.
    if (rows.empty()) {
        if (hadCursor)
            m_cursor.insert(key, savedCursor);
        return true;
    }
    const DataNode *savedNode = m_currentNode;
    const int savedLine = m_line;
    const int savedLineInRun = m_lineInRun;
    const int scopeStart = int(m_records.size());
    // Headers that this run registers for reprinting are dropped once the run ends.
    const std::size_t reprintMark = m_plan->reprint.size();
    if (!key.isEmpty())
        m_cursor.insert(key, rows.front());
    m_currentNode = node;
    m_line = 1;
    if (node->header) {
        printBandChain(node->header, node, scopeStart);
        if (node->header->reprintOnNewPage)
            m_plan->reprint.emplace_back(node->header, node);
    }
    const std::size_t groups = node->groupHeaders.size();
    std::vector<QVariant> groupValues(groups);
    // The record index where each group began; its footer's aggregates start there.
    std::vector<int> groupStart(groups, scopeStart);
    std::vector<std::size_t> groupReprint(groups, 0);
    bool started = false;
    int column = 0;
    double rowTop = 0, rowHeight = 0;
    const int columns = std::max(1, band.columns);
    const double colWidth = band.columnWidth > 0 ? band.columnWidth : band.rect.width() / columns;
    // Ends an unfinished row of columns, moving y below the tallest cell.
    const auto closeColumns = [&] {
        if (column > 0) {
            m_output->y = rowTop + rowHeight;
            column = 0;
        }
    };
    // Group footers print from the innermost group out to level from. Each level also drops the
    // reprinted headers that it registered.
    const auto closeGroups = [&](std::size_t from) {
        closeColumns();
        for (std::size_t g = groups; g-- > from;) {
            if (node->groupFooters[g])
                printBandChain(node->groupFooters[g], node, groupStart[g]);
            m_plan->reprint.resize(std::min(m_plan->reprint.size(), groupReprint[g]));
        }
    };
    int line = 0;
    for (const int row : rows) {
        if (m_failed)
            break;
        if (!key.isEmpty())
            m_cursor.insert(key, row);
        fire(band.events.afterData, band.name);
        if (groups) {
            std::size_t changed = groups;
            for (std::size_t g = 0; g < groups; ++g) {
                const QVariant v = m_evaluator.evaluate(node->groupHeaders[g]->condition);
                // Finds the first group level whose value changed; every inner level restarts with
                // it. With groups Country then City, a new city gives changed = 1, and a new
                // country gives changed = 0, which closes and reopens both.
                if (!started || changed < groups || expression::toString(v) != expression::toString(groupValues[g])) {
                    if (changed == groups)
                        changed = g;
                }
                groupValues[g] = v;
            }
            if (started && changed < groups) {
                // The footers belong to the previous row's group: evaluate them on that row.
                if (!key.isEmpty() && line > 0)
                    m_cursor.insert(key, rows[std::size_t(line - 1)]);
                closeGroups(changed);
                if (!key.isEmpty())
                    m_cursor.insert(key, row);
            }
            for (std::size_t g = started ? changed : 0; g < groups; ++g) {
                closeColumns();
                const Band *gh = node->groupHeaders[g];
                // A group with startNewPage breaks the page only if something is already printed
                // below the headers.
                if (gh->startNewPage && m_output->paginate && m_output->y > m_output->contentTop + 0.01)
                    newPage();
                groupStart[g] = int(m_records.size());
                groupReprint[g] = m_plan->reprint.size();
                printBandChain(gh, node, groupStart[g]);
                if (gh->reprintOnNewPage)
                    m_plan->reprint.emplace_back(gh, node);
                // line restarts for each new group.
                m_line = 1;
            }
            started = true;
        }
        ++line;
        // The parent is the master record on top of m_recordStack, or -1 for a top-level row;
        // aggregate walks these links.
        m_records.push_back({node, row, m_recordStack.empty() ? -1 : m_recordStack.back()});
        m_lineInRun = line;
        m_currentNode = node;
        // startNewPage puts each row after the first on a fresh page.
        if (band.startNewPage && line > 1 && m_output->paginate && m_output->y > m_output->contentTop + 0.01) {
            closeColumns();
            newPage();
        }
        if (columns > 1)
            fire(band.events.beforePrint, band.name);
        if (columns > 1 && band.visible) {
            if (column == 0) {
                // The band is built once here only to measure it, so the page breaks before the
                // first cell of a row; printBand builds it again for real.
                const BandInstance probe = buildBand(band, colWidth);
                ensureSpace(probe.height);
                rowTop = m_output->y;
                rowHeight = 0;
            }
            m_output->y = rowTop;
            // Column k starts at k × (width + gap): with width 200 and gap 10, column 2 starts at
            // x 420.
            printBand(&band, node, scopeStart, column * (colWidth + band.columnGap), true);
            rowHeight = std::max(rowHeight, m_lastBandHeight);
            m_output->y = rowTop;
            ++column;
            if (column >= columns)
                closeColumns();
        } else {
            printBandChain(&band, node, scopeStart);
        }
        if (!node->details.empty()) {
            closeColumns();
            // The index of this row's record; detail records point to it as their parent.
            m_recordStack.push_back(int(m_records.size()) - 1);
            for (DataNode *d : node->details) {
                printDataNode(d);
                m_currentNode = node;
            }
            m_recordStack.pop_back();
        }
        ++m_line;
    }
    closeGroups(0);
    closeColumns();
    if (node->footer) {
        // Footers show the last row's values, as the designer's preview does.
        printBandChain(node->footer, node, scopeStart);
    }
    m_plan->reprint.resize(std::min(m_plan->reprint.size(), reprintMark));
    m_currentNode = savedNode;
    m_line = savedLine;
    m_lineInRun = savedLineInRun;
    if (hadCursor)
        m_cursor.insert(key, savedCursor);
    return !m_failed;
}

// Page-level bands are picked by type: the first title, summary, page header and page footer win,
// while column bands and the overlay take the last. All other non-child bands are sorted by their
// top edge and read as a sequence that builds the DataNode tree.
std::unique_ptr<Engine::Plan> Engine::makePlan(const Page &page)
{
    auto plan = std::make_unique<Plan>();
    plan->page = &page;
    std::vector<const Band *> stack;
    for (const Band &b : page.bands) {
        // When names repeat, the last band wins. Child bands are reached only through this map.
        plan->byName.insert(b.name.toLower(), &b);
        switch (b.type) {
        case BandType::ReportTitle:
            if (!plan->title)
                plan->title = &b;
            break;
        case BandType::ReportSummary:
            if (!plan->summary)
                plan->summary = &b;
            break;
        case BandType::PageHeader:
            if (!plan->pageHeader)
                plan->pageHeader = &b;
            break;
        case BandType::PageFooter:
            if (!plan->pageFooter)
                plan->pageFooter = &b;
            break;
        case BandType::ColumnHeader:
            plan->columnHeader = &b;
            break;
        case BandType::ColumnFooter:
            plan->columnFooter = &b;
            break;
        case BandType::Overlay:
            plan->overlay = &b;
            break;
        case BandType::Child:
            break;
        default:
            stack.push_back(&b);
            break;
        }
    }
    // The order is by position on the design; bands at the same height keep their template order.
    std::stable_sort(
        stack.begin(), stack.end(), [](const Band *a, const Band *b) { return a->rect.top() < b->rect.top(); });
    const Band *pendingHeader = nullptr;
    std::vector<const Band *> pendingGroups;
    DataNode *last = nullptr;
    DataNode *byLevel[4] = {nullptr, nullptr, nullptr, nullptr};
    for (const Band *b : stack) {
        switch (b->type) {
        case BandType::Header:
            // A header waits for the next data band; a second header before it replaces the first.
            pendingHeader = b;
            break;
        case BandType::GroupHeader:
            pendingGroups.push_back(b);
            break;
        case BandType::MasterData:
        case BandType::DetailData:
        case BandType::SubdetailData: {
            auto node = std::make_unique<DataNode>();
            node->band = b;
            node->header = pendingHeader;
            node->groupHeaders = pendingGroups;
            node->groupFooters.assign(pendingGroups.size(), nullptr);
            pendingHeader = nullptr;
            pendingGroups.clear();
            int level = dataLevel(b->type);
            DataNode *parent = nullptr;
            // The parent is the nearest open node at a lower level. A detail with no master above
            // it becomes a master. In Master, Detail, Subdetail, Detail, the second Detail hangs
            // under Master again.
            for (int l = level - 1; l >= 1 && !parent; --l)
                parent = byLevel[l];
            if (!parent)
                level = 1;
            node->parent = parent;
            if (parent)
                parent->details.push_back(node.get());
            else
                plan->masters.push_back(node.get());
            byLevel[level] = node.get();
            // Deeper slots are cleared, so a later subdetail cannot attach to a detail that has
            // already been closed.
            for (int l = level + 1; l < 4; ++l)
                byLevel[l] = nullptr;
            last = node.get();
            plan->nodes.push_back(std::move(node));
            break;
        }
        case BandType::Footer: {
            // A footer goes to the last data node, or to the nearest ancestor still without one.
            // In Master, Detail, Footer, Footer, the first footer goes to Detail and the second to
            // Master.
            DataNode *n = last;
            while (n && n->footer)
                n = n->parent;
            if (n)
                n->footer = b;
            break;
        }
        case BandType::GroupFooter: {
            bool done = false;
            // A group footer fills the innermost open group slot of the last node, then of its
            // ancestors.
            for (DataNode *n = last; n && !done; n = n->parent) {
                for (std::size_t g = n->groupHeaders.size(); g-- > 0;) {
                    if (!n->groupFooters[g]) {
                        n->groupFooters[g] = b;
                        done = true;
                        break;
                    }
                }
            }
            break;
        }
        default:
            break;
        }
    }
    return plan;
}

bool Engine::printPage(const Page &page, bool first)
{
    fire(page.events.beforePrint, page.name);
    std::unique_ptr<Plan> plan = makePlan(page);
    m_plan = plan.get();
    Output out;
    m_output = &out;
    // Page numbers restart at 1 on this page's first sheet.
    if (page.resetPageNumbers)
        m_pageNo = 0;
    if (page.printOnPreviousPage && !first && !m_out->pages.empty()) {
        // Continue on the sheet the previous page ended on.
        const Page &prev = page;
        out.items = &m_out->pages.back().items;
        out.originX = values::mmToPx(prev.leftMargin);
        out.originY = values::mmToPx(prev.topMargin);
        out.y = m_lastY;
        // Space for the page footer is kept free at the bottom.
        out.limit = prev.printableHeight() - (plan->pageFooter ? plan->pageFooter->rect.height() : 0);
        out.contentTop = 0;
        plan->firstSheet = false;
        if (plan->title)
            printBandChain(plan->title, nullptr, 0);
    } else {
        startPage();
    }
    for (DataNode *m : plan->masters) {
        if (m_failed)
            break;
        printDataNode(m);
    }
    if (plan->summary && !m_failed) {
        const DataNode *firstNode = plan->masters.empty() ? nullptr : plan->masters.front();
        // The summary's aggregates cover every record of the first master band.
        printBandChain(plan->summary, firstNode, 0);
    }
    if (!m_failed)
        endPage(true);
    // Kept so a following page with printOnPreviousPage can go on below this one.
    m_lastY = out.y;
    m_output = nullptr;
    m_plan = nullptr;
    return !m_failed;
}

bool Engine::runPass(PreparedReport *out, QString *error)
{
    m_out = out;
    out->pages.clear();
    m_records.clear();
    m_recordStack.clear();
    m_lineInRun = 0;
    m_cursor.clear();
    m_pageNo = 0;
    m_failed = false;
    m_error.clear();
    m_lastY = 0;
    startScript();
    // Pages used as subreport contents are laid out only inside their subreport objects.
    QSet<QString> subreportPages;
    for (const Page &p : m_template.pages) {
        for (const Band &b : p.bands) {
            for (const ReportObject &o : b.objects) {
                if (o.kind == ReportObject::Subreport)
                    subreportPages.insert(o.subreportPage.toLower());
            }
        }
    }
    bool first = true;
    for (const Page &p : m_template.pages) {
        if (!p.visible || subreportPages.contains(p.name.toLower()))
            continue;
        if (m_failed || !printPage(p, first))
            break;
        first = false;
    }
    // onStopReport fires once, at the end of the final pass.
    if (m_finalPass)
        fire(m_template.onStopReport, QString());
    if (m_failed) {
        if (error)
            *error = m_error;
        return false;
    }
    return true;
}

bool Engine::run(PreparedReport *out, QString *error)
{
    if (m_template.pages.empty()) {
        if (error)
            *error = u"the template has no report page"_s;
        return false;
    }
    m_totalPages = 0;
    // A single pass is the final one when the page count is not needed.
    m_finalPass = !m_needTotalPages;
    if (!runPass(out, error))
        return false;
    if (m_needTotalPages) {
        m_finalPass = true;
        // The second pass starts over, knowing the page count from the first.
        m_totalPages = int(out->pages.size());
        if (!runPass(out, error))
            return false;
    }
    if (out->pages.empty()) {
        if (error)
            *error = u"the template has no visible report page"_s;
        return false;
    }
    // startPage hands over only the page before a new one, so the last page is sent here.
    if (!handOver(out->pages.back())) {
        if (error)
            *error = m_error;
        return false;
    }
    return true;
}

} // namespace quor::report
