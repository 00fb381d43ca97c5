#pragma once

#include <QDialog>

class TConfSettings;

// The configuration window: it edits the settings object the program block has loaded. It is
// created hidden at startup and lives for the run, and closing it only hides it.
class TConfForm final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TConfForm)
public:
    explicit TConfForm(TConfSettings &settings, QWidget *parent = nullptr);
    ~TConfForm() override;

    TConfSettings &settings() const { return m_settings; }

private:
    TConfSettings &m_settings;
};
