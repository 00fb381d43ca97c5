#include "docoutput.h"

#include <quor/platform/ui.h>

using namespace Qt::StringLiterals;

DocOutput::DocOutput(Reporting &renderer)
    : m_renderer(renderer)
{ }

QString DocOutput::extension() const
{
    return u".doc"_s;
}

bool DocOutput::prepare(const QString &form, const QString &file, Use use)
{
    Q_UNUSED(file)
    Q_UNUSED(use)
    ui::attention(
        u"The form "_s + form + u" is a Word template, which this version cannot render yet: the job was skipped"_s);
    return false;
}

bool DocOutput::exportTo(const QString &path)
{
    Q_UNUSED(path)
    return false;
}

bool DocOutput::print(int copies)
{
    Q_UNUSED(copies)
    return false;
}

void DocOutput::preview() { }
