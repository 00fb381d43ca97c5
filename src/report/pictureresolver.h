#pragma once

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QString>
#include <QVariant>

#include <functional>

namespace quor::report {

// Finds the pictures that picture objects show: a file named by the object's link (written out,
// or the value of an expression such as a variable), a field's value holding picture bytes or a
// file name, falling back on the picture embedded in the template. Each file is read once per
// name and kept for the rest of the run.
class PictureResolver final
{
public:
    using Warn = std::function<void(const QString &text)>;

    // `folder` is where bare names and Windows paths are looked for (the template's folder);
    // when it is empty only absolute paths are read. Files that are not found go to `warn`.
    PictureResolver(const QString &folder, Warn warn);

    // The picture in the file `name`: an absolute path as it is, otherwise the file of that name
    // (Windows folders dropped, case ignored) in the folder; an RTF document at an absolute path
    // gives its first embedded PNG or JPEG picture. Null, with a warning, when none is found.
    QImage file(const QString &name);
    // The picture a field's value holds: image bytes (BMP, PNG, JPEG ...), a QImage, or the name
    // of a file found as by file(). `fallback` when the value is empty or its bytes are no picture.
    QImage fromValue(const QVariant &value, const QImage &fallback);

private:
    QString m_folder;
    Warn m_warn;
    QHash<QString, QImage> m_cache; // by trimmed name as written
};

// The bytes of the first PNG or JPEG picture (\pict with \pngblip or \jpegblip, hex coded) of an
// RTF document; empty when there is none.
QByteArray rtfFirstPicture(const QByteArray &rtf);

} // namespace quor::report
