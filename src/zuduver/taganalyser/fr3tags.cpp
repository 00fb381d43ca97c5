#include <quor/zuduver/taganalyser/fr3tags.h>

#include <quor/platform/xmlinput.h>
#include <quor/shared/clipper.h>
#include <quor/zuduver/intake/templateupdate.h>

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QXmlStreamReader>

using namespace Qt::StringLiterals;

namespace {

// Designers on Windows often write a template in the system's 8-bit code page under a declaration
// of UTF-8 (or none, which means UTF-8). The report engine reads such a template, so the analyser
// must too: when the declared (or default) encoding is UTF-8 and the bytes are not, the template is
// read as Windows-1252. Any other declared encoding is left to the XML reader.
bool readsAsWindows1252(const QByteArray &xml)
{
    if (xml.startsWith("<?xml")) {
        const qsizetype end = xml.indexOf("?>");
        const QByteArray declaration = xml.left(end < 0 ? 0 : end).toLower();
        const qsizetype at = declaration.indexOf("encoding");
        if (at >= 0 && !declaration.mid(at).contains("utf-8") && !declaration.mid(at).contains("utf8"))
            return false;
    }
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = utf8.decode(xml); // decodes only when converted
    return utf8.hasError();
}

} // namespace

bool Fr3EventParser::parse(QIODevice *device)
{
    return parse(device->readAll());
}

bool Fr3EventParser::parse(const QByteArray &xml)
{
    m_error.clear();
    // A template is read under the limits of the report engine's reader.
    xmlinput::Guard guard;
    if (!guard.checkSize(xml.size()) || !guard.checkAttributeCounts(xml)) {
        m_error = guard.error();
        return false;
    }
    // Re-encoded, the text matches its declaration (UTF-8 or none).
    QXmlStreamReader reader(readsAsWindows1252(xml) ? xmlinput::decodeWindows1252(xml).toUtf8() : xml);
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        // The document ends with its root element: designers leave bytes after it, which the
        // report engine ignores too.
        if (token == QXmlStreamReader::EndElement) {
            guard.leave();
            if (guard.depth() == 0)
                break;
        }
        if (token != QXmlStreamReader::StartElement)
            continue;
        if (!guard.enter(reader.name(), reader.attributes().size())) {
            reader.raiseError(guard.error());
            break;
        }
        if (onAttribute) {
            for (const QXmlStreamAttribute &attribute : reader.attributes())
                onAttribute(attribute.qualifiedName().toString(), !attribute.isDefault(), attribute.value().toString());
        }
        if (onStartElement)
            onStartElement(reader.name().toString());
    }
    if (reader.hasError()) {
        m_error = u"%1 (line %2, column %3)"_s.arg(reader.errorString())
                      .arg(reader.lineNumber())
                      .arg(reader.columnNumber());
        return false;
    }
    if (onEndDocument)
        onEndDocument();
    return true;
}

bool Fr3EventParser::parseFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        m_error = file.errorString();
        return false;
    }
    return parse(&file);
}

QStringList tagFieldsOf(const QString &attributeName, const QString &value)
{
    QStringList fields;
    if ((attributeName != u"Memo.Text"_s && attributeName != u"Text"_s) || !value.contains(u"frxDBDataset1"_s))
        return fields;
    qsizetype from = 0;
    for (;;) {
        const qsizetype period = value.indexOf(u".\""_s, from);
        if (period < 0)
            break;
        const qsizetype quote = period + 1;
        const qsizetype bracket = value.indexOf(u']', quote);
        const qsizetype end = bracket < 0 ? value.size() : bracket;
        fields.append(Clipper::StrTran(value.mid(quote, end - quote), u"\""_s, QString()));
        from = end;
    }
    return fields;
}

QString richTextWarning(int count)
{
    if (count == 0)
        return QString();
    return QString::number(count) + u" RichText elements with possible tags inside. See the template."_s;
}

Fr3TagScan scanFr3Tags(const QByteArray &xml)
{
    Fr3TagScan scan;
    Fr3EventParser parser;
    parser.onStartElement = [&scan](const QString &name) {
        if (name == QLatin1String(RichTextElement))
            ++scan.richTextCount;
    };
    parser.onAttribute
        = [&scan](const QString &name, bool, const QString &value) { scan.fields += tagFieldsOf(name, value); };
    scan.complete = parser.parse(xml);
    scan.error = parser.errorString();
    return scan;
}

QString templateNameOf(const QString &templateFile)
{
    const QString name = QFileInfo(templateFile).fileName();
    const qsizetype period = name.indexOf(u'.');
    return period < 0 ? QString() : name.left(period).toUpper();
}

QStringList GenerateXML(const QStringList &fieldLines, const QString &templateName, bool blankValues)
{
    QStringList StrHolder;
    StrHolder << u"<HEADER>"_s << u"<RECORD>"_s << u"<FORM>"_s + templateName + u"</FORM>"_s
              << u"<FORM_PROPERTIES version=\"1.0\" description=\"Generated by Quor Zuduver Client for testing\" "
                 u"filename=\"888844\" format=\"FR3\" copies=\"1\" />"_s
              << u"<FORM_ACTION>VIEW</FORM_ACTION>"_s << u"<DATA>"_s;
    for (const QString &line : fieldLines) {
        if (Clipper::Empty(Clipper::AllTrim(line)))
            continue;
        const QString value = blankValues ? u" "_s : line.toLower();
        StrHolder << u'<' + line + u'>' + value + u"</"_s + line + u'>';
    }
    StrHolder << u"</DATA>"_s << u"</RECORD>"_s << u"</HEADER>"_s;
    return StrHolder;
}

bool saveToDictionary(QSqlDatabase db, const QString &templateName, QString *error)
{
    // The catalogue's own rule for a fetched template gives exactly the analyser's row: the name as
    // given (already upper case), its file with ".FR3", class FR3.
    const CatalogueRow row = catalogueRowFor(templateName + u".FR3"_s, CatalogueSource::XmlDescriptor, u"1.0"_s,
        u"Saved by Quor Zuduver Client FR3 Analizer"_s);
    return writeCatalogueRow(db, row, error);
}
