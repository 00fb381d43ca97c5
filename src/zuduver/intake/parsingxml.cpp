#include "parsingxml.h"

#include "dm.h"
#include "settings.h"
#include "ui.h"
#include "useful.h"

#include <QFile>

#include <cmath>

using namespace Qt::StringLiterals;

TfrmParsingXML::TfrmParsingXML(TConfSettings &settings, TDatafiles &dm, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_dm(dm)
{ }

TfrmParsingXML::~TfrmParsingXML() = default;

int TfrmParsingXML::progressStep(int count)
{
    if (count <= 0)
        return 0;
    return int(std::nearbyint(100.0 / count)); // the default rounding mode rounds halves to even
}

bool TfrmParsingXML::Analize()
{
    if (!Useful::Empty(m_settings.TarmelServerPath))
        GetFromTarmelLocationXMLFiles();

    QStringList names;
    Useful::ListFiles(m_settings.XmlFolder + u"/*.xml"_s, names);
    if (names.isEmpty()) {
        if (Useful::Empty(m_settings.PdfOutFolder))
            Useful::AttentionBox(u"No documents found to be processed\nPath:"_s + m_settings.XmlFolder);
        return false;
    }

    QString error;
    if (!m_dm.CleanFloor(&error)) {
        ui::errorDialog(u"The job tables could not be emptied for a new batch\n"_s + error);
        return false;
    }
    const int step = progressStep(int(names.size()));
    m_progress = 0;
    bool result = false;
    for (const QString &name : names) {
        if (name.startsWith(u"aa"_s))
            continue;
        const QString path = m_settings.XmlFolder + u'/' + name;
        QString why;
        if (!m_loader) {
            ui::errorDialog(u"An error occurred while parsing the document "_s + path
                + u"\nNo job document loader is installed\n"_s);
            return false;
        }
        result = m_loader(path, &why);
        if (!result && !why.isEmpty()) {
            ui::errorDialog(u"An error occurred while parsing the document "_s + path + u'\n' + why + u'\n');
            return false;
        }
        m_progress += step;
        if (!result)
            break;
    }
    return result;
}

void TfrmParsingXML::GetFromTarmelLocationXMLFiles()
{
    QStringList names;
    Useful::ListFiles(m_settings.TarmelServerPath + u"/*.xml"_s, names);
    for (const QString &name : names) {
        const QString source = m_settings.TarmelServerPath + u'/' + name;
        const QString target = m_settings.XmlFolder + u'/' + name;
        // The source goes only once its copy is in place, so a failed copy loses nothing.
        if (!Useful::CopyFilesOnly(source, target) || !QFile::remove(source))
            return;
    }
}
