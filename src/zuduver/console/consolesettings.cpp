/*
 * Reads, checks and writes the console settings as an INI-style text of sections and key=value
 * lines, and turns the settings into the argument list that starts a session. One ordered table of
 * keys joins both directions: each row names its section and key, a reader that checks a value and
 * stores it in a ConsoleSettings member, and a writer that gives the member back as text. Loading
 * looks each line up in that table without regard to case and fills a copy, so a fault leaves the
 * caller's settings untouched. Saving walks the table in order and writes a section header
 * whenever the section changes.
 */
#include <quor/zuduver/console/consolesettings.h>

#include <QFile>
#include <QSaveFile>

#include <algorithm>
#include <functional>
#include <optional>

namespace {

// Splits a command line into words as a POSIX shell does, without expanding anything: blanks
// separate words; single quotes keep everything up to the next one; double quotes keep everything
// but a backslash before " \ $ or `; a backslash outside quotes keeps the next character.
// Nothing for an unterminated quote or a trailing backslash.
std::optional<QStringList> splitCommandLine(const QString &line)
{
    QStringList words;
    QString word;
    bool inWord = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (c == QLatin1Char(' ') || c == QLatin1Char('\t')) {
            if (inWord)
                words.append(word);
            word.clear();
            inWord = false;
            continue;
        }
        // Set before the quote cases, so an empty quoted word still counts: `a ''` gives "a" and
        // "".
        inWord = true;
        if (c == QLatin1Char('\'')) {
            const qsizetype end = line.indexOf(QLatin1Char('\''), i + 1);
            if (end < 0)
                return std::nullopt;
            word += line.mid(i + 1, end - i - 1);
            i = end;
        } else if (c == QLatin1Char('"')) {
            for (++i;; ++i) {
                if (i >= line.size())
                    return std::nullopt;
                const QChar d = line.at(i);
                if (d == QLatin1Char('"'))
                    break;
                // Inside double quotes a backslash escapes only these four characters and stays
                // before any other, so "a\b" gives a\b while "a\"b" gives a"b.
                if (d == QLatin1Char('\\') && i + 1 < line.size() && QStringView(u"\"\\$`").contains(line.at(i + 1)))
                    word += line.at(++i);
                else
                    word += d;
            }
        } else if (c == QLatin1Char('\\')) {
            if (++i >= line.size())
                return std::nullopt;
            word += line.at(i);
        } else {
            word += c;
        }
    }
    // A word still open at the end of the line is added here, as no blank follows it.
    if (inWord)
        words.append(word);
    return words;
}

QString colorName(const QColor &color)
{
    return color.name(QColor::HexRgb);
}

bool parseColor(const QString &text, QColor *color)
{
    // Only the six-digit form passes: "#1e90ff" is read, while "#fff", "#ff1e90ff" and colour
    // names are refused before Qt parses them.
    if (!text.startsWith(QLatin1Char('#')) || text.size() != 7)
        return false;
    const QColor parsed = QColor::fromString(text);
    if (!parsed.isValid())
        return false;
    *color = parsed;
    return true;
}

bool parseInteger(const QString &text, int low, int high, int *value)
{
    bool ok = false;
    const int parsed = text.toInt(&ok);
    // A number outside [low, high] is refused like text that is no number, and *value is written
    // only on success, so a refused value leaves the member as it was.
    if (!ok || parsed < low || parsed > high)
        return false;
    *value = parsed;
    return true;
}

bool parseChoice(const QString &text, const QStringList &choices, QString *value)
{
    for (const QString &choice : choices) {
        // The stored value is the list's spelling, not the file's: "SSH" matches "ssh" and "ssh"
        // is kept, so the exact comparisons in commandLine still hold.
        if (text.compare(choice, Qt::CaseInsensitive) == 0) {
            *value = choice;
            return true;
        }
    }
    return false;
}

// A key's reader: false with the reason when the value is not valid.
using Reader = std::function<bool(const QString &value, ConsoleSettings &s, QString *reason)>;
// One row of the settings table: read checks and stores a value, and write gives text that read
// accepts again.
struct Key
{
    QString section;
    QString name;
    Reader read;
    std::function<QString(const ConsoleSettings &)> write;
};

// Each reader factory binds a pointer to member, so one lambda serves every key of that type; the
// reason completes the load error "<Key> must be <reason>".
Reader integer(int ConsoleSettings::*member, int low, int high)
{
    return [=](const QString &value, ConsoleSettings &s, QString *reason) {
        if (parseInteger(value, low, high, &(s.*member)))
            return true;
        *reason = QStringLiteral("a whole number from %1 to %2").arg(low).arg(high);
        return false;
    };
}

Reader choice(QString ConsoleSettings::*member, const QStringList &choices)
{
    return [=](const QString &value, ConsoleSettings &s, QString *reason) {
        if (parseChoice(value, choices, &(s.*member)))
            return true;
        *reason = QStringLiteral("one of ") + choices.join(QStringLiteral(", "));
        return false;
    };
}

// With mayBeEmpty false an empty value is refused, as for the terminal type and the font; any
// other text is taken as it is.
Reader text(QString ConsoleSettings::*member, bool mayBeEmpty)
{
    return [=](const QString &value, ConsoleSettings &s, QString *reason) {
        if (value.isEmpty() && !mayBeEmpty) {
            *reason = QStringLiteral("a value");
            return false;
        }
        s.*member = value;
        return true;
    };
}

Reader color(QColor ConsoleSettings::*member)
{
    return [=](const QString &value, ConsoleSettings &s, QString *reason) {
        if (parseColor(value, &(s.*member)))
            return true;
        *reason = QStringLiteral("a colour written #rrggbb");
        return false;
    };
}

// Built on the first call and shared by loading and saving; keys of one section must stay next to
// each other, since saving starts a new header each time the section changes.
const QList<Key> &keys()
{
    using S = ConsoleSettings;
    auto number = [](int S::*m) { return [m](const S &s) { return QString::number(s.*m); }; };
    auto string = [](QString S::*m) { return [m](const S &s) { return s.*m; }; };
    auto colour = [](QColor S::*m) { return [m](const S &s) { return colorName(s.*m); }; };
    const QString session = QStringLiteral("Session");
    const QString terminal = QStringLiteral("Terminal");
    const QString character = QStringLiteral("Character");
    const QString colors = QStringLiteral("Colors");
    const QString preferences = QStringLiteral("Preferences");
    const QString keyboard = QStringLiteral("Keyboard");
    static const QList<Key> list = {
        {session, QStringLiteral("Protocol"),
            choice(&S::Protocol, {QStringLiteral("ssh"), QStringLiteral("telnet"), QStringLiteral("command")}),
            string(&S::Protocol)},
        {session, QStringLiteral("Host"), text(&S::Host, true), string(&S::Host)},
        {session, QStringLiteral("Port"), integer(&S::Port, 0, 65535), number(&S::Port)},
        {session, QStringLiteral("User"), text(&S::User, true), string(&S::User)},
        {session, QStringLiteral("Command"),
            [](const QString &value, S &s, QString *reason) {
                // The command is only checked here and stored as written; commandLine splits it
                // again when the session starts.
                if (!splitCommandLine(value)) {
                    *reason = QStringLiteral("a command line whose quotes are closed");
                    return false;
                }
                s.Command = value;
                return true;
            },
            string(&S::Command)},
        {terminal, QStringLiteral("Type"), text(&S::TerminalType, false), string(&S::TerminalType)},
        {terminal, QStringLiteral("Columns"), integer(&S::Columns, 20, 500), number(&S::Columns)},
        {terminal, QStringLiteral("Rows"), integer(&S::Rows, 5, 300), number(&S::Rows)},
        {character, QStringLiteral("Encoding"),
            choice(&S::Encoding, {QStringLiteral("UTF-8"), QStringLiteral("ISO-8859-1")}), string(&S::Encoding)},
        {character, QStringLiteral("Font"), text(&S::FontFamily, false), string(&S::FontFamily)},
        {character, QStringLiteral("FontSize"), integer(&S::FontSize, 4, 72), number(&S::FontSize)},
        {colors, QStringLiteral("Foreground"), color(&S::Foreground), colour(&S::Foreground)},
        {colors, QStringLiteral("Background"), color(&S::Background), colour(&S::Background)},
        {colors, QStringLiteral("Cursor"), color(&S::Cursor), colour(&S::Cursor)},
        {colors, QStringLiteral("Palette"),
            [](const QString &value, S &s, QString *reason) {
                QList<QColor> palette;
                const QStringList parts = value.split(QLatin1Char(','), Qt::SkipEmptyParts);
                for (const QString &part : parts) {
                    QColor c;
                    if (!parseColor(part.trimmed(), &c))
                        break;
                    palette.append(c);
                }
                // An empty value empties the palette; anything else needs exactly sixteen valid
                // parts. With seventeen parts whose first sixteen parse, palette.size() is 16 but
                // parts.size() is 17, so the value is refused.
                if (!value.trimmed().isEmpty() && (palette.size() != 16 || parts.size() != 16)) {
                    *reason = QStringLiteral("sixteen colours written #rrggbb, separated by commas");
                    return false;
                }
                // Assigned only after the whole list passed, so a refused value leaves the palette
                // as it was.
                s.Palette = palette;
                return true;
            },
            [](const S &s) {
                QStringList names;
                for (const QColor &c : s.Palette)
                    names.append(colorName(c));
                // An empty palette gives an empty value, which the reader above takes back as
                // empty.
                return names.join(QLatin1Char(','));
            }},
        {preferences, QStringLiteral("ScrollBack"), integer(&S::ScrollBack, 0, 100000), number(&S::ScrollBack)},
        {preferences, QStringLiteral("Bell"),
            choice(&S::Bell, {QStringLiteral("none"), QStringLiteral("visual"), QStringLiteral("audible")}),
            string(&S::Bell)},
        {keyboard, QStringLiteral("Backspace"), choice(&S::Backspace, {QStringLiteral("DEL"), QStringLiteral("BS")}),
            string(&S::Backspace)},
        {keyboard, QStringLiteral("Enter"), choice(&S::Enter, {QStringLiteral("CR"), QStringLiteral("CRLF")}),
            string(&S::Enter)},
    };
    return list;
}

} // namespace

QStringList ConsoleSettings::commandLine() const
{
    if (Protocol == QLatin1String("ssh")) {
        QStringList args {QStringLiteral("ssh")};
        if (Port > 0)
            args << QStringLiteral("-p") << QString::number(Port);
        // ssh takes the user as user@host: User "admin", Host "h" and Port 2222 give ssh -p 2222
        // admin@h; Port 0 adds no -p.
        args << (User.isEmpty() ? Host : User + QLatin1Char('@') + Host);
        return args;
    }
    if (Protocol == QLatin1String("telnet")) {
        QStringList args {QStringLiteral("telnet")};
        if (!User.isEmpty())
            args << QStringLiteral("-l") << User;
        // telnet takes the port as a plain argument after the host: telnet -l admin h 23.
        args << Host;
        if (Port > 0)
            args << QString::number(Port);
        return args;
    }
    // Any protocol other than ssh and telnet runs Command; a command line that does not split
    // gives an empty list.
    return splitCommandLine(Command).value_or(QStringList());
}

bool loadConsoleSettings(const QString &path, ConsoleSettings *settings, QString *error)
{
    QString unused; // the caller may not want the reason
    if (!error)
        error = &unused;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return false;
    }
    // Every key is read into this copy, and the caller's settings change only after the last line;
    // keys the file leaves out keep the values passed in.
    ConsoleSettings read = *settings;
    QString section;
    int number = 0;
    while (!file.atEnd()) {
        ++number;
        QByteArray raw = file.readLine();
        // Both end characters go, so CRLF lines read like LF lines.
        while (raw.endsWith('\n') || raw.endsWith('\r'))
            raw.chop(1);
        // A NUL byte marks a file that is not text; it is refused with its line number before the
        // bytes are decoded.
        if (raw.contains('\0')) {
            *error = QStringLiteral("line %1: not text").arg(number);
            return false;
        }
        const QString line = QString::fromUtf8(raw).trimmed();
        // Comments take a whole line; "Host=h ; x" stores "h ; x".
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            if (!line.endsWith(QLatin1Char(']'))) {
                *error = QStringLiteral("line %1: a section name without its closing \"]\"").arg(number);
                return false;
            }
            // The section keeps the file's spelling and is matched against the table's sections
            // without regard to case, here and for each later key.
            section = line.mid(1, line.size() - 2).trimmed();
            const bool known = std::any_of(keys().begin(), keys().end(),
                [&](const Key &k) { return k.section.compare(section, Qt::CaseInsensitive) == 0; });
            if (!known) {
                *error = QStringLiteral("line %1: unknown section \"%2\"").arg(number).arg(section);
                return false;
            }
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        // An "=" at position 0, as in "=value", leaves no key name and is refused like a line with
        // no "=".
        if (equals <= 0) {
            *error = QStringLiteral("line %1: neither a section nor a key=value line").arg(number);
            return false;
        }
        if (section.isEmpty()) {
            *error = QStringLiteral("line %1: a key before the first section").arg(number);
            return false;
        }
        const QString name = line.left(equals).trimmed();
        // Only the first "=" splits, so "Command=env A=1 sh" gives the value "env A=1 sh".
        const QString value = line.mid(equals + 1).trimmed();
        const auto key = std::find_if(keys().begin(), keys().end(), [&](const Key &k) {
            return k.section.compare(section, Qt::CaseInsensitive) == 0
                && k.name.compare(name, Qt::CaseInsensitive) == 0;
        });
        if (key == keys().end()) {
            *error = QStringLiteral("line %1: unknown key \"%2\" in section [%3]").arg(number).arg(name, section);
            return false;
        }
        QString reason;
        if (!key->read(value, read, &reason)) {
            *error = QStringLiteral("line %1: %2 must be %3").arg(number).arg(key->name, reason);
            return false;
        }
    }
    *settings = read;
    return true;
}

bool saveConsoleSettings(const QString &path, const ConsoleSettings &settings, QString *error)
{
    QString unused; // the caller may not want the reason
    if (!error)
        error = &unused;
    // QSaveFile writes to a temporary file, and commit replaces the target only when every write
    // succeeded, so a failed save leaves the old file as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = file.errorString();
        return false;
    }
    QByteArray text;
    QString section;
    for (const Key &key : keys()) {
        // Rows come grouped by section, so comparing with the previous row's section writes each
        // header once; a blank line goes before every header after the first.
        if (key.section != section) {
            if (!section.isEmpty())
                text += '\n';
            section = key.section;
            text += '[' + section.toUtf8() + "]\n";
        }
        text += key.name.toUtf8() + '=' + key.write(settings).toUtf8() + '\n';
    }
    // The result of write is not checked here; commit reports a write that failed.
    file.write(text);
    if (!file.commit()) {
        *error = file.errorString();
        return false;
    }
    return true;
}
