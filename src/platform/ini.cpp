/*
 * IniFile keeps every line of an INI file as a Line, holding its raw text and, for headers and key
 * lines, the parsed section, key and value, so edits touch only their own lines and everything
 * else is written back as it was read. load and parse build the list. findSection and findKey walk
 * it with trimmed, case-insensitive names. The read functions fall back to defaults, and the write
 * functions change or insert lines. toText and save write UTF-8 with CRLF line ends through
 * QSaveFile.
 */
#include <quor/platform/ini.h>

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringConverter>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

// Surrounding spaces and case are ignored, so " Mail " matches "mail".
bool sameName(const QString &a, const QString &b)
{
    return a.trimmed().compare(b.trimmed(), Qt::CaseInsensitive) == 0;
}

// The text is read as UTF-8, but a single invalid sequence makes the whole file be read as Latin-1
// instead, one character per byte.
QString decode(const QByteArray &bytes)
{
    auto toUtf16 = QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = toUtf16(bytes);
    if (toUtf16.hasError())
        return QString::fromLatin1(bytes);
    return text;
}

} // namespace

IniFile::IniFile(const QString &path)
{
    load(path);
}

bool IniFile::load(const QString &path)
{
    // The path is kept and the lines are cleared even when the file cannot be opened, so a later
    // save still writes to this path.
    m_path = path;
    m_lines.clear();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    parse(file.readAll());
    return true;
}

void IniFile::parse(const QByteArray &bytes)
{
    m_lines.clear();
    QString text = decode(bytes);
    // The byte order mark is dropped so a header on the first line still starts with '['.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    const QStringList rows = text.split(u'\n');
    for (qsizetype i = 0; i < rows.size(); ++i) {
        QString row = rows.at(i);
        if (row.endsWith(u'\r'))
            row.chop(1);
        // For "a=1\n" the split gives "a=1" and "", and only that trailing empty row is dropped;
        // blank lines in the middle are kept.
        if (i == rows.size() - 1 && row.isEmpty())
            break; // the final line break does not start another line
        Line line;
        line.text = row;
        const QString trimmed = row.trimmed();
        if (trimmed.startsWith(u'[')) {
            const qsizetype close = trimmed.indexOf(u']');
            line.kind = Line::Section;
            // A header without ']' takes the rest of the line: "[Main" names section "Main".
            line.section = (close > 0 ? trimmed.mid(1, close - 1) : trimmed.mid(1)).trimmed();
        } else if (!trimmed.startsWith(u';')) {
            const qsizetype eq = row.indexOf(u'=');
            // Comment lines, lines without '=' and lines with nothing before '=' are carried only
            // as their text.
            if (eq > 0 && !row.left(eq).trimmed().isEmpty()) {
                line.kind = Line::Key;
                // The key keeps its spacing from the file, since comparisons trim it, but the
                // value is trimmed.
                line.key = row.left(eq);
                line.value = row.mid(eq + 1).trimmed();
            }
        }
        m_lines.append(line);
    }
}

int IniFile::findSection(const QString &section) const
{
    for (qsizetype i = 0; i < m_lines.size(); ++i) {
        if (m_lines.at(i).kind == Line::Section && sameName(m_lines.at(i).section, section))
            return int(i);
    }
    return -1;
}

int IniFile::findKey(const QString &section, const QString &key) const
{
    bool inSection = false;
    for (qsizetype i = 0; i < m_lines.size(); ++i) {
        const Line &line = m_lines.at(i);
        // Every header resets inSection, so a section that appears twice is searched in both
        // places, and the first matching key wins.
        if (line.kind == Line::Section)
            inSection = sameName(line.section, section);
        else if (inSection && line.kind == Line::Key && sameName(line.key, key))
            return int(i);
    }
    return -1;
}

QString IniFile::readString(const QString &section, const QString &key, const QString &defaultValue) const
{
    const int i = findKey(section, key);
    return i < 0 ? defaultValue : m_lines.at(i).value;
}

int IniFile::readInteger(const QString &section, const QString &key, int defaultValue) const
{
    const int i = findKey(section, key);
    if (i < 0)
        return defaultValue;
    bool ok = false;
    // Base 10 only: "0x10", "1.0" or "yes" fail and give the default.
    const int value = m_lines.at(i).value.toInt(&ok, 10);
    return ok ? value : defaultValue;
}

bool IniFile::readBool(const QString &section, const QString &key, bool defaultValue) const
{
    // Any nonzero integer reads as true; text such as "true" is not an integer and yields the
    // default.
    return readInteger(section, key, defaultValue ? 1 : 0) != 0;
}

bool IniFile::hasKey(const QString &section, const QString &key) const
{
    return findKey(section, key) >= 0;
}

QStringList IniFile::sections() const
{
    QStringList names;
    for (const Line &line : m_lines) {
        if (line.kind == Line::Section)
            names.append(line.section);
    }
    return names;
}

QStringList IniFile::keys(const QString &section) const
{
    QStringList names;
    bool inSection = false;
    for (const Line &line : m_lines) {
        if (line.kind == Line::Section)
            inSection = sameName(line.section, section);
        else if (inSection && line.kind == Line::Key)
            names.append(line.key);
    }
    return names;
}

void IniFile::writeString(const QString &section, const QString &key, const QString &value)
{
    // Line breaks in a value would start new lines of the file.
    QString flat = value;
    flat.replace(u'\r', u' ').replace(u'\n', u' ');

    const int existing = findKey(section, key);
    if (existing >= 0) {
        Line &line = m_lines[existing];
        line.value = flat;
        // The text is rebuilt from the stored key, so "Port = 80" written with 8080 becomes "Port
        // =8080".
        line.text = line.key + u'=' + flat;
        return;
    }
    Line line;
    line.kind = Line::Key;
    line.key = key;
    line.value = flat;
    line.text = key + u'=' + flat;

    const int sectionLine = findSection(section);
    // A missing section gets a header and the key at the end of the file.
    if (sectionLine < 0) {
        Line header;
        header.kind = Line::Section;
        header.section = section;
        header.text = u'[' + section + u']';
        m_lines.append(header);
        m_lines.append(line);
        return;
    }
    // After the last key of the section, so comments and blank lines that end it stay behind it.
    qsizetype insertAt = sectionLine + 1;
    for (qsizetype i = sectionLine + 1; i < m_lines.size() && m_lines.at(i).kind != Line::Section; ++i) {
        if (m_lines.at(i).kind == Line::Key)
            insertAt = i + 1;
    }
    m_lines.insert(insertAt, line);
}

void IniFile::writeInteger(const QString &section, const QString &key, int value)
{
    writeString(section, key, QString::number(value));
}

void IniFile::writeBool(const QString &section, const QString &key, bool value)
{
    writeString(section, key, value ? u"1"_s : u"0"_s);
}

QByteArray IniFile::toText() const
{
    QString text;
    for (const Line &line : m_lines) {
        text += line.text;
        text += u"\r\n"_s;
    }
    // The output is always UTF-8, even for a file read as Latin-1, and every line ends with CRLF,
    // the last one included.
    return text.toUtf8();
}

namespace {

// The mode of a file that holds passwords, written to `path`.
QFileDevice::Permissions secretPermissions(const QString &path)
{
    constexpr QFileDevice::Permissions owner = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    constexpr QFileDevice::Permissions group = QFileDevice::ReadGroup | QFileDevice::WriteGroup;
    struct stat folder
    {
    };
    const QByteArray folderPath = QFile::encodeName(QFileInfo(path).absolutePath());
    // In a folder without the setgid bit the file is owner-only; in a setgid folder a new file
    // also gets group read and write.
    if (::stat(folderPath.constData(), &folder) != 0 || !(folder.st_mode & S_ISGID))
        return owner;
    const QFileInfo existing(path);
    if (!existing.exists())
        return owner | group;
    // QFileInfo reports the user's own rights in the User flags; the Owner and Group flags are
    // the file's mode bits.
    return existing.permissions() & (owner | group);
}

} // namespace

bool IniFile::save(const QString &path, bool holdsSecrets, QString *error) const
{
    QSaveFile file(path);
    // The mode is derived from the target as it is before the write replaces it.
    const QFileDevice::Permissions secret = holdsSecrets ? secretPermissions(path) : QFileDevice::Permissions();
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    if (holdsSecrets)
        file.setPermissions(secret);
    file.write(toText());
    // commit replaces the target only when everything was written; on failure the old file stays
    // as it was.
    if (!file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}
