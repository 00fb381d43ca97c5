#pragma once

#include <QObject>

class TDatafiles;

// The report holder: merges a job's data row into its template and sends the result out.
// Nobody sees it; it lives for the run.
class TfrmFRF final : public QObject
{
    Q_OBJECT
public:
    explicit TfrmFRF(TDatafiles &dm, QObject *parent = nullptr);
    ~TfrmFRF() override;

private:
    TDatafiles &m_dm;
};
