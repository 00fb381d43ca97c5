/*
 * Handles the files the editor shares with the host: where they lie, how their bytes become lines
 * and back, and the bytes of the marker. decodeHostText and encodeLines form a round trip. The
 * Encoding found on reading is meant to be passed back to writeLines, which encodes with
 * encodeLines and writes through QSaveFile. readHostText only adds the file reading in front of
 * decodeHostText.
 */
#include <quor/editor/editorfiles.h>

#include <quor/shared/useful.h>
#include <quor/shared/workingfolder.h>

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>

using namespace Qt::StringLiterals;

namespace editor {

Folders folders(const QString &programFolder)
{
    Folders result;
    result.programFolder = Useful::withSeparator(programFolder);
    // The working folder depends on the program folder and the current user's name, and the file
    // folder always lies below it.
    result.workingFolder = Useful::userWorkFolder(result.programFolder, Useful::CurrentUserName()).folder;
    result.fileFolder = result.workingFolder + u"txt/"_s;
    return result;
}

HostText decodeHostText(const QByteArray &bytes)
{
    HostText result;
    // One decode call covers all the bytes. Any invalid UTF-8 sends the whole text to Latin-1,
    // where every byte maps to a character.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (utf8.hasError()) {
        text = QString::fromLatin1(bytes);
        result.encoding = Encoding::Latin1;
    } else if (text.startsWith(QChar(0xFEFF))) {
        text.remove(0, 1);
    }
    qsizetype start = 0;
    const qsizetype size = text.size();
    // Example: "a\r\nb\rc\n\n" gives "a", "b", "c", "". The CR LF pair is skipped as one break,
    // and only text after the last break forms a final line.
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = text.at(i);
        if (c != u'\r' && c != u'\n')
            continue;
        result.lines.append(text.mid(start, i - start));
        if (c == u'\r' && i + 1 < size && text.at(i + 1) == u'\n')
            ++i;
        start = i + 1;
    }
    if (start < size)
        result.lines.append(text.mid(start));
    return result;
}

bool readHostText(const QString &path, HostText *text, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    const QByteArray bytes = file.readAll();
    // An empty or short result cannot tell a failed read from a small file, so the device error is
    // checked instead.
    if (file.error() != QFileDevice::NoError) {
        if (error)
            *error = file.errorString();
        return false;
    }
    *text = decodeHostText(bytes);
    return true;
}

QByteArray encodeLines(const QStringList &lines, Encoding encoding)
{
    QString text;
    qsizetype length = 0;
    for (const QString &line : lines)
        length += line.size() + 2;
    text.reserve(length);
    bool latin1 = encoding == Encoding::Latin1;
    for (const QString &line : lines) {
        text += line;
        text += u"\r\n"_s;
    }
    if (latin1) {
        // For example, a line holding "€" (U+20AC) makes the whole file UTF-8.
        for (const QChar c : std::as_const(text)) {
            if (c.unicode() > 0xFF) {
                // Latin-1 cannot hold what was typed: UTF-8 keeps every character.
                latin1 = false;
                break;
            }
        }
    }
    return latin1 ? text.toLatin1() : text.toUtf8();
}

bool writeLines(const QString &path, const QStringList &lines, Encoding encoding, QString *error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    const QByteArray bytes = encodeLines(lines, encoding);
    // A short write skips commit(), and a QSaveFile that is never committed leaves the target file
    // as it was.
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

QByteArray runningMarker()
{
    // The explicit length of 17 leaves out the literal's terminator, so exactly one zero byte
    // makes up the 18.
    return QByteArray("Editor is running", 17) + '\0';
}

} // namespace editor
