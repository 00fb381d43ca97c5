#pragma once

#include <QString>

#include <memory>

class QProcess;

namespace quor::docmerge {

class OwnedTemporaryDir;

// One headless LibreOffice for the run, reached through its UNO interface by a small bridge
// script (quor-office-bridge.py, run with Debian's /usr/bin/python3, which sees python3-uno).
// The office starts on the first conversion, keeps a profile folder of its own (a temporary
// folder), and ends with the object, or with the program however it ends (the bridge watches its
// caller). Waits let events through.
class OfficeBridge
{
public:
    // `script` is the bridge script; empty for defaultScript().
    explicit OfficeBridge(const QString &script = {});
    ~OfficeBridge();
    OfficeBridge(const OfficeBridge &) = delete;
    OfficeBridge &operator=(const OfficeBridge &) = delete;

    // The bridge script: $QUOR_OFFICE_BRIDGE, else the one beside the program, else the installed one.
    static QString defaultScript();

    // How long the office may take to start, and to make one conversion (milliseconds).
    void setTimeout(int ms) { m_timeoutMs = ms; }

    // Converts `source` into `target`, whose extension (.docx, .doc, .odt, .rtf, .pdf) names the
    // format; `target` is replaced only by a complete file. An office found dead, or that stops on
    // the document, is replaced by a fresh one for a second try, and a document that stops that
    // one too goes to the office's command-line converter. False with the reason when the office
    // cannot be started, refuses the document, stops every way, or passes the time-out (then it is
    // ended, and the next conversion starts a fresh one).
    bool convert(const QString &source, const QString &target, QString *error);

    // A .docx of `source` in `cacheFolder`, converted once per path, size and modification time
    // of `source`; the path of the copy, or empty with `*error` set.
    QString docxCopy(const QString &source, const QString &cacheFolder, QString *error);

    bool isRunning() const;
    // The process group of the office while it runs, else 0.
    qint64 officePid() const { return m_officePid; }
    // Ends the office (the next conversion starts it again).
    void stop();

    // Removes the office profile folders in `folder` that no living bridge owns (their owner was
    // killed), ending any office still running on one. The number removed. Run before each new
    // profile is made.
    static int removeStaleProfiles(const QString &folder);
    // The profile folder of this object's office; empty before the first conversion.
    QString profileFolder() const;

private:
    enum class Attempt { Done, Failed, Stopped };
    Attempt convertThroughBridge(const QString &source, const QString &partial, QString *error);
    bool convertOnce(const QString &source, const QString &partial, QString *error);
    bool takeProfile(QString *error);
    void releaseProfile();
    Attempt start(QString *error);
    // The next line of the bridge, or a null string when none came in `timeoutMs`.
    QString readLine(int timeoutMs);
    void kill();

    QString m_script;
    int m_timeoutMs = 60000;
    std::unique_ptr<QProcess> m_process;
    std::unique_ptr<OwnedTemporaryDir> m_profile;
    qint64 m_officePid = 0;
    QByteArray m_pending;
};

} // namespace quor::docmerge
