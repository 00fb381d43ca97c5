#pragma once

#include <quor/zuduver/processing/joboutput.h>

// Jobs of class "DOC": Word templates. This version has no Word-template engine: preparing a job
// says so and the job produces nothing.
//
// The Word-template engine plugs in here, behind the same calls:
// - prepare: merge the form's Word template (templates folder) with the job's data — the job's row
//   `Reporting::frf().frxDBDataset1()` and its auxiliary tables `auxDataSets()`, read between
//   `OpenTemplateTable` and `CloseTemplateTable` — into a document file of its own;
// - exportTo: write the merged document to the given path (the renderer names it with
//   `extension()`, ".doc");
// - print: make a PDF of the merged document and hand it to the print system
//   (`cupsprint::printPdf` with `Reporting::currentPrinter`, or the PDF itself to
//   `Reporting::printToFile`);
// - preview: open the merged document with the desktop's default program (`desktop::openFile`).
class DocOutput final : public JobOutput
{
public:
    explicit DocOutput(Reporting &renderer);

    QString extension() const override;
    // A Word job is not viewed while the batch is mailed as one.
    bool viewsWhenMailedAsOne() const override { return false; }
    // Says that the form is a Word template this version cannot render; always false.
    bool prepare(const QString &form, const QString &file, Use use) override;
    // Nothing is ever prepared, so there is nothing to write, print or show.
    bool exportTo(const QString &path) override;
    bool print(int copies) override;
    void preview() override;

private:
    [[maybe_unused]] Reporting &m_renderer;
};
