#pragma once

#include <QDialog>

class TConfSettings;

// The configuration window. Creating it loads every setting into the settings object it edits;
// it is created hidden at startup and lives for the run, and closing it only hides it.
class TConfForm final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TConfForm)
public:
    TConfForm(TConfSettings &settings, const QString &programFolder, bool fullDesktop, QWidget *parent = nullptr);
    ~TConfForm() override;

    TConfSettings &settings() const { return m_settings; }

private:
    TConfSettings &m_settings;
};
