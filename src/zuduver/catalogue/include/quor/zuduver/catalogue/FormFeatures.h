#pragma once

#include <QDialog>
#include <QString>

struct FeatureKind;
class QFileDialog;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class ReportsTable;
class TConfSettings;

// The feature chooser: the user picks the file of a logo, watermark or signature for one FR3
// report; OK copies it into the images folder under the report's name and sets the report's flag
// in the catalogue when the copy succeeded.
class TfrmFormFeatures final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TfrmFormFeatures)
public:
    TfrmFormFeatures(TConfSettings &settings, ReportsTable &table, QWidget *parent = nullptr);
    ~TfrmFormFeatures() override;

    // The kind ("RTF", "WTM", "SGN") and the report it is for: caption, prompt, instructions.
    void setFeature(const FeatureKind &kind, const QString &reportName);
    // Shows the instructions file in Memo1; when it is missing, Memo1 stays empty and a line
    // below it names the file.
    void loadInstructions(const QString &path);

    void Memo1DblClick();
    void ComboEdit1ButtonClick();
    void SpeedButton1Click();
    void BitBtn1Click();
    void ShowWord(const QString &path);
    void ShowGraphic(const QString &path);

    const FeatureKind *kind() const { return m_kind; }
    QString reportName() const { return m_reportName; }

    QPlainTextEdit *Memo1 = nullptr;
    QLabel *MissingInstructions = nullptr;
    QLabel *Label1 = nullptr;
    QLineEdit *ComboEdit1 = nullptr;
    QToolButton *SpeedButton1 = nullptr;
    QPushButton *BitBtn1 = nullptr;
    QPushButton *BitBtn2 = nullptr;
    QFileDialog *OpenDialog1 = nullptr;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    TConfSettings &m_settings;
    ReportsTable &m_table;
    const FeatureKind *m_kind = nullptr;
    QString m_reportName;
};
