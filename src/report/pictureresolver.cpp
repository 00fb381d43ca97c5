/*
 * Turns a template's picture references into images, reading files only from inside the allowed
 * folders. Each folder is kept as given for name look-ups and canonicalized for confined(). file()
 * resolves a name to one path, loads it or the first PNG or JPEG inside an RTF document, then
 * warns and caches even null results. fromValue() hands names on to file().
 */
#include "pictureresolver.h"

#include <quor/platform/filenames.h>

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cctype>

using namespace Qt::StringLiterals;

namespace quor::report {

PictureResolver::PictureResolver(const QStringList &folders, Warn warn)
    : m_warn(std::move(warn))
{
    for (const QString &f : folders) {
        if (f.isEmpty())
            continue;
        m_folders.append(f);
        // A folder that does not exist has no canonical path: it stays in m_folders but adds
        // nothing to m_realFolders, so confined() admits no file through it.
        const QString real = QFileInfo(f).canonicalFilePath();
        if (!real.isEmpty())
            m_realFolders.append(real);
    }
}

QString PictureResolver::confined(const QString &path) const
{
    const QString real = QFileInfo(path).canonicalFilePath();
    if (real.isEmpty())
        return {};
    for (const QString &folder : m_realFolders) {
        // The '/' right after the prefix keeps folder /img from admitting /images/a.png, and the
        // length test rejects the folder itself.
        if (real.startsWith(folder) && real.size() > folder.size() && real[folder.size()] == u'/')
            return real;
    }
    return {};
}

QImage PictureResolver::file(const QString &name)
{
    const QString path = name.trimmed();
    if (path.isEmpty())
        return {};
    // Null images are cached too, so a missing file warns once per name.
    auto it = m_cache.constFind(path);
    if (it != m_cache.cend())
        return *it;
    QString p = path;
    p.replace(u'\\', u'/');
    QString found;
    bool refused = false;
    // An absolute path that does not exist falls through to the search by base name.
    if (QFileInfo(p).isAbsolute() && QFileInfo::exists(p)) {
        found = confined(p);
        refused = found.isEmpty();
    } else {
        // A Windows path or a bare name: look in the folders by its name alone.
        const QString base = p.mid(p.lastIndexOf(u'/') + 1);
        for (const QString &folder : std::as_const(m_folders)) {
            const QString candidate = sys::findFileNoCase(folder, base);
            if (candidate.isEmpty())
                continue;
            found = confined(candidate);
            refused = found.isEmpty();
            // The first folder holding the name decides; a match there that resolves outside the
            // folders is refused, not passed over for a later folder.
            break;
        }
    }
    QImage img;
    if (!found.isEmpty() && !img.load(found)) {
        // A logo kept as an RTF document: its first embedded PNG or JPEG picture.
        QFile file(found);
        // peek() leaves the position at 0, so read() takes the document from its start, at most 64
        // MiB.
        if (file.open(QIODevice::ReadOnly) && file.peek(5) == "{\\rtf")
            img.loadFromData(rtfFirstPicture(file.read(64 << 20)));
    }
    if (img.isNull() && m_warn) {
        // A file that was found and allowed but loads as no picture gets the not-found text, since
        // refused is false.
        m_warn(refused ? u"picture file outside the template's folders, not read: %1"_s.arg(path)
                       : u"picture file not found: %1"_s.arg(path));
    }
    m_cache.insert(path, img);
    return img;
}

QImage PictureResolver::fromValue(const QVariant &value, const QImage &fallback)
{
    if (value.typeId() == QMetaType::QByteArray) {
        QImage fromData;
        return fromData.loadFromData(value.toByteArray()) ? fromData : fallback;
    }
    if (value.typeId() == QMetaType::QImage)
        return value.value<QImage>();
    const QString name = value.toString();
    return name.isEmpty() ? fallback : file(name);
}

QByteArray rtfFirstPicture(const QByteArray &rtf)
{
    qsizetype at = 0;
    while ((at = rtf.indexOf("\\pict", at)) >= 0) {
        at += 5;
        // The picture's control words, then its data as hex digits up to the group's end; nested
        // groups (such as \*\blipuid) are skipped.
        bool supported = false;
        int depth = 0;
        qsizetype i = at;
        while (i < rtf.size()) {
            const char c = rtf.at(i);
            if (c == '{') {
                ++depth;
                ++i;
            } else if (c == '}') {
                if (depth == 0)
                    break;
                --depth;
                ++i;
            } else if (c == '\\') {
                qsizetype e = i + 1;
                // Letters, digits and '-' make one control word with its parameter, so \picw120
                // yields the word picw120; only an exact pngblip or jpegblip counts.
                while (e < rtf.size() && (std::isalnum(static_cast<unsigned char>(rtf.at(e))) || rtf.at(e) == '-'))
                    ++e;
                const QByteArray word = rtf.mid(i + 1, e - i - 1);
                if (word == "pngblip" || word == "jpegblip")
                    supported = true;
                // A delimiting space is consumed; a control symbol such as \* has no word, so the
                // backslash and its one character are skipped.
                i = (e < rtf.size() && rtf.at(e) == ' ') ? e + 1 : std::max(e, i + 2);
            } else if (depth == 0 && std::isxdigit(static_cast<unsigned char>(c))) {
                break;
            } else {
                ++i;
            }
        }
        if (!supported)
            continue;
        QByteArray hex;
        for (; i < rtf.size() && rtf.at(i) != '}'; ++i) {
            if (std::isxdigit(static_cast<unsigned char>(rtf.at(i))))
                hex.append(rtf.at(i));
        }
        return QByteArray::fromHex(hex);
    }
    return {};
}

} // namespace quor::report
