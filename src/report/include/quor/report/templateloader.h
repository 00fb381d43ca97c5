#pragma once

#include <quor/report/template.h>

#include <functional>
#include <vector>

namespace quor::report {

struct XmlNode;
struct XmlSpan;

// Reads `.fr3` templates into the Template model. Inherited reports
// (`<inherited ParentReport="Base.fr3">`) are resolved through a resolver that maps the parent's
// name to a file; by default the file of that name (whatever its case) in the child's folder.
// Decodes the payload of a picture's Picture.PropData (graphic class name, then the file image).
QImage decodePictureData(const QByteArray &payload);

class TemplateLoader
{
public:
    // Returns the path of the parent report, or an empty string when it cannot be found.
    using ParentResolver = std::function<QString(const QString &parentReport, const QString &childPath)>;

    void setParentResolver(ParentResolver resolver) { m_resolver = std::move(resolver); }

    // Loads the file at `path`. On failure returns false and describes the problem in `error`.
    bool load(const QString &path, Template *out, QString *error);
    // Loads a template held in memory; `path` names it and locates its parent report.
    bool loadData(const QByteArray &data, const QString &path, Template *out, QString *error);

    // The default resolver: the parent's file name (a Windows path is reduced to its name) in
    // the folder of `childPath`, matched without regard to case.
    static QString defaultParentPath(const QString &parentReport, const QString &childPath);
    // A resolver for collected templates kept as OWNER__REPO__NAME.fr3: the default look-up,
    // then NAME under the child's own prefix, then NAME under any prefix in the same folder.
    static QString collectionParentPath(const QString &parentReport, const QString &childPath);

    // Builds the model from a parsed (and already merged) element tree.
    static Template build(const XmlNode &root);

private:
    bool readTree(const QByteArray &data, const QString &path, XmlNode *root, QString *error, int depth,
        std::vector<XmlSpan> *spans = nullptr);

    ParentResolver m_resolver;
};

} // namespace quor::report
