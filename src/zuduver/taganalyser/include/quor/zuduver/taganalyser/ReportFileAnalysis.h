#pragma once

#include <quor/zuduver/taganalyser/fr3tags.h>

#include <QStringList>
#include <QWidget>

#include <functional>

class MainFrame;
class QAction;
class QFileDialog;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class TConfSettings;
class TDatafiles;

// The FR3 tag analyser: a child window of the main frame that lists the data fields a report
// template names, one a line, warns about rich-text objects whose tags cannot be listed, and from
// the list makes a sample job document to try the template with, saves it, or registers the
// template in the catalogue. The window is freed when it closes.
class TfrmReportFileAnalisis final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TfrmReportFileAnalisis)

public:
    // Opens one more analyser in `frame` on `templateFile`: the caption "Tags of: " + the path,
    // shown, then the template read into it. The commands take the template's name from the main
    // window's template dialog ("OpenDialog"), the template chosen last; without that dialog, from
    // `templateFile`.
    static TfrmReportFileAnalisis *open(
        MainFrame &frame, const QString &templateFile, TConfSettings &settings, TDatafiles &dm);

    TfrmReportFileAnalisis(TConfSettings &settings, TDatafiles &dm, QWidget *parent = nullptr);
    ~TfrmReportFileAnalisis() override;

    // Where the commands find the template file they name things after.
    void setTemplateSource(std::function<QString()> source) { m_templateSource = std::move(source); }
    // The template name of the commands (see templateNameOf).
    QString templateName() const;

    // The lines of Memo1 as a list of lines holds them: a final line break ends the last line.
    QStringList memoLines() const;

    void FormShow();
    void FormClose();
    void fr3reportfileStartElement(const QString &name);
    void fr3reportfileAttribute(const QString &name, bool specified, const QString &value);
    void fr3reportfileEndDocument();
    void GeneratesimpleXMLClick();
    void GenerateablankXMLClick();
    // Replaces Memo1's text by the sample document made from its lines.
    void GenerateXML(bool blankValues);
    void Save1Click();
    void SatetoQuorClientdictionary1Click();

    QLabel *Label1 = nullptr;
    QLineEdit *Edit1 = nullptr;
    QPlainTextEdit *Memo1 = nullptr;
    QMenu *PopupMenu1 = nullptr;
    QAction *GeneratesimpleXML = nullptr;
    QAction *GenerateablankXML = nullptr;
    QAction *N1 = nullptr;
    QAction *Save1 = nullptr;
    QAction *SatetoQuorClientdictionary1 = nullptr;
    Fr3EventParser fr3reportfile;
    QFileDialog *SaveDialog = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void addMemoLine(const QString &line);

    TConfSettings &m_settings;
    TDatafiles &m_dm;
    std::function<QString()> m_templateSource;
    qint16 m_richTextCount = 0;
    bool m_shown = false;
};
