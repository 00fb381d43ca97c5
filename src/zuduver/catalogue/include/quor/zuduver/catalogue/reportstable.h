#pragma once

#include <QAbstractTableModel>
#include <QHash>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QVariant>

// The template catalogue (table `reports`) as a data set that a grid, a navigator and the dialogs
// of the reports-and-forms window share: the rows, a current row, and the current row's edit
// buffer (browse, edit, insert; post or cancel). Rows are addressed by SQLite's rowid, since the
// table has no key of its own and two rows may hold the same values.
//
// An edit from the grid (setData) is written at once; when the database refuses it, the row keeps
// its previous values and `refused` carries the database's reason, naming the column.
class ReportsTable final : public QAbstractTableModel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ReportsTable)
public:
    // The columns in table order.
    enum Column {
        REPORTNAME,
        REPORTFILE,
        DESCRIP,
        VERSION,
        Class,
        logoRTF,
        watermark,
        signature,
        remarks,
        ColumnCount
    };
    enum class State { Inactive, Browse, Edit, Insert };

    explicit ReportsTable(QSqlDatabase db, QObject *parent = nullptr);
    ~ReportsTable() override;

    // Reads every row; the first becomes the current one.
    bool open(QString *error = nullptr);
    void close();
    bool isOpen() const { return m_state != State::Inactive; }
    // Reads the rows again, dropping an unposted edit; the current row stays where it was.
    bool refresh(QString *error = nullptr);

    static QString fieldName(int column);
    // -1 for a name the table does not have (compared exactly).
    static int fieldIndex(const QString &name);
    static bool isFlag(int column) { return column == logoRTF || column == watermark || column == signature; }

    // The Word template a "DOC" form is merged into: the first of the lower-cased form + ".doc",
    // ".docx", ".odt", ".rtf" in `folder`, whatever the case of the name on disk; empty when there
    // is none.
    static QString findWordTemplate(const QString &folder, const QString &form);
    // The folder the templates are in. With it, a "DOC" row shows as its file the Word template
    // that will be used (its stored name stays as it is).
    void setTemplatesFolder(const QString &folder);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

    // The current row, -1 when there is none. Moving posts a changed edit buffer and drops an
    // unchanged inserted row.
    int currentRow() const { return m_current; }
    void setCurrentRow(int row);
    void First() { setCurrentRow(0); }
    void Prior() { setCurrentRow(m_current - 1); }
    void Next() { setCurrentRow(m_current + 1); }
    void Last() { setCurrentRow(rowCount() - 1); }

    State state() const { return m_state; }
    // A field of the current row (of its edit buffer while editing); null without a current row.
    QVariant value(const QString &field) const;
    QVariant value(int column) const;
    bool flag(int column) const { return value(column).toBool(); }

    // The current row into edit mode; false without a current row.
    bool Edit();
    // Changes a field of the edit buffer (Edit first when browsing).
    bool setValue(int column, const QVariant &value);
    // Writes the edit buffer. On a refusal the buffer is kept (Cancel drops it), errorString()
    // holds the database's reason and `refused` is emitted.
    bool Post();
    void Cancel();
    // A new, empty row before the current one, in insert mode; it is written when posted.
    void Insert();
    // Deletes the current row from the table.
    bool Delete();

    // The reason of the last refusal, naming the column(s) concerned.
    QString errorString() const { return m_error; }

Q_SIGNALS:
    void currentRowChanged(int row);
    void stateChanged(ReportsTable::State state);
    void refused(const QString &reason);

private:
    struct Row
    {
        qint64 rowid = -1; // -1: inserted, not yet written
        QVariant values[ColumnCount];
    };
    bool load(QString *error);
    void setState(State state);
    bool fail(const QString &reason);
    QVariant rowValue(int row, int column) const;
    // The file name the row's REPORTFILE shows.
    QString shownFile(int row) const;

    QSqlDatabase m_db;
    QString m_templatesFolder;
    mutable QHash<QString, QString> m_wordTemplates; // by form name, while the rows stay
    QList<Row> m_rows;
    int m_current = -1;
    State m_state = State::Inactive;
    Row m_buffer;
    bool m_modified[ColumnCount] = {};
    QString m_error;
};
