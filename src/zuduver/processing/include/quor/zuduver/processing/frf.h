#pragma once

#include <quor/report/dataset.h>
#include <quor/report/pdfexport.h>

#include <QList>
#include <QObject>
#include <QString>

class TConfSettings;
class TDatafiles;

// The report holder: reads a job's data from the job database into the datasets the templates
// read, and holds the PDF exporter's settings. Nobody sees it; it lives for the run.
class TfrmFRF final : public QObject
{
    Q_OBJECT
public:
    explicit TfrmFRF(TDatafiles &dm, QObject *parent = nullptr);
    ~TfrmFRF() override;

    // The name under which templates read the job's row.
    static QString DataSetName() { return QStringLiteral("frxDBDataset1"); }

    // Reads the job's data: every column of the rows of the form's table whose `filename` is
    // `file` into frxDBDataset1, and every auxiliary table named in the row's SQLact lines into a
    // dataset named after the table (its rows of the same file). Returns false with the reason
    // when the form's table cannot be read.
    bool OpenTemplateTable(const QString &form, const QString &file, QString *error = nullptr);
    // Forgets the job's data.
    void CloseTemplateTable();
    bool TemplateTableActive() const { return m_active; }

    const quor::report::DataSet &frxDBDataset1() const { return m_jobRow; }
    // The auxiliary tables of the job, in the order of its SQLact lines.
    const QList<quor::report::DataSet> &auxDataSets() const { return m_aux; }

    // The table names of SQLact lines ("Select * from [ITEMS] Where FILENAME = '...';"): the text
    // after the 15-character prefix up to the first "]". Lines of another shape are left out.
    static QStringList auxTableNames(const QString &sqlAct);

    // The PDF exporter: creator, author, subject, and the compression, print-optimisation and
    // font settings of the [PDF Exporter] section.
    quor::report::PdfOptions pdfout;
    void applyExporterSettings(const TConfSettings &settings);

private:
    TDatafiles &m_dm;
    bool m_active = false;
    quor::report::DataSet m_jobRow;
    QList<quor::report::DataSet> m_aux;
};
