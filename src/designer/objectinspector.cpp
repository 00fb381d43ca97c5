#include <quor/designer/objectinspector.h>

#include <quor/report/designitems.h>

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyledItemDelegate>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <functional>

using namespace Qt::StringLiterals;
using quor::report::Band;
using quor::report::ReportObject;

namespace quor::designer {

namespace {

constexpr int ChoicesRole = Qt::UserRole + 1;
constexpr int PropertyRole = Qt::UserRole + 2;

enum class Type { Text, Number, Bool, Choice };

// One property of objects or bands: how to read it as text and how to set it from text.
template<class T> struct Property
{
    QString group;
    QString name;
    Type type = Type::Text;
    QStringList choices;
    std::function<bool(const T &)> applies;
    std::function<QString(const T &)> get;
    std::function<bool(T &, const QString &)> set;
};

QString number(double v)
{
    return QString::number(v, 'f', 2).remove(QRegularExpression(u"\\.?0+$"_s));
}

bool toNumber(const QString &text, double *out)
{
    bool ok = false;
    *out = QString(text).replace(u',', u'.').toDouble(&ok);
    return ok;
}

QString color(const QColor &c)
{
    return c.isValid() ? c.name() : QString();
}

bool toColor(const QString &text, QColor *out)
{
    if (text.trimmed().isEmpty()) {
        *out = QColor();
        return true;
    }
    const QColor c = QColor::fromString(text.trimmed());
    if (!c.isValid())
        return false;
    *out = c;
    return true;
}

QString yes(bool b)
{
    return b ? u"True"_s : u"False"_s;
}

bool toBool(const QString &text, bool *out)
{
    const QString t = text.trimmed().toLower();
    if (t == u"true"_s || t == u"1"_s || t == u"yes"_s)
        *out = true;
    else if (t == u"false"_s || t == u"0"_s || t == u"no"_s)
        *out = false;
    else
        return false;
    return true;
}

template<class E> bool pick(const QStringList &names, const QString &text, E *out)
{
    const qsizetype i = names.indexOf(text.trimmed());
    if (i < 0)
        return false;
    *out = E(i);
    return true;
}

bool isText(const ReportObject &o)
{
    return o.kind == ReportObject::Memo || o.kind == ReportObject::Rich;
}

bool isBarcode(const ReportObject &o)
{
    return o.kind == ReportObject::Barcode || o.kind == ReportObject::Barcode2D;
}

bool any(const ReportObject &)
{
    return true;
}

const QStringList HAligns = {u"Left"_s, u"Center"_s, u"Right"_s, u"Justify"_s};
const QStringList VAligns = {u"Top"_s, u"Center"_s, u"Bottom"_s};
const QStringList Stretches = {u"None"_s, u"Actual height"_s, u"Max height"_s};
const QStringList Shifts = {u"Always"_s, u"When overlapped"_s, u"Never"_s};
const QStringList BarTypes = {u"bcCode_2_5_interleaved"_s, u"bcCode_2_5_industrial"_s, u"bcCode_2_5_matrix"_s,
    u"bcCode39"_s, u"bcCode39Extended"_s, u"bcCode128"_s, u"bcCode128A"_s, u"bcCode128B"_s, u"bcCode128C"_s,
    u"bcCode93"_s, u"bcCode93Extended"_s, u"bcCodeMSI"_s, u"bcCodePostNet"_s, u"bcCodeCodabar"_s, u"bcCodeEAN8"_s,
    u"bcCodeEAN13"_s, u"bcCodeUPC_A"_s, u"bcCodeUPC_E0"_s, u"bcCodeUPC_E1"_s, u"bcCodeEAN128"_s, u"bcCodeITF14"_s,
    u"bcCodeQR"_s, u"bcCodePDF417"_s, u"bcCodeDataMatrix"_s, u"bcCodeAztec"_s};

using ObjectProperty = Property<ReportObject>;
using BandProperty = Property<Band>;

const std::vector<ObjectProperty> &objectProperties()
{
    using O = ReportObject;
    static const std::vector<ObjectProperty> list = {
        {u"Name"_s, u"Name"_s, Type::Text, {}, any, [](const O &o) { return o.name; },
            [](O &o, const QString &v) {
                if (v.trimmed().isEmpty())
                    return false;
                o.name = v.trimmed();
                return true;
            }},
        {u"Position and size"_s, u"Left"_s, Type::Number, {}, any, [](const O &o) { return number(o.rect.left()); },
            [](O &o, const QString &v) {
                double d;
                if (!toNumber(v, &d))
                    return false;
                o.rect.moveLeft(d);
                return true;
            }},
        {u"Position and size"_s, u"Top"_s, Type::Number, {}, any, [](const O &o) { return number(o.rect.top()); },
            [](O &o, const QString &v) {
                double d;
                if (!toNumber(v, &d))
                    return false;
                o.rect.moveTop(d);
                return true;
            }},
        {u"Position and size"_s, u"Width"_s, Type::Number, {}, any, [](const O &o) { return number(o.rect.width()); },
            [](O &o, const QString &v) {
                double d;
                if (!toNumber(v, &d) || d < 0)
                    return false;
                o.rect.setWidth(d);
                return true;
            }},
        {u"Position and size"_s, u"Height"_s, Type::Number, {}, any, [](const O &o) { return number(o.rect.height()); },
            [](O &o, const QString &v) {
                double d;
                if (!toNumber(v, &d) || d < 0)
                    return false;
                o.rect.setHeight(d);
                return true;
            }},
        {u"Text"_s, u"Text"_s, Type::Text, {}, isText, [](const O &o) { return o.text; },
            [](O &o, const QString &v) {
                o.text = v;
                return true;
            }},
        {u"Text"_s, u"Display format"_s, Type::Text, {}, isText, [](const O &o) { return o.displayFormat.formatStr; },
            [](O &o, const QString &v) {
                o.displayFormat.formatStr = v;
                if (o.displayFormat.kind == report::DisplayFormat::None && !v.isEmpty())
                    o.displayFormat.kind = report::DisplayFormat::Numeric;
                return true;
            }},
        {u"Text"_s, u"Word wrap"_s, Type::Bool, {}, isText, [](const O &o) { return yes(o.wordWrap); },
            [](O &o, const QString &v) { return toBool(v, &o.wordWrap); }},
        {u"Text"_s, u"Horizontal alignment"_s, Type::Choice, HAligns, isText,
            [](const O &o) { return HAligns.value(int(o.hAlign)); },
            [](O &o, const QString &v) { return pick(HAligns, v, &o.hAlign); }},
        {u"Text"_s, u"Vertical alignment"_s, Type::Choice, VAligns, isText,
            [](const O &o) { return VAligns.value(int(o.vAlign)); },
            [](O &o, const QString &v) { return pick(VAligns, v, &o.vAlign); }},
        {u"Font"_s, u"Font name"_s, Type::Text, {}, isText, [](const O &o) { return o.font.family; },
            [](O &o, const QString &v) {
                if (v.trimmed().isEmpty())
                    return false;
                o.font.family = v.trimmed();
                return true;
            }},
        {u"Font"_s, u"Font size"_s, Type::Number, {}, isText,
            [](const O &o) { return QString::number(qRound(-o.font.height * 72.0 / 96.0)); },
            [](O &o, const QString &v) {
                double d;
                if (!toNumber(v, &d) || d <= 0)
                    return false;
                o.font.height = -qRound(d * 96.0 / 72.0);
                return true;
            }},
        {u"Font"_s, u"Bold"_s, Type::Bool, {}, isText, [](const O &o) { return yes(o.font.style & 1); },
            [](O &o, const QString &v) {
                bool b;
                if (!toBool(v, &b))
                    return false;
                o.font.style = b ? (o.font.style | 1) : (o.font.style & ~1);
                return true;
            }},
        {u"Font"_s, u"Italic"_s, Type::Bool, {}, isText, [](const O &o) { return yes(o.font.style & 2); },
            [](O &o, const QString &v) {
                bool b;
                if (!toBool(v, &b))
                    return false;
                o.font.style = b ? (o.font.style | 2) : (o.font.style & ~2);
                return true;
            }},
        {u"Font"_s, u"Font color"_s, Type::Text, {}, isText, [](const O &o) { return color(o.font.color); },
            [](O &o, const QString &v) { return toColor(v, &o.font.color) && o.font.color.isValid(); }},
        {u"Frame and fill"_s, u"Frame lines"_s, Type::Number, {}, any,
            [](const O &o) { return QString::number(o.frame.typ); },
            [](O &o, const QString &v) {
                bool ok = false;
                const int typ = v.toInt(&ok);
                if (!ok || typ < 0 || typ > 15)
                    return false;
                o.frame.typ = typ;
                return true;
            }},
        {u"Frame and fill"_s, u"Frame width"_s, Type::Number, {}, any,
            [](const O &o) { return number(o.frame.left.width); },
            [](O &o, const QString &v) {
                double d;
                if (!toNumber(v, &d) || d < 0)
                    return false;
                o.frame.left.width = o.frame.top.width = o.frame.right.width = o.frame.bottom.width = d;
                return true;
            }},
        {u"Frame and fill"_s, u"Frame color"_s, Type::Text, {}, any,
            [](const O &o) { return color(o.frame.left.color); },
            [](O &o, const QString &v) {
                QColor c;
                if (!toColor(v, &c) || !c.isValid())
                    return false;
                o.frame.left.color = o.frame.top.color = o.frame.right.color = o.frame.bottom.color = c;
                return true;
            }},
        {u"Frame and fill"_s, u"Fill"_s, Type::Text, {}, any, [](const O &o) { return color(o.fill); },
            [](O &o, const QString &v) { return toColor(v, &o.fill); }},
        {u"Data"_s, u"Data set"_s, Type::Text, {}, any, [](const O &o) { return o.dataSet; },
            [](O &o, const QString &v) {
                o.dataSet = v.trimmed();
                return true;
            }},
        {u"Data"_s, u"Data field"_s, Type::Text, {}, any, [](const O &o) { return o.dataField; },
            [](O &o, const QString &v) {
                o.dataField = v.trimmed();
                return true;
            }},
        {u"Behaviour"_s, u"Visible"_s, Type::Bool, {}, any, [](const O &o) { return yes(o.visible); },
            [](O &o, const QString &v) { return toBool(v, &o.visible); }},
        {u"Behaviour"_s, u"Stretch"_s, Type::Choice, Stretches, any,
            [](const O &o) { return Stretches.value(int(o.stretch)); },
            [](O &o, const QString &v) { return pick(Stretches, v, &o.stretch); }},
        {u"Behaviour"_s, u"Shift"_s, Type::Choice, Shifts, any, [](const O &o) { return Shifts.value(int(o.shift)); },
            [](O &o, const QString &v) { return pick(Shifts, v, &o.shift); }},
        {u"Barcode"_s, u"Barcode type"_s, Type::Choice, BarTypes, isBarcode, [](const O &o) { return o.barType; },
            [](O &o, const QString &v) {
                if (!BarTypes.contains(v.trimmed()))
                    return false;
                o.barType = v.trimmed();
                return true;
            }},
        {u"Barcode"_s, u"Barcode text"_s, Type::Text, {}, isBarcode,
            [](const O &o) { return o.expression.isEmpty() ? o.text : o.expression; },
            [](O &o, const QString &v) {
                // Written in brackets or as a field it is an expression, otherwise the code itself.
                if (v.startsWith(u'[') || v.startsWith(u'<')) {
                    o.expression = v;
                    o.text.clear();
                } else {
                    o.expression.clear();
                    o.text = v;
                }
                return true;
            }},
        {u"Picture"_s, u"Picture file"_s, Type::Text, {}, [](const O &o) { return o.kind == O::Picture; },
            [](const O &o) { return o.fileLink; },
            [](O &o, const QString &v) {
                o.fileLink = v.trimmed();
                return true;
            }},
    };
    return list;
}

const std::vector<BandProperty> &bandProperties()
{
    using B = Band;
    const auto all = [](const B &) { return true; };
    const auto data = [](const B &b) { return b.isData(); };
    static const std::vector<BandProperty> list = {
        {u"Name"_s, u"Name"_s, Type::Text, {}, all, [](const B &b) { return b.name; },
            [](B &b, const QString &v) {
                if (v.trimmed().isEmpty())
                    return false;
                b.name = v.trimmed();
                return true;
            }},
        {u"Position and size"_s, u"Height"_s, Type::Number, {}, all, [](const B &b) { return number(b.rect.height()); },
            [](B &b, const QString &v) {
                double d;
                if (!toNumber(v, &d) || d < 0)
                    return false;
                b.rect.setHeight(d);
                return true;
            }},
        {u"Data"_s, u"Data set"_s, Type::Text, {}, data, [](const B &b) { return b.dataSet; },
            [](B &b, const QString &v) {
                b.dataSet = v.trimmed();
                return true;
            }},
        {u"Data"_s, u"Row count"_s, Type::Number, {}, data, [](const B &b) { return QString::number(b.rowCount); },
            [](B &b, const QString &v) {
                bool ok = false;
                const int n = v.toInt(&ok);
                if (!ok || n < 0)
                    return false;
                b.rowCount = n;
                return true;
            }},
        {u"Data"_s, u"Filter"_s, Type::Text, {}, data, [](const B &b) { return b.filter; },
            [](B &b, const QString &v) {
                b.filter = v;
                return true;
            }},
        {u"Data"_s, u"Condition"_s, Type::Text, {}, [](const B &b) { return b.type == report::BandType::GroupHeader; },
            [](const B &b) { return b.condition; },
            [](B &b, const QString &v) {
                b.condition = v;
                return true;
            }},
        {u"Behaviour"_s, u"Visible"_s, Type::Bool, {}, all, [](const B &b) { return yes(b.visible); },
            [](B &b, const QString &v) { return toBool(v, &b.visible); }},
        {u"Behaviour"_s, u"Stretched"_s, Type::Bool, {}, all, [](const B &b) { return yes(b.stretched); },
            [](B &b, const QString &v) { return toBool(v, &b.stretched); }},
        {u"Behaviour"_s, u"Start new page"_s, Type::Bool, {}, all, [](const B &b) { return yes(b.startNewPage); },
            [](B &b, const QString &v) { return toBool(v, &b.startNewPage); }},
        {u"Behaviour"_s, u"Child"_s, Type::Text, {}, all, [](const B &b) { return b.child; },
            [](B &b, const QString &v) {
                b.child = v.trimmed();
                return true;
            }},
    };
    return list;
}

// Edits properties with a choice of values in a combo box, the rest in a line.
class ChoiceDelegate final : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const QStringList choices = index.data(ChoicesRole).toStringList();
        if (choices.isEmpty())
            return QStyledItemDelegate::createEditor(parent, option, index);
        auto *combo = new QComboBox(parent);
        combo->addItems(choices);
        return combo;
    }
    void setEditorData(QWidget *editor, const QModelIndex &index) const override
    {
        if (auto *combo = qobject_cast<QComboBox *>(editor))
            combo->setCurrentText(index.data().toString());
        else
            QStyledItemDelegate::setEditorData(editor, index);
    }
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override
    {
        if (auto *combo = qobject_cast<QComboBox *>(editor))
            model->setData(index, combo->currentText());
        else
            QStyledItemDelegate::setModelData(editor, model, index);
    }
};

} // namespace

ObjectInspector::ObjectInspector(DesignDocument *document, QWidget *parent)
    : QWidget(parent)
    , m_document(document)
    , m_tree(new QTreeWidget(this))
    , m_check(new QPushButton(u"Check the expressions"_s, this))
    , m_result(new QLabel(this))
{
    setObjectName(u"ObjectInspector"_s);
    m_tree->setObjectName(u"InspectorTree"_s);
    m_tree->setColumnCount(2);
    m_tree->setHeaderLabels({u"Property"_s, u"Value"_s});
    m_tree->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    m_tree->setItemDelegateForColumn(1, new ChoiceDelegate(m_tree));
    m_tree->setEditTriggers(QAbstractItemView::AllEditTriggers);
    m_tree->setAlternatingRowColors(true);
    m_result->setWordWrap(true);
    m_result->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_tree);
    layout->addWidget(m_check);
    layout->addWidget(m_result);
    connect(m_tree, &QTreeWidget::itemChanged, this, &ObjectInspector::itemChanged);
    connect(m_check, &QPushButton::clicked, this, &ObjectInspector::checkExpressions);
    connect(document, &DesignDocument::pageChanged, this, [this](int page) {
        if (page == m_page)
            rebuild();
    });
    rebuild();
}

void ObjectInspector::setTarget(int page, const std::vector<ObjectRef> &objects, int band)
{
    m_page = page;
    m_objects = objects;
    m_band = objects.empty() ? band : -1;
    m_result->clear();
    rebuild();
}

void ObjectInspector::rebuild()
{
    m_filling = true;
    m_tree->clear();
    std::vector<const ReportObject *> objects;
    for (const ObjectRef &r : m_objects) {
        if (const ReportObject *o = m_document->object(m_page, r))
            objects.push_back(o);
    }
    QHash<QString, QTreeWidgetItem *> groups;
    const auto add = [&](const QString &group, const QString &name, Type type, const QStringList &choices,
                         const QString &value, bool shared) {
        QTreeWidgetItem *&g = groups[group];
        if (!g) {
            g = new QTreeWidgetItem(m_tree, {group});
            g->setFirstColumnSpanned(true);
            g->setExpanded(true);
            QFont f = g->font(0);
            f.setBold(true);
            g->setFont(0, f);
        }
        auto *item = new QTreeWidgetItem(g, {name, shared ? value : QString()});
        item->setData(0, PropertyRole, name);
        item->setFlags(item->flags() | Qt::ItemIsEditable);
        if (type == Type::Bool)
            item->setData(1, ChoicesRole, QStringList {u"True"_s, u"False"_s});
        else if (type == Type::Choice)
            item->setData(1, ChoicesRole, choices);
        if (!shared)
            item->setToolTip(1, u"The selected objects differ"_s);
    };
    if (!objects.empty()) {
        for (const ObjectProperty &p : objectProperties()) {
            if (!std::all_of(objects.begin(), objects.end(), [&](const ReportObject *o) { return p.applies(*o); }))
                continue;
            // A name is one object's own.
            if (p.name == u"Name"_s && objects.size() > 1)
                continue;
            const QString first = p.get(*objects.front());
            const bool shared = std::all_of(
                objects.begin(), objects.end(), [&](const ReportObject *o) { return p.get(*o) == first; });
            add(p.group, p.name, p.type, p.choices, first, shared);
        }
    } else if (m_band >= 0 && m_page < m_document->pageCount() && m_band < int(m_document->page(m_page).bands.size())) {
        const Band &b = m_document->page(m_page).bands[m_band];
        for (const BandProperty &p : bandProperties()) {
            if (p.applies(b))
                add(p.group, p.name, p.type, p.choices, p.get(b), true);
        }
    }
    const bool memos = !objects.empty()
        && std::all_of(objects.begin(), objects.end(), [](const ReportObject *o) { return isText(*o); });
    m_check->setEnabled(memos);
    m_filling = false;
}

QString ObjectInspector::value(const QString &property) const
{
    for (int g = 0; g < m_tree->topLevelItemCount(); ++g) {
        QTreeWidgetItem *group = m_tree->topLevelItem(g);
        for (int i = 0; i < group->childCount(); ++i) {
            if (group->child(i)->text(0) == property)
                return group->child(i)->text(1);
        }
    }
    return {};
}

bool ObjectInspector::edit(const QString &property, const QString &value)
{
    for (int g = 0; g < m_tree->topLevelItemCount(); ++g) {
        QTreeWidgetItem *group = m_tree->topLevelItem(g);
        for (int i = 0; i < group->childCount(); ++i) {
            QTreeWidgetItem *item = group->child(i);
            if (item->text(0) != property)
                continue;
            const int before = m_document->undoStack()->count();
            item->setText(1, value); // itemChanged applies it
            return m_document->undoStack()->count() != before || this->value(property) == value;
        }
    }
    return false;
}

void ObjectInspector::itemChanged(QTreeWidgetItem *item, int column)
{
    if (m_filling || column != 1)
        return;
    const QString name = item->data(0, PropertyRole).toString();
    const QString value = item->text(1);
    bool ok = true;
    if (!m_objects.empty()) {
        for (const ObjectProperty &p : objectProperties()) {
            if (p.name != name)
                continue;
            // Check the value on a copy first: a value the property does not take changes nothing.
            ReportObject probe = *m_document->object(m_page, m_objects.front());
            ok = p.set(probe, value);
            if (ok)
                m_document->editObjects(
                    m_page, m_objects, u"Change %1"_s.arg(name.toLower()), [&](ReportObject &o) { p.set(o, value); });
            break;
        }
    } else if (m_band >= 0) {
        for (const BandProperty &p : bandProperties()) {
            if (p.name != name)
                continue;
            Band probe = m_document->page(m_page).bands[m_band];
            ok = p.set(probe, value);
            if (ok)
                m_document->editBand(
                    m_page, m_band, u"Change %1"_s.arg(name.toLower()), [&](Band &b) { p.set(b, value); });
            break;
        }
    }
    if (!ok) {
        m_result->setText(u"\"%1\" is not a value for %2."_s.arg(value, name.toLower()));
        rebuild();
    }
}

QString ObjectInspector::checkExpressions()
{
    QStringList errors;
    for (const ObjectRef &r : m_objects) {
        const ReportObject *o = m_document->object(m_page, r);
        if (!o || !isText(*o))
            continue;
        for (const QString &e : report::textExpressionErrors(*o))
            errors << o->name + u": "_s + e;
    }
    const QString text = errors.join(u'\n');
    m_result->setText(text.isEmpty() ? u"The expressions are correct."_s : text);
    return text;
}

} // namespace quor::designer
