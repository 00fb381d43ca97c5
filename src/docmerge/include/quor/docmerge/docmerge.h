#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// Merges job values and datasets into a Word document (.docx, Office Open XML) without any office
// program: `<#NAME>` tags, MERGEFIELD fields, table rows and `<#begin DS>`..`<#end DS>` blocks
// repeated per dataset row. The README beside the sources is the template author's guide.
namespace quor::docmerge {

// The rows of one named dataset; each row holds one value per field, in the order of `fields`.
struct DataSet
{
    QString name;
    QStringList fields;
    QList<QStringList> rows;
};

// What a document is merged with: the job's values by name and its datasets. Names are compared
// without regard to case, after surrounding blanks are trimmed.
class MergeData
{
public:
    void setValue(const QString &name, const QString &value);
    std::optional<QString> value(const QString &name) const;
    void addDataSet(const DataSet &dataSet);
    // The dataset named `name`, or null.
    const DataSet *dataSet(const QString &name) const;

private:
    QHash<QString, QString> m_values;
    QList<DataSet> m_dataSets;
};

// What a merge found that it could not fill: tags and fields left as written, and blocks whose
// marks did not pair up. Each name appears once, as the template wrote it.
struct MergeReport
{
    QStringList unknownTags;
    QStringList warnings;
};

// Caps on what a merge inflates from the template, so that a small archive cannot claim gigabytes.
struct Limits
{
    qint64 maxPartBytes = 64 * 1024 * 1024;
    qint64 maxTotalBytes = 256 * 1024 * 1024;
};

// Merges the .docx `docx` with `data` into `*out`. Returns false with `*error` set when `docx` is
// not a Word document (not a zip archive, no word/document.xml, password-protected, malformed XML,
// or past the limits); `*out` is then left alone.
bool mergeDocx(const QByteArray &docx, const MergeData &data, QByteArray *out, MergeReport *report, QString *error,
    const Limits &limits = {});

// Merges the template file `templatePath` into `outputPath`, which is written whole or not at
// all (an existing file is replaced only by a complete result).
bool mergeDocxFile(const QString &templatePath, const QString &outputPath, const MergeData &data, MergeReport *report,
    QString *error, const Limits &limits = {});

} // namespace quor::docmerge
