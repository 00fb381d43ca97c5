/*
 * A two-level tree is built. One top item lists data sets and their fields, the other lists
 * variables. It is rebuilt from scratch when the document's template is reset and whenever the
 * job's data set or the variable list changes. Only field and variable items carry the two roles,
 * and only those items can be dragged. A drag packs the roles with encodeField.
 */
#include <quor/designer/datatree.h>

#include "clipboard.h"

#include <quor/report/report.h>

#include <QMimeData>

using namespace Qt::StringLiterals;

namespace quor::designer {

namespace {

// Roles on field and variable items: the data set's name (empty for a variable) and the field's
// name.
constexpr int DataSetRole = Qt::UserRole + 1;
constexpr int FieldRole = Qt::UserRole + 2;

} // namespace

QStringList DataTree::programVariables()
{
    return {u"Reportpath"_s, u"Pie"_s, u"logo"_s, u"watermark"_s, u"signature"_s};
}

DataTree::DataTree(DesignDocument *document, QWidget *parent)
    : QTreeWidget(parent)
    , m_document(document)
    , m_jobDataSet(u"frxDBDataset1"_s)
    , m_variables(programVariables())
{
    setObjectName(u"DataTree"_s);
    setHeaderLabel(u"Data"_s);
    setDragEnabled(true);
    setDragDropMode(QAbstractItemView::DragOnly);
    setSelectionMode(QAbstractItemView::SingleSelection);
    connect(document, &DesignDocument::templateReset, this, &DataTree::refresh);
    refresh();
}

void DataTree::setJobDataSet(const QString &name, const QStringList &columns)
{
    m_jobDataSet = name;
    m_jobColumns = columns;
    refresh();
}

void DataTree::setVariables(const QStringList &variables)
{
    m_variables = variables;
    refresh();
}

void DataTree::refresh()
{
    // Every item is discarded, so a refresh also drops any selection or expansion state.
    clear();
    // The fields the template reads, by data set; the job's columns join those of its data set.
    QHash<QString, QStringList> fields;
    // A Report serves only to list the fields the current template reads, grouped by data set.
    report::Report reader;
    reader.setTemplate(m_document->reportTemplate());
    fields = reader.referencedFields();
    QStringList names = fields.keys();
    // Data set names come from three sources, in this order: those the template reads, then those
    // it declares, then the job's. A name already present in another letter case is skipped; the
    // list is sorted without regard to case at the end.
    for (const QString &declared : m_document->reportTemplate().dataSets) {
        if (!names.contains(declared, Qt::CaseInsensitive))
            names << declared;
    }
    if (!m_jobDataSet.isEmpty() && !names.contains(m_jobDataSet, Qt::CaseInsensitive))
        names << m_jobDataSet;
    names.sort(Qt::CaseInsensitive);

    auto *dataSets = new QTreeWidgetItem(this, {u"Data sets"_s});
    dataSets->setFlags(Qt::ItemIsEnabled);
    for (const QString &name : names) {
        QStringList columns;
        // Columns are gathered from every key that equals the name without regard to case.
        for (auto it = fields.cbegin(); it != fields.cend(); ++it) {
            if (it.key().compare(name, Qt::CaseInsensitive) == 0)
                columns << it.value();
        }
        // The job's columns come after the template's, skipping any already present in another
        // letter case. With Item read and job columns ITEM and Qty, the set shows Item, Qty.
        if (name.compare(m_jobDataSet, Qt::CaseInsensitive) == 0) {
            for (const QString &c : m_jobColumns) {
                if (!columns.contains(c, Qt::CaseInsensitive))
                    columns << c;
            }
        }
        auto *set = new QTreeWidgetItem(dataSets, {name});
        // Headers and data sets can only be expanded; they cannot be selected or dragged.
        set->setFlags(Qt::ItemIsEnabled);
        for (const QString &c : columns) {
            auto *field = new QTreeWidgetItem(set, {c});
            field->setData(0, DataSetRole, name);
            field->setData(0, FieldRole, c);
            field->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled);
        }
        set->setExpanded(true);
    }
    dataSets->setExpanded(true);

    auto *variables = new QTreeWidgetItem(this, {u"Variables"_s});
    variables->setFlags(Qt::ItemIsEnabled);
    QStringList all = m_variables;
    // The template's variables follow the list set on the tree, skipping names already present in
    // any letter case.
    for (const report::Variable &v : m_document->reportTemplate().variables) {
        // Names with a leading blank are categories, not values.
        if (!v.name.startsWith(u' ') && !all.contains(v.name, Qt::CaseInsensitive))
            all << v.name;
    }
    for (const QString &v : all) {
        auto *item = new QTreeWidgetItem(variables, {v});
        item->setData(0, DataSetRole, QString());
        item->setData(0, FieldRole, v);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled);
    }
    variables->setExpanded(true);
}

QStringList DataTree::fields(const QString &dataSet) const
{
    QStringList out;
    // The match ignores case and searches all levels, so a field or variable of the same name
    // matches too; such items are skipped by the role check. The top item "Variables" has no role,
    // so it yields every variable.
    const QList<QTreeWidgetItem *> sets = findItems(dataSet, Qt::MatchFixedString | Qt::MatchRecursive);
    for (QTreeWidgetItem *set : sets) {
        if (set->data(0, FieldRole).isValid())
            continue; // a field of that name, not a data set
        for (int i = 0; i < set->childCount(); ++i)
            out << set->child(i)->text(0);
    }
    return out;
}

QStringList DataTree::mimeTypes() const
{
    // Only fields leave the tree by drag.
    return {FieldMimeType};
}

QMimeData *DataTree::mimeData(const QList<QTreeWidgetItem *> &items) const
{
    // Only the first item is used. Headers and data sets have no field role, so no drag starts
    // from them.
    if (items.isEmpty() || items.front()->data(0, FieldRole).toString().isEmpty())
        return nullptr;
    return encodeField(items.front()->data(0, DataSetRole).toString(), items.front()->data(0, FieldRole).toString());
}

} // namespace quor::designer
