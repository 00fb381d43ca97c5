/*
 * Forwards job processing from ReportingJobs to the Reporting object it holds, and exposes that
 * object's batch state to callers: the mail-as-one switch and address, the batch lists, the
 * current printer, and the replaced files and failed jobs that callers take away. beginBatch and
 * endBatch switch Reporting's background writes on and off, so callers pair them around a batch's
 * jobs.
 */
#include <quor/zuduver/processing/reportingjobs.h>

#include <quor/zuduver/processing/reporting.h>

void ReportingJobs::ProcessJob(const QString &form, int action, const QString &cls, const QString &file, int copies)
{
    m_reporting.ProcessJob(form, action, cls, file, copies);
}

void ReportingJobs::RenderReport(const QString &form, bool preview, const QString &file, int copies)
{
    m_reporting.RenderReport(form, preview, file, copies);
}

QString ReportingJobs::RenderToFile(const QString &form, const QString &cls, const QString &file, bool forMail)
{
    return m_reporting.RenderToFile(form, cls, file, forMail);
}

void ReportingJobs::RenderWordDocument(const QString &form, bool view, const QString &file)
{
    m_reporting.RenderWordDocument(form, view, file);
}

void ReportingJobs::MailBatchAsOne()
{
    m_reporting.MailBatchAsOne();
}

void ReportingJobs::beginBatch()
{
    m_reporting.setWritesInBackground(true);
}

void ReportingJobs::endBatch()
{
    m_reporting.setWritesInBackground(false);
}

void ReportingJobs::setMailAsOne(bool on, const QString &address)
{
    m_reporting.MailAsOne = on;
    m_reporting.BatchEmailAddress = address;
    // Turning mail-as-one on empties the three batch lists, and turning it off keeps them; the
    // address is replaced either way.
    if (on) {
        m_reporting.BatchFileList.clear();
        m_reporting.BatchFileEmails.clear();
        m_reporting.BatchFileSubjects.clear();
    }
}

bool ReportingJobs::mailAsOne() const
{
    return m_reporting.MailAsOne;
}

void ReportingJobs::appendBatchFile(const QString &path, const QString &jobEmail, const QString &subject)
{
    // The three lists grow together by one entry per call, so one index gives a document's path,
    // its job address and its subject.
    m_reporting.BatchFileList.append(path);
    m_reporting.BatchFileEmails.append(jobEmail);
    m_reporting.BatchFileSubjects.append(subject);
}

void ReportingJobs::setCurrentPrinter(const QString &name)
{
    m_reporting.currentPrinter = name;
}

QStringList ReportingJobs::takeReplacedFiles()
{
    return m_reporting.takeReplacedFiles();
}

QList<FailedJob> ReportingJobs::takeFailedJobs()
{
    return m_reporting.takeFailedJobs();
}

QString ReportingJobs::currentPrinter() const
{
    return m_reporting.currentPrinter;
}
