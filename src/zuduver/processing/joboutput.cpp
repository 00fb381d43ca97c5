#include <quor/zuduver/processing/joboutput.h>

#include "docoutput.h"
#include "fr3output.h"

JobOutputs::JobOutputs()
{
    add(Fr3, [](Reporting &renderer) { return std::make_unique<Fr3Output>(renderer); });
    add(Doc, [](Reporting &renderer) { return std::make_unique<DocOutput>(renderer); });
}

void JobOutputs::add(const QString &cls, Factory factory)
{
    m_factories.insert(cls, std::move(factory));
}

std::unique_ptr<JobOutput> JobOutputs::forClass(const QString &cls, Reporting &renderer) const
{
    const auto it = m_factories.constFind(cls);
    return it == m_factories.cend() ? nullptr : (*it)(renderer);
}
