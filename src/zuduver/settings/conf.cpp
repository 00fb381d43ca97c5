#include <quor/zuduver/settings/conf.h>

#include <quor/zuduver/settings/settings.h>

using namespace Qt::StringLiterals;

TConfForm::TConfForm(TConfSettings &settings, QWidget *parent)
    : QDialog(parent)
    , m_settings(settings)
{
    setObjectName(u"ConfForm"_s);
    setWindowTitle(u"Configuration"_s);
}

TConfForm::~TConfForm() = default;
