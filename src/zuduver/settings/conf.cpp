#include "conf.h"

#include "settings.h"

using namespace Qt::StringLiterals;

TConfForm::TConfForm(TConfSettings &settings, const QString &programFolder, bool fullDesktop, QWidget *parent)
    : QDialog(parent)
    , m_settings(settings)
{
    setObjectName(u"ConfForm"_s);
    setWindowTitle(u"Configuration"_s);
    m_settings.LoadINI(programFolder, fullDesktop);
}

TConfForm::~TConfForm() = default;
