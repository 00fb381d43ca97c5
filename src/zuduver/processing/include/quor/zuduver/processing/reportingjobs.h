/*
 * Adapts a Reporting renderer to the JobProcessor interface that job dispatch and the roster
 * window call, so that they do not depend on the renderer itself. The adapter keeps only a
 * reference to the renderer; the batch state it reads and sets (mail-as-one, batch files, current
 * printer, replaced and failed lists) lives in that renderer.
 */
#pragma once

#include <quor/zuduver/processing/dispatch.h>

class Reporting;

// The report engine's routines as job dispatch and the roster window call them.
class ReportingJobs final : public JobProcessor
{
public:
    // Binds to `reporting` for the adapter's whole life; nothing is copied.
    explicit ReportingJobs(Reporting &reporting)
        : m_reporting(reporting)
    { }

    void ProcessJob(const QString &form, int action, const QString &cls, const QString &file, int copies) override;
    void RenderReport(const QString &form, bool preview, const QString &file, int copies) override;
    QString RenderToFile(const QString &form, const QString &cls, const QString &file, bool forMail) override;
    void RenderWordDocument(const QString &form, bool view, const QString &file) override;
    void MailBatchAsOne() override;
    void beginBatch() override;
    void endBatch() override;
    void setMailAsOne(bool on, const QString &address) override;
    bool mailAsOne() const override;
    void appendBatchFile(const QString &path, const QString &jobEmail, const QString &subject) override;
    void setCurrentPrinter(const QString &name) override;
    QString currentPrinter() const override;
    QStringList takeReplacedFiles() override;
    QList<FailedJob> takeFailedJobs() override;

private:
    // Not owned: the renderer must outlive this adapter, or every call goes to a destroyed object.
    Reporting &m_reporting;
};
