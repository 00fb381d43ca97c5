#pragma once

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>

namespace quor::report {

// Finds the pictures that picture objects show: a file named by the object's link (written out,
// or the value of an expression such as a variable), a field's value holding picture bytes or a
// file name, falling back on the picture embedded in the template. Each file is read once per
// name and kept for the rest of the run.
//
// A template is data from outside: its pictures are read only from the folders it is given
// (the template's own, and those its caller allows, such as the shared images folder). A path
// that leads anywhere else, also through a link, is not read and the warning names it.
class PictureResolver final
{
public:
    using Warn = std::function<void(const QString &text)>;

    // `folders` are where pictures may be read, the template's own folder first; with none,
    // no file is read. Files that are not found or not allowed go to `warn`.
    PictureResolver(const QStringList &folders, Warn warn);

    // The picture in the file `name`: an absolute path inside one of the folders as it is,
    // otherwise the file of that name (Windows folders dropped, case ignored) in the first folder
    // that has one; an RTF document gives its first embedded PNG or JPEG picture. Null, with a
    // warning, when none is found or the path leads outside the folders.
    QImage file(const QString &name);
    // The picture a field's value holds: image bytes (BMP, PNG, JPEG ...), a QImage, or the name
    // of a file found as by file(). `fallback` when the value is empty or its bytes are no picture.
    QImage fromValue(const QVariant &value, const QImage &fallback);

private:
    // The real path of `path` when it lies inside one of the folders; empty otherwise.
    QString confined(const QString &path) const;

    QStringList m_folders; // as given, for look-ups by name
    QStringList m_realFolders; // with links resolved, for the confinement
    Warn m_warn;
    QHash<QString, QImage> m_cache; // by trimmed name as written
};

// The bytes of the first PNG or JPEG picture (\pict with \pngblip or \jpegblip, hex coded) of an
// RTF document; empty when there is none.
QByteArray rtfFirstPicture(const QByteArray &rtf);

} // namespace quor::report
