#include <quor/zuduver/processing/joboutput.h>

#include "docoutput.h"
#include "fr3output.h"

#include <quor/docmerge/officebridge.h>

JobOutputs::JobOutputs()
{
    add(Fr3, [](Reporting &renderer) { return std::make_unique<Fr3Output>(renderer); });
    // One office for the run (the life of the renderer), started by the first job that needs it.
    auto office = std::make_shared<quor::docmerge::OfficeBridge>();
    add(Doc, [office](Reporting &renderer) { return std::make_unique<DocOutput>(renderer, office); });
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

int JobOutputs::removeStaleWorkFolders()
{
    return DocOutput::removeStaleWorkFolders();
}
