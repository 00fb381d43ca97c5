#pragma once

#include <QDialog>

class QCheckBox;
class QLineEdit;
class QPushButton;
class TConfSettings;

// The settings of the hand-off to the desktop mail program: send at once, or keep the mails in a
// folder. The settings store loads and saves them; no mail operation reads them.
class TfrmOutlookSet final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TfrmOutlookSet)
public:
    explicit TfrmOutlookSet(QWidget *parent = nullptr);
    ~TfrmOutlookSet() override;

    // Fills the controls from the settings (the folder controls follow the check box), and
    // writes them back.
    void loadSettings(const TConfSettings &settings);
    void saveSettings(TConfSettings &settings) const;

    // The folder field and its button are usable exactly when the dispatcher is off.
    void OLSendImmediatlyClick();

    QCheckBox *OLSendImmediatly;
    QLineEdit *OLFolder;
    QPushButton *fldb;
    QPushButton *BitBtn1;
};
