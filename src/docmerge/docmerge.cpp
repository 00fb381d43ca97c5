/*
 * Fills tags in a Word package held in memory by streaming every zip entry of the template into a
 * new archive. mergedParts first reads the package relationships to find the main document part
 * and the header, footer and note parts that hang from it. mergeDocx then walks the entries in
 * archive order. It inflates those parts under the size caps and runs each through mergePart,
 * while every other entry is copied still compressed. MergeData holds the values and datasets,
 * with names normalised both when stored and when looked up, and mergeDocxFile wraps the merge
 * with a size-checked read and an all-or-nothing write.
 */
#include <quor/docmerge/docmerge.h>

#include "wordxml.h"
#include "zipbuffer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QXmlStreamReader>

#include <algorithm>

#include <minizip/unzip.h>
#include <minizip/zip.h>

using namespace Qt::StringLiterals;

namespace quor::docmerge {

void MergeData::setValue(const QString &name, const QString &value)
{
    // Keys are stored trimmed and upper-cased, so " name " and "NAME" land on the same entry;
    // setting a name again replaces its value.
    m_values.insert(name.trimmed().toUpper(), value);
}

std::optional<QString> MergeData::value(const QString &name) const
{
    // The lookup must normalise the name exactly as setValue does, or stored values would not be
    // found.
    const auto it = m_values.constFind(name.trimmed().toUpper());
    if (it == m_values.cend())
        return std::nullopt;
    return *it;
}

void MergeData::addDataSet(const DataSet &dataSet)
{
    m_dataSets.append(dataSet);
}

// A linear search on trimmed names, ignoring case; with duplicate names the first dataset added
// wins. The pointer points into m_dataSets and is only usable until another dataset is appended,
// since the list may reallocate.
const DataSet *MergeData::dataSet(const QString &name) const
{
    const QString wanted = name.trimmed();
    for (const DataSet &ds : m_dataSets)
        if (ds.name.trimmed().compare(wanted, Qt::CaseInsensitive) == 0)
            return &ds;
    return nullptr;
}

namespace {

// Returns false so callers can report and return in one statement; with a null error pointer the
// text is dropped.
bool fail(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

// The parts that hold text a template author writes tags into, by their usual names: for a
// package whose relationships cannot be read.
bool isUsualMergedPart(const QString &name)
{
    // Built once and shared; it matches word/header2.xml or word/footnotes.xml, but not
    // word/headerA.xml or parts in other folders.
    static const QRegularExpression parts(u"^word/(document|header\\d*|footer\\d*|footnotes|endnotes)\\.xml$"_s);
    return parts.match(name).hasMatch();
}

struct Unzip
{
    unzFile file = nullptr;
    ~Unzip()
    {
        if (file)
            unzClose(file);
    }
};

// Closes the writer on every early return; the success path closes it itself so that it can check
// the result.
struct Zip
{
    zipFile file = nullptr;
    ~Zip()
    {
        if (file)
            zipClose(file, nullptr);
    }
};

// Inflates the current entry, refusing it when it grows past `cap` bytes whatever its header says.
bool inflateEntry(unzFile in, qint64 cap, QByteArray *out)
{
    // Opens whichever entry the reader currently points at, so unzLocateFile or the directory walk
    // must select it first.
    if (unzOpenCurrentFile(in) != UNZ_OK)
        return false;
    out->clear();
    char buffer[65536];
    int n = 0;
    // unzReadCurrentFile returns 0 at the end of the entry and a negative code on an inflate
    // error; both end the loop, and the final n == 0 tells them apart.
    while ((n = unzReadCurrentFile(in, buffer, sizeof buffer)) > 0) {
        // The check uses bytes actually inflated, before appending: with cap 100 and 90 bytes
        // held, a 20-byte read refuses the entry.
        if (out->size() + n > cap) {
            unzCloseCurrentFile(in);
            return false;
        }
        out->append(buffer, n);
    }
    // A CRC mismatch shows up here, at the close.
    return unzCloseCurrentFile(in) == UNZ_OK && n == 0;
}

// The bytes of the entry `name`, or nothing when the archive has none (or it is too large).
QByteArray entry(unzFile in, const QString &name, qint64 cap)
{
    QByteArray bytes;
    // Matched case-sensitively. A missing part and an oversized part both give an empty array,
    // which relationshipTargets reads as no relationships.
    if (unzLocateFile(in, name.toUtf8().constData(), 1) != UNZ_OK || !inflateEntry(in, cap, &bytes))
        return {};
    return bytes;
}

// The internal targets of the relationships in `rels` whose type ends with one of `types`, as part
// names resolved against the folder of the part they belong to. Targets that leave the package
// are dropped.
QStringList relationshipTargets(const QByteArray &rels, const QString &baseFolder, const QStringList &types)
{
    QStringList targets;
    QXmlStreamReader xml(rels);
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement() || xml.name() != "Relationship"_L1)
            continue;
        const QXmlStreamAttributes attributes = xml.attributes();
        if (attributes.value("TargetMode"_L1) == "External"_L1)
            continue;
        const QString type = attributes.value("Type"_L1).toString();
        // Only a whole last segment matches: with types {"header"}, a type ending in "/header"
        // counts, while one ending in "/headerX" does not.
        if (std::none_of(types.cbegin(), types.cend(), [&](const QString &t) { return type.endsWith(u'/' + t); }))
            continue;
        QString target = attributes.value("Target"_L1).toString();
        // A leading slash makes the target package-absolute; otherwise it is relative to the
        // owning part's folder, so "header1.xml" from folder "word" gives "word/header1.xml".
        target = target.startsWith(u'/') ? QDir::cleanPath(target.mid(1))
                                         : QDir::cleanPath(baseFolder.isEmpty() ? target : baseFolder + u'/' + target);
        // After cleaning, a target that still starts with ".." or "/" points outside the package:
        // "../../x" from "word" becomes "../x" and is skipped.
        if (target.isEmpty() || target.startsWith(u"../"_s) || target == u".."_s || target.startsWith(u'/'))
            continue;
        targets.append(target);
    }
    return targets;
}

// The main document part and the parts that hang from it (headers, footers, notes), as the
// package's relationships name them; the usual names when the relationships name no main part.
struct MergedParts
{
    QString document;
    QStringList others;
    // With no main part named, the fixed pattern alone decides. Otherwise word/document.xml is
    // excluded from the pattern, so when the relationships name word/document2.xml, a stray
    // word/document.xml is copied unchanged.
    bool contains(const QString &name) const
    {
        if (document.isEmpty())
            return isUsualMergedPart(name);
        // Headers and notes under their usual names count even when no relationship names them.
        return name == document || others.contains(name) || (isUsualMergedPart(name) && name != u"word/document.xml"_s);
    }
};

MergedParts mergedParts(unzFile in, qint64 cap)
{
    MergedParts parts;
    // Only the first officeDocument target is used as the main part.
    const QStringList main = relationshipTargets(entry(in, u"_rels/.rels"_s, cap), {}, {u"officeDocument"_s});
    if (main.isEmpty())
        return parts;
    parts.document = main.first();
    const QFileInfo document(parts.document);
    // QFileInfo gives "." for a part at the package root, which must become no folder:
    // "document.xml" gives "_rels/document.xml.rels", and "word/document.xml" gives
    // "word/_rels/document.xml.rels".
    const QString folder = document.path() == u"."_s ? QString() : document.path();
    const QString rels
        = (folder.isEmpty() ? QString() : folder + u'/') + u"_rels/"_s + document.fileName() + u".rels"_s;
    parts.others
        = relationshipTargets(entry(in, rels, cap), folder, {u"header"_s, u"footer"_s, u"footnotes"_s, u"endnotes"_s});
    return parts;
}

} // namespace

bool mergeDocx(const QByteArray &docx, const MergeData &data, QByteArray *out, MergeReport *report, QString *error,
    const Limits &limits)
{
    if (docx.isEmpty())
        return fail(error, u"the file is empty"_s);
    // Tested before the zip check so that this signature gets its own message.
    if (docx.startsWith("\xD0\xCF\x11\xE0"))
        return fail(error, u"the file is password-protected or in Word's older binary format, not a .docx"_s);
    // A zip archive starts with "PK"; anything else is refused before minizip is asked to open it.
    if (!docx.startsWith("PK"))
        return fail(error, u"the file is not a Word document (.docx)"_s);

    // Both archives live in memory: zipBufferFunctions fills minizip's 64-bit I/O callbacks, so
    // the reader works on this copy of the input and the writer fills merged.
    QByteArray source = docx;
    ZipBuffer inBuffer {&source, 0, false};
    zlib_filefunc64_def inFunctions;
    zipBufferFunctions(&inBuffer, &inFunctions);
    Unzip in {unzOpen2_64("template", &inFunctions)};
    if (!in.file)
        return fail(error, u"the file is not a Word document (.docx): it is not a readable zip archive"_s);

    QByteArray merged;
    ZipBuffer outBuffer {&merged, 0, true};
    zlib_filefunc64_def outFunctions;
    zipBufferFunctions(&outBuffer, &outFunctions);
    Zip zip {zipOpen2_64("merged", APPEND_STATUS_CREATE, nullptr, &outFunctions)};
    if (!zip.file)
        return fail(error, u"the merged document cannot be written"_s);

    // Must run before the directory walk, because it moves the reader's current entry with
    // unzLocateFile; the loop then restarts from the first entry.
    const MergedParts mergedPartNames = mergedParts(in.file, limits.maxPartBytes);
    // Without relationships the main part is assumed at its usual name, and that part must be
    // present for the merge to succeed.
    const QString documentPart = mergedPartNames.document.isEmpty() ? u"word/document.xml"_s : mergedPartNames.document;
    bool sawDocument = false;
    qint64 inflated = 0;
    for (int status = unzGoToFirstFile(in.file); status == UNZ_OK; status = unzGoToNextFile(in.file)) {
        unz_file_info64 info;
        char rawName[1024];
        if (unzGetCurrentFileInfo64(in.file, &info, rawName, sizeof rawName, nullptr, 0, nullptr, 0) != UNZ_OK)
            return fail(error, u"the file is not a Word document (.docx): its zip directory is damaged"_s);
        const QString name = QString::fromUtf8(rawName);
        // Bit 0 of the entry's general-purpose flags marks it as encrypted; one such entry refuses
        // the whole package.
        if (info.flag & 1)
            return fail(error, u"the file is password-protected (%1 is encrypted)"_s.arg(name));
        zip_fileinfo zi {};
        zi.dosDate = info.dosDate;
        zi.internal_fa = info.internal_fa;
        zi.external_fa = info.external_fa;
        if (mergedPartNames.contains(name)) {
            QByteArray xml;
            // The cap shrinks with what earlier parts inflated: with 256 MB in total and 250 MB
            // used, this part may reach 6 MB. Only merged parts count toward the total, since
            // other entries are never inflated.
            const qint64 cap = qMin(limits.maxPartBytes, limits.maxTotalBytes - inflated);
            if (!inflateEntry(in.file, cap, &xml))
                return fail(error,
                    xml.size() >= cap ? u"the file inflates past %1 MB: refused as a zip bomb"_s.arg(cap >> 20)
                                      : u"the part %1 cannot be read: the archive is damaged"_s.arg(name));
            inflated += xml.size();
            QByteArray result;
            QString why;
            if (!mergePart(xml, data, &result, report, &why))
                return fail(error, u"the part %1 cannot be merged: %2"_s.arg(name, why));
            if (name == documentPart)
                sawDocument = true;
            // Merged parts are recompressed with deflate at the fastest level, under the
            // template's entry name byte for byte.
            if (zipOpenNewFileInZip(zip.file, rawName, &zi, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, Z_BEST_SPEED)
                    != ZIP_OK
                || zipWriteInFileInZip(zip.file, result.constData(), unsigned(result.size())) != ZIP_OK
                || zipCloseFileInZip(zip.file) != ZIP_OK)
                return fail(error, u"the merged document cannot be written"_s);
            continue;
        }
        // Everything else (styles, pictures, settings) is copied as it is stored, without inflating.
        int method = 0;
        int level = 0;
        // Raw mode (last argument 1) hands over the compressed bytes and reports the stored method
        // and level, which the writer reuses, also in raw mode.
        if (unzOpenCurrentFile2(in.file, &method, &level, 1) != UNZ_OK)
            return fail(error, u"the part %1 cannot be read: the archive is damaged"_s.arg(name));
        bool ok
            = zipOpenNewFileInZip2(zip.file, rawName, &zi, nullptr, 0, nullptr, 0, nullptr, method, level, 1) == ZIP_OK;
        char buffer[65536];
        int n = 0;
        while (ok && (n = unzReadCurrentFile(in.file, buffer, sizeof buffer)) > 0)
            ok = zipWriteInFileInZip(zip.file, buffer, unsigned(n)) == ZIP_OK;
        // A negative read code ends the loop with ok still true, so n is checked on its own.
        ok = ok && n == 0;
        unzCloseCurrentFile(in.file);
        // A raw writer never sees the uncompressed bytes, so it is given the template's size and
        // CRC for the entry.
        ok = ok && zipCloseFileInZipRaw64(zip.file, info.uncompressed_size, info.crc) == ZIP_OK;
        if (!ok)
            return fail(error, u"the part %1 cannot be copied: the archive is damaged"_s.arg(name));
    }
    // Checked only after the walk, because the main part may appear anywhere in the archive.
    if (!sawDocument)
        return fail(error, u"the file is not a Word document (.docx): it has no %1"_s.arg(documentPart));
    // Closing writes the central directory into merged, so the bytes are complete only after this.
    // The pointer is cleared so that the Zip destructor does not close the archive again.
    const int closed = zipClose(zip.file, nullptr);
    zip.file = nullptr;
    if (closed != ZIP_OK)
        return fail(error, u"the merged document cannot be written"_s);
    *out = merged;
    return true;
}

bool mergeDocxFile(const QString &templatePath, const QString &outputPath, const MergeData &data, MergeReport *report,
    QString *error, const Limits &limits)
{
    QFile file(templatePath);
    if (!file.open(QIODevice::ReadOnly))
        return fail(error, u"the template cannot be read: %1"_s.arg(file.errorString()));
    // The size on disk is checked against the total cap before the whole file is read into memory.
    if (file.size() > limits.maxTotalBytes)
        return fail(error, u"the template is larger than %1 MB"_s.arg(limits.maxTotalBytes >> 20));
    const QByteArray docx = file.readAll();
    QByteArray merged;
    if (!mergeDocx(docx, data, &merged, report, error, limits))
        return false;
    QSaveFile target(outputPath);
    // QSaveFile renames its temporary file over outputPath only on commit, so a failed write
    // leaves an existing file as it was; the message names only the file, not its folder.
    if (!target.open(QIODevice::WriteOnly) || target.write(merged) != merged.size() || !target.commit())
        return fail(error, u"%1 cannot be written: %2"_s.arg(QFileInfo(outputPath).fileName(), target.errorString()));
    return true;
}

} // namespace quor::docmerge
