#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// An INI file read and written by the rules of Windows profile files: section and key names
// match without regard to case (and to blanks around them), a missing file, section or key gives
// the caller's default, values are stored verbatim, and a write keeps every other line of the
// file as it was. Files that are not valid UTF-8 are read as Latin-1.
class IniFile
{
public:
    IniFile() = default;
    explicit IniFile(const QString &path);

    // Reads `path`; a missing or unreadable file leaves the object empty and returns false.
    bool load(const QString &path);
    // Reads INI text held in memory.
    void parse(const QByteArray &text);

    QString path() const { return m_path; }

    QString readString(const QString &section, const QString &key, const QString &defaultValue = {}) const;
    // A value that is missing or not a decimal integer gives the default.
    int readInteger(const QString &section, const QString &key, int defaultValue) const;
    // Booleans are integers; any non-zero value is true.
    bool readBool(const QString &section, const QString &key, bool defaultValue) const;
    bool hasKey(const QString &section, const QString &key) const;
    QStringList sections() const;
    QStringList keys(const QString &section) const;

    void writeString(const QString &section, const QString &key, const QString &value);
    void writeInteger(const QString &section, const QString &key, int value);
    void writeBool(const QString &section, const QString &key, bool value);

    // Writes the file through a temporary file and a rename. A file that `holdsSecrets` (passwords)
    // is never readable by other accounts: it gets mode 0600, or in a folder whose files take the
    // folder's group (set-group-ID, as the shared installation's data folder) the owner's and the
    // group's permissions it had (0660 when new), so the group that shares it keeps its access.
    bool save(const QString &path, bool holdsSecrets = false, QString *error = nullptr) const;
    bool save(bool holdsSecrets = false, QString *error = nullptr) const { return save(m_path, holdsSecrets, error); }
    QByteArray toText() const;

private:
    struct Line
    {
        QString text; // the line as read (without its line break)
        QString section; // for section lines: the name; empty otherwise
        QString key; // for key lines: the name as written
        QString value;
        enum Kind { Other, Section, Key } kind = Other;
    };
    int findSection(const QString &section) const;
    int findKey(const QString &section, const QString &key) const;

    QString m_path;
    QList<Line> m_lines;
};
