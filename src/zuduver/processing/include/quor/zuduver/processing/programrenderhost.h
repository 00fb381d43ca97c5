#pragma once

#include <quor/zuduver/processing/renderhost.h>

class QPrinter;
class TConfSettings;
class TfrmEmailStatus;

// The renderer's windows in the program: the preview window, Qt's printing and print dialog, and
// the mail commands of job processing (the desktop mail program or the program's own mail form,
// which logs its sends to the "email status" window the host is given).
class ProgramRenderHost final : public RenderHost
{
public:
    ProgramRenderHost(TConfSettings &settings, TfrmEmailStatus &emailStatus);

    void showPreview(
        const quor::report::PreparedReport &prepared, const PreviewJob &job, PreviewActions &actions) override;
    bool printPages(const quor::report::PreparedReport &prepared, const PrintRequest &request) override;
    void mailJob(const std::function<QString()> &render, const MailDefaults &defaults) override;
    void mailFiles(const QStringList &files, const QString &address, const QString &subject) override;

    // The print dialog: Qt's when unset and a person is there; false cancels.
    std::function<bool(QPrinter &)> printDialog;

private:
    TConfSettings &m_settings;
    TfrmEmailStatus &m_emailStatus;
};
