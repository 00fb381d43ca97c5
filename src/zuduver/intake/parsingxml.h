#pragma once

#include <QObject>
#include <QString>

#include <functional>

class TConfSettings;
class TDatafiles;

// The batch of job documents: collects the documents the host left for this user into the XML
// folder and loads each of them into the job tables. Nobody sees this object; it lives for the run.
class TfrmParsingXML final : public QObject
{
    Q_OBJECT
public:
    TfrmParsingXML(TConfSettings &settings, TDatafiles &dm, QObject *parent = nullptr);
    ~TfrmParsingXML() override;

    // Runs a batch; true when every document that was not skipped was loaded.
    bool Analize();
    // Moves the job documents of the shared folder into the XML folder.
    void GetFromTarmelLocationXMLFiles();

    // Loads one job document; false with the reason when it could not. The loader of the job
    // documents installs itself here.
    using DocumentLoader = std::function<bool(const QString &path, QString *error)>;
    void setDocumentLoader(DocumentLoader loader) { m_loader = std::move(loader); }

    // The progress step for `count` documents: 100 / count, halves rounded to the even neighbour.
    static int progressStep(int count);
    int progress() const { return m_progress; }

private:
    TConfSettings &m_settings;
    TDatafiles &m_dm;
    DocumentLoader m_loader;
    int m_progress = 0;
};
