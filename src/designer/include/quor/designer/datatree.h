#pragma once

#include <quor/designer/designdocument.h>

#include <QStringList>
#include <QTreeWidget>

namespace quor::designer {

// The data a template can show: the data sets and fields it reads, the job's data set with the
// columns of its table, and the report variables the program sets. Fields and variables are
// dragged onto a band to make a memo bound to them.
class DataTree final : public QTreeWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DataTree)

public:
    // The variables every job's report gets before it is prepared.
    static QStringList programVariables();

    explicit DataTree(DesignDocument *document, QWidget *parent = nullptr);

    void setJobDataSet(const QString &name, const QStringList &columns);
    void setVariables(const QStringList &variables);
    // Reads the fields the template refers to again.
    void refresh();

    // The fields shown under a data set (or the names under "Variables"), in order; empty for a
    // data set not shown.
    QStringList fields(const QString &dataSet) const;

    // What a drag of the field or variable `items` carries (null for a data set or a group).
    QMimeData *mimeData(const QList<QTreeWidgetItem *> &items) const override;
    QStringList mimeTypes() const override;

private:
    DesignDocument *m_document;
    QString m_jobDataSet;
    QStringList m_jobColumns;
    QStringList m_variables;
};

} // namespace quor::designer
