/*
 * Rewrites a finished .xlsx package so that cell formats carrying the hidden-protection mark get
 * the quotePrefix attribute instead. quotePrefixPackage streams every zip entry into path +
 * '.tmp'. xl/styles.xml is inflated, edited by quotePrefixStyles and deflated again, while every
 * other entry is copied still compressed. The new package then replaces the original by rename.
 */
#include <quor/exceldis/xlsxpatch.h>

#include <QFile>

#include <minizip/unzip.h>
#include <minizip/zip.h>

#include <vector>

using namespace Qt::StringLiterals;

namespace xlsx {

// Edits only the <cellXfs> section, and without one the input comes back unchanged. Each xf
// element holding a hidden protection child loses that child and its applyProtection attribute and
// gains quotePrefix. For example, <xf numFmtId="0" applyProtection="1"><protection
// hidden="1"/></xf> becomes <xf quotePrefix="1" numFmtId="0"></xf>.
QByteArray quotePrefixStyles(const QByteArray &styles)
{
    const qsizetype begin = styles.indexOf("<cellXfs");
    const qsizetype end = styles.indexOf("</cellXfs>", begin);
    if (begin < 0 || end < 0)
        return styles;
    QByteArray cellXfs = styles.mid(begin, end - begin);
    QByteArray result;
    qsizetype pos = 0;
    for (;;) {
        const qsizetype xf = cellXfs.indexOf("<xf ", pos);
        if (xf < 0) {
            result += cellXfs.mid(pos);
            break;
        }
        // An xf is either empty-element or closed by </xf>.
        const qsizetype tagEnd = cellXfs.indexOf('>', xf);
        qsizetype xfEnd = tagEnd + 1;
        // A tag ending in '/>' is the whole element; otherwise the element runs to the next </xf>,
        // or to the end of the section if none follows.
        if (tagEnd > 0 && cellXfs[tagEnd - 1] != '/') {
            const qsizetype close = cellXfs.indexOf("</xf>", tagEnd);
            xfEnd = close < 0 ? cellXfs.size() : close + 5;
        }
        QByteArray element = cellXfs.mid(xf, xfEnd - xf);
        if (element.contains("<protection locked=\"1\" hidden=\"1\"/>")
            || element.contains("<protection hidden=\"1\"/>")) {
            element.replace("<protection locked=\"1\" hidden=\"1\"/>", "");
            element.replace("<protection hidden=\"1\"/>", "");
            element.replace(" applyProtection=\"1\"", "");
            // Offset 3 is just past '<xf', so the new attribute comes first.
            element.insert(3, " quotePrefix=\"1\"");
        }
        result += cellXfs.mid(pos, xf - pos);
        result += element;
        pos = xfEnd;
    }
    // The text before <cellXfs and from </cellXfs> on is kept byte for byte.
    return styles.left(begin) + result + styles.mid(end);
}

namespace {

bool fail(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

} // namespace

// Any failure after opening leaves the source untouched, removes the .tmp file and reports one
// message.
bool quotePrefixPackage(const QString &path, QString *error)
{
    const QByteArray source = QFile::encodeName(path);
    const QByteArray target = QFile::encodeName(path + u".tmp"_s);
    unzFile in = unzOpen(source.constData());
    if (!in)
        return fail(error, u"The workbook cannot be read back"_s);
    zipFile out = zipOpen(target.constData(), APPEND_STATUS_CREATE);
    if (!out) {
        unzClose(in);
        return fail(error, u"The workbook cannot be rewritten"_s);
    }
    bool ok = true;
    // One 1 MiB buffer serves every entry, inflated or raw.
    std::vector<char> buffer(1 << 20);
    for (int status = unzGoToFirstFile(in); ok && status == UNZ_OK; status = unzGoToNextFile(in)) {
        unz_file_info info;
        char name[512];
        if (unzGetCurrentFileInfo(in, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK) {
            ok = false;
            break;
        }
        zip_fileinfo zi = {};
        // Each entry keeps its original timestamp.
        zi.dosDate = info.dosDate;
        if (qstrcmp(name, "xl/styles.xml") == 0) {
            QByteArray text;
            ok = unzOpenCurrentFile(in) == UNZ_OK;
            for (int got = 0; ok && (got = unzReadCurrentFile(in, buffer.data(), unsigned(buffer.size()))) != 0;) {
                if (got < 0)
                    ok = false;
                else
                    text.append(buffer.data(), got);
            }
            unzCloseCurrentFile(in);
            const QByteArray changed = quotePrefixStyles(text);
            ok = ok
                && zipOpenNewFileInZip(
                       out, name, &zi, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, Z_DEFAULT_COMPRESSION)
                    == ZIP_OK
                && zipWriteInFileInZip(out, changed.constData(), unsigned(changed.size())) == ZIP_OK
                && zipCloseFileInZip(out) == ZIP_OK;
            continue;
        }
        // Every other part, the worksheet above all, is copied compressed as it is: no part but
        // the styles is inflated or deflated again.
        int method = 0, level = 0;
        // Raw mode passes the compressed bytes through with the entry's own method and level, so
        // size and CRC cannot be computed while writing and are taken from the source entry when
        // it is closed.
        ok = unzOpenCurrentFile2(in, &method, &level, 1) == UNZ_OK
            && zipOpenNewFileInZip2(out, name, &zi, nullptr, 0, nullptr, 0, nullptr, method, level, 1) == ZIP_OK;
        for (int got = 0; ok && (got = unzReadCurrentFile(in, buffer.data(), unsigned(buffer.size()))) != 0;) {
            if (got < 0)
                ok = false;
            else
                ok = zipWriteInFileInZip(out, buffer.data(), unsigned(got)) == ZIP_OK;
        }
        unzCloseCurrentFile(in);
        ok = ok && zipCloseFileInZipRaw(out, info.uncompressed_size, info.crc) == ZIP_OK;
    }
    unzClose(in);
    // zipClose runs even after a failure, so the output file is closed before it is removed.
    ok = zipClose(out, nullptr) == ZIP_OK && ok;
    if (!ok || std::rename(target.constData(), source.constData()) != 0) {
        QFile::remove(path + u".tmp"_s);
        return fail(error, u"The workbook cannot be rewritten"_s);
    }
    return true;
}

} // namespace xlsx
