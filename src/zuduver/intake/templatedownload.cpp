/*
 * Fetches one template file into the local templates folder, over HTTP or over FTP as the settings
 * choose. Set templateFileName, then call Descarga; afterwards success says whether the file
 * arrived. An HTTP failure reason lands in requestError, and the reasons from the name check and
 * the FTP steps go to the optional raisedError. Progress text goes through status().
 */
#include <quor/zuduver/intake/templatedownload.h>

#include <quor/platform/ftpclient.h>
#include <quor/platform/system.h>
#include <quor/shared/useful.h>
#include <quor/zuduver/settings/settings.h>

#include <QDir>

using namespace Qt::StringLiterals;

TemplateDownload::TemplateDownload(const TConfSettings &settings)
    : m_settings(settings)
{ }

// The name is upper-cased and the extension lower-cased, so ("inv", "FR3") gives "INV.fr3".
QString TemplateDownload::fileNameFor(const QString &formName, const QString &format)
{
    return formName.toUpper() + u'.' + format.toLower();
}

// Messages are dropped when silent is set or when no statusText callback is installed.
void TemplateDownload::status(const QString &text)
{
    if (!silent && statusText)
        statusText(text);
}

void TemplateDownload::Descarga(QString *raisedError)
{
    // Both results are reset first so a failed call never reports the outcome of an earlier one.
    success = false;
    requestError.clear();
    // The name is appended to the templates folder and to the server path below, so only a plain
    // file name is accepted.
    if (!sys::isPlainFileName(templateFileName)) {
        if (raisedError)
            *raisedError = u"The template file name \"%1\" is not a plain file name"_s.arg(templateFileName);
        return;
    }
    // The templates folder is not made by the installation of every user.
    QDir().mkpath(m_settings.TemplatesFolder);
    const QString localPath = m_settings.TemplatesFolder + u'/' + templateFileName;
    // UpdateVia 0 selects HTTP and any other value FTP; the HTTP failure reason goes to
    // requestError rather than raisedError.
    if (m_settings.UpdateVia == 0) {
        status(u"Wait. Downloading form "_s + templateFileName + u"..."_s);
        success = Useful::DownloadURL(m_settings.httpServerPath + u'/' + templateFileName, localPath, &requestError);
        return;
    }

    net::FtpClient ftp;
    ftp.setHost(m_settings.ftpserver);
    ftp.setUsername(m_settings.ftpuser);
    ftp.setPassword(m_settings.ftppass);
    ftp.setPassive(false);
    status(u"Connecting..."_s);
    if (!ftp.connect()) {
        if (raisedError)
            *raisedError = ftp.errorString();
        return;
    }
    ftp.setBinary(true);
    // An empty RemotePathForms leaves the server's starting directory in place.
    if (!Useful::Empty(m_settings.RemotePathForms) && !ftp.changeDir(m_settings.RemotePathForms)) {
        if (raisedError)
            *raisedError = ftp.errorString();
        return;
    }
    status(u"Wait. Downloading "_s + templateFileName + u"..."_s);
    // After a failed transfer the connection is still closed before returning, and success stays
    // false.
    if (!ftp.get(templateFileName, localPath, true)) {
        if (raisedError)
            *raisedError = ftp.errorString();
        ftp.disconnect();
        return;
    }
    ftp.disconnect();
    success = true;
}
