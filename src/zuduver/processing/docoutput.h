#pragma once

#include <quor/zuduver/processing/joboutput.h>

#include <memory>

namespace quor::docmerge {
class OfficeBridge;
class OwnedTemporaryDir;
} // namespace quor::docmerge

// Jobs of class "DOC": the form's Word template merged with the job's row and its auxiliary
// tables. The template is the templates folder's lower-cased form + ".doc", whatever its case; when
// there is none, a ".docx", ".odt" or ".rtf" of that name, in this order. The document keeps the
// template's format. A ".docx" is merged in process; the other formats, and printing (a PDF
// handed to the print system), go through the run's office (`office`, started when first needed).
// Each step writes into a folder of the job's own, so a failed job leaves nothing behind.
class DocOutput final : public JobOutput
{
public:
    DocOutput(Reporting &renderer, std::shared_ptr<quor::docmerge::OfficeBridge> office);
    ~DocOutput() override;

    // The template's format: ".doc", ".docx", ".odt" or ".rtf" (".doc" before a template is found).
    QString extension() const override;
    // A Word job is not viewed while the batch is mailed as one.
    bool viewsWhenMailedAsOne() const override { return false; }
    // Merges the job into a document of the template's format; false, after an error naming the
    // form, the template and the reason, when that cannot be done. Unknown tags are noted on
    // standard error.
    bool prepare(const QString &form, const QString &file, Use use) override;
    // Writes the merged document to `path`, replacing a file there only with a complete one.
    bool exportTo(const QString &path) override;
    // A PDF of the document printed on the renderer's printer (or written to its print file).
    bool print(int copies) override;
    // The document written to the attachments folder and opened with the desktop's program.
    void preview() override;

    // The job's template: the first of lower-cased form + ".doc", ".docx", ".odt", ".rtf" in
    // `folder`, whatever the case of the name on disk; empty when there is none.
    static QString findTemplate(const QString &folder, const QString &form);

    // Each job works in a folder of its own in the temporary folder ("quor-word-" and six
    // characters), removed when the job is done. A run that was killed leaves its folder behind:
    // this removes the ones whose run is gone (never one a living run works in). The number removed.
    static int removeStaleWorkFolders();

private:
    bool fail(const QString &reason);
    bool copyTo(const QString &path);

    Reporting &m_renderer;
    std::shared_ptr<quor::docmerge::OfficeBridge> m_office;
    std::unique_ptr<quor::docmerge::OwnedTemporaryDir> m_work;
    QString m_form, m_file, m_template, m_family, m_merged, m_document;
};
