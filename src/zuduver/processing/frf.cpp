#include "frf.h"

TfrmFRF::TfrmFRF(TDatafiles &dm, QObject *parent)
    : QObject(parent)
    , m_dm(dm)
{ }

TfrmFRF::~TfrmFRF() = default;
