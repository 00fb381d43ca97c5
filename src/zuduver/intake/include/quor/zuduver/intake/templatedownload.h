#pragma once

#include <QString>

#include <functional>

class TConfSettings;

// Fetches one report template from the vendor's download site into the templates folder, by the
// route the settings choose: HTTP (the HTTP server path + "/" + file name) or FTP (the file of
// that name in the remote forms folder, binary, active mode). The alert window drives it in
// dialog mode; the job loader calls it directly in silent mode.
class TemplateDownload
{
public:
    explicit TemplateDownload(const TConfSettings &settings);

    QString templateFileName; // form name in upper case + "." + format in lower case
    bool silent = false; // no status texts while true
    bool success = false; // the template file is stored
    // An HTTP request that could not be made at all, in the words to show; the caller shows it,
    // and the download has then simply failed.
    QString requestError;

    // Where status texts go ("Connecting...", "Wait. Downloading ..."); not called when silent.
    std::function<void(const QString &)> statusText;

    // Runs the download and leaves the outcome in `success`. An FTP failure (unreachable host,
    // refused login, missing folder or file) is an error the caller must report: its text is
    // returned in `raisedError`. A failed HTTP transfer only clears `success`, and sets
    // `requestError` when the request could not be made.
    void Descarga(QString *raisedError = nullptr);

    // "INVOICE.fr3" for the form "invoice" in the format "FR3".
    static QString fileNameFor(const QString &formName, const QString &format);

private:
    void status(const QString &text);
    const TConfSettings &m_settings;
};
