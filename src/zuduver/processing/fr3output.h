#pragma once

#include <quor/report/report.h>
#include <quor/zuduver/processing/joboutput.h>

// Jobs of class "FR3": the job's `.fr3` template prepared by the report engine with the job's
// data, exported as PDF, printed through the renderer's host, previewed in the host's preview
// window. A document for a file is laid out and written at once, in exportTo().
class Fr3Output final : public JobOutput
{
public:
    explicit Fr3Output(Reporting &renderer);

    QString extension() const override;
    // A missing template is not an error: the job gives one blank page.
    bool prepare(const QString &form, const QString &file, Use use) override;
    bool exportTo(const QString &path) override;
    bool exportInBackground(const QString &path) override;
    bool print(int copies) override;
    // Without a host, or without a person to close the window, the preview is noted and skipped.
    void preview() override;

    const quor::report::Report &report() const { return m_report; }

private:
    // Loads the template and binds the job's data and variables; the layout comes later.
    bool bindReport(const QString &templatePath, bool withPie, QString *error);
    quor::report::PdfOptions pdfOptions(const QString &path) const;

    Reporting &m_renderer;
    quor::report::Report m_report;
    QString m_form, m_file;
    bool m_toFile = false;
};
