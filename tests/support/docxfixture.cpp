/*
 * Builds .docx archives in memory, reads single parts back out of them, and pulls paragraph text
 * out of WordprocessingML. docx puts together the content types, the package relationships and the
 * document part from documentXml, appends any extra parts, and zips them through zipOf. minizip
 * works on files, so zipOf and partOf go through a file in a temporary folder that is removed when
 * the call returns.
 */
#include "docxfixture.h"

#include <QFile>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <minizip/unzip.h>
#include <minizip/zip.h>

using namespace Qt::StringLiterals;

namespace docxfixture {

QByteArray documentXml(const QString &body)
{
    // The body is inserted as it is, without escaping, so it must be well-formed XML using the
    // declared w: and r: prefixes.
    return (u"<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
            "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
            "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><w:body>"_s
        + body + u"</w:body></w:document>"_s)
        .toUtf8();
}

QByteArray zipOf(const QList<std::pair<QString, QByteArray>> &parts)
{
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.filePath(u"f.zip"_s));
    zipFile zf = zipOpen(path.constData(), APPEND_STATUS_CREATE);
    for (const auto &[name, bytes] : parts) {
        zip_fileinfo zi {};
        // Each entry is deflated at level 6 with an all-zero file info. The entry name is UTF-8.
        // Return codes are not checked here.
        zipOpenNewFileInZip(zf, name.toUtf8().constData(), &zi, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 6);
        zipWriteInFileInZip(zf, bytes.constData(), unsigned(bytes.size()));
        zipCloseFileInZip(zf);
    }
    zipClose(zf, nullptr);
    QFile f(QString::fromLocal8Bit(path));
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

QByteArray docx(const QString &body, const QList<std::pair<QString, QByteArray>> &extra)
{
    QList<std::pair<QString, QByteArray>> parts {
        {u"[Content_Types].xml"_s,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types "
            "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"><Default Extension=\"xml\" "
            "ContentType=\"application/xml\"/><Default Extension=\"rels\" "
            "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
            "<Override PartName=\"/word/document.xml\" "
            "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
            "</Types>"},
        {u"_rels/.rels"_s,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
            "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship Id=\"rId1\" "
            "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
            "Target=\"word/document.xml\"/></Relationships>"},
        {u"word/document.xml"_s, documentXml(body)},
    };
    // Extra parts come after the three standard ones.
    parts += extra;
    return zipOf(parts);
}

QByteArray partOf(const QByteArray &zipBytes, const QString &name)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"f.zip"_s);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(zipBytes);
    f.close();
    unzFile uf = unzOpen(QFile::encodeName(path).constData());
    QByteArray result;
    // The 1 asks for a case-sensitive name match. A missing part or one that cannot be opened
    // leaves the result empty.
    if (uf && unzLocateFile(uf, name.toUtf8().constData(), 1) == UNZ_OK && unzOpenCurrentFile(uf) == UNZ_OK) {
        char buffer[4096];
        int n = 0;
        // Reads in 4096-byte chunks until the reader returns 0 at the end or a negative value on
        // error.
        while ((n = unzReadCurrentFile(uf, buffer, sizeof buffer)) > 0)
            result.append(buffer, n);
        unzCloseCurrentFile(uf);
    }
    if (uf)
        unzClose(uf);
    return result;
}

QStringList paragraphs(const QByteArray &xml)
{
    QStringList result;
    QXmlStreamReader reader(xml);
    // depth counts nested w:p elements, so only an outermost paragraph starts a new entry.
    // Example: <w:p><w:p><w:t>a</w:t></w:p><w:t>b</w:t></w:p> gives the single entry "ab". The
    // depth > 0 checks also keep text outside any paragraph from reaching result.last() on an
    // empty list.
    int depth = 0;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            const auto name = reader.qualifiedName();
            if (name == "w:p"_L1 && depth++ == 0)
                result.append(QString());
            else if (name == "w:t"_L1 && depth > 0)
                result.last() += reader.readElementText();
            else if (name == "w:br"_L1 && depth > 0)
                result.last() += u'\n';
            else if (name == "w:tab"_L1 && depth > 0)
                result.last() += u'\t';
        } else if (reader.isEndElement() && reader.qualifiedName() == "w:p"_L1) {
            --depth;
        }
    }
    // A parse error becomes a final entry holding the reader's message, so a test comparing lists
    // fails and shows why.
    if (reader.hasError())
        result.append(u"<xml error: "_s + reader.errorString() + u'>');
    return result;
}

} // namespace docxfixture
