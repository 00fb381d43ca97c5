/*
 * Keeps the three feature kinds in one static list, with helpers that turn a report name and a
 * kind into paths in the images folder. Lookups by code or by flag field scan that list and return
 * pointers into it, which stay valid for the rest of the program; an unknown key gives null.
 * targetPath names the copy of a file the user chose, firstFile finds what an earlier copy left
 * there, and nameFilters converts the description|pattern filter strings into Qt's form. Both path
 * helpers return an empty string for a report name that usableReportName rejects, so callers can
 * test for empty.
 */
#include <quor/zuduver/catalogue/features.h>

#include <quor/platform/filenames.h>
#include <quor/shared/useful.h>

#include <QFileInfo>
#include <QList>
#include <QStringList>

using namespace Qt::StringLiterals;

namespace {

const QList<FeatureKind> &kinds()
{
    // Function-local static: built on the first call and shared by every lookup after it. The
    // values follow FeatureKind's field order: code, captionPrefix, prompt, instructionsFile,
    // sampleFile, filter, suffix, lookup, flagField, cancelQuestion.
    static const QList<FeatureKind> all = {
        {u"RTF"_s, u"RTF logo for the "_s, u"Select the RTF file you choose for logo:"_s, u"logo.txt"_s, u"logo.rtf"_s,
            u"RTF files|*.RTF"_s, u"_logo"_s, u"logo.rtf"_s, u"logoRTF"_s,
            u"Are you sure you wish to cancel using RTF logo on this report?"_s},
        {u"WTM"_s, u"Graphic watermark for the "_s, u"Select the graphic file you choose for watermark:"_s,
            u"watermark.txt"_s, u"watermark.bmp"_s, u"JPG files (*.jpg)|*.jpg|Bitmap files (*.bmp)|*.BMP"_s,
            u"_watermark"_s, u"watermark.*"_s, u"watermark"_s,
            u"Are you sure you wish to cancel using watermark on this report?"_s},
        {u"SGN"_s, u"Graphic signature for the "_s, u"Select the graphic file with your signature scanned:"_s,
            u"signature.txt"_s, u"signature.bmp"_s, u"JPG files (*.jpg)|*.jpg|Bitmap files (*.bmp)|*.BMP"_s,
            u"_signature"_s, u"signature.*"_s, u"signature"_s,
            u"Are you sure you wish to cancel using signature on this report?"_s},
    };
    return all;
}

} // namespace

namespace Features {

const FeatureKind *kind(const QString &code)
{
    for (const FeatureKind &k : kinds()) {
        // Exact, case-sensitive comparison: "rtf" finds nothing.
        if (k.code == code)
            return &k;
    }
    return nullptr;
}

const FeatureKind *kindOfField(const QString &flagField)
{
    for (const FeatureKind &k : kinds()) {
        // Compared with the catalogue column name, so a caller can pass
        // ReportsTable::fieldName(column); any non-flag column gives null.
        if (k.flagField == flagField)
            return &k;
    }
    return nullptr;
}

QString imagesFolder(const QString &dependenciesFolder)
{
    return dependenciesFolder + u"images/"_s;
}

bool usableReportName(const QString &report)
{
    return sys::isPlainFileName(report);
}

QString unusableReportNameText(const QString &report)
{
    return u"The report name ["_s + report + u"] cannot name a file in the images folder"_s;
}

QString targetPath(
    const QString &dependenciesFolder, const QString &report, const FeatureKind &kind, const QString &chosenFile)
{
    if (!usableReportName(report))
        return {};
    // Only the file-name part is examined, so a dot in a folder name is never taken for the
    // extension.
    const QString name = QFileInfo(chosenFile).fileName();
    // The last dot wins. Example: chosen "C:/x.dir/pic.JPG", report "Inv", kind WTM gives
    // images/Inv_watermark.JPG; "README" gives Inv_watermark with no extension.
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString extension = dot < 0 ? QString() : name.mid(dot);
    return imagesFolder(dependenciesFolder) + report + kind.suffix + extension;
}

QString firstFile(const QString &dependenciesFolder, const QString &report, const FeatureKind &kind)
{
    if (!usableReportName(report))
        return {};
    const QString folder = imagesFolder(dependenciesFolder);
    QStringList names;
    // The pattern still holds the lookup's wildcard, e.g. "Inv_watermark.*", and the names come
    // back bare, so the folder is prefixed again below.
    Useful::ListFiles(folder + report + u'_' + kind.lookup, names);
    return names.isEmpty() ? QString() : folder + names.first();
}

QString nameFilters(const QString &filter)
{
    const QStringList parts = filter.split(u'|');
    QStringList result;
    // Walks the parts two at a time; an odd trailing description with no pattern after it is
    // dropped.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString description = parts.at(i);
        QStringList patterns;
        for (const QString &pattern : parts.at(i + 1).split(u';', Qt::SkipEmptyParts)) {
            for (const QString &variant : {pattern.toLower(), pattern.toUpper()}) {
                // Patterns without letters, such as "*", give the same text in both cases and are
                // added once.
                if (!patterns.contains(variant))
                    patterns.append(variant);
            }
        }
        // The description may already end with its pattern in brackets. That copy is removed so
        // the pattern list is not shown twice. Example: "JPG files (*.jpg)|*.jpg" gives "JPG files
        // (*.jpg *.JPG)", "Bitmap files (*.bmp)|*.BMP" gives "Bitmap files (*.bmp *.BMP)" (matched
        // ignoring case), and "RTF files|*.RTF" gives "RTF files (*.rtf *.RTF)".
        const QString shown = u'(' + parts.at(i + 1) + u')';
        if (description.endsWith(shown, Qt::CaseInsensitive))
            description.chop(shown.size());
        else
            description += u' ';
        result.append(description + u'(' + patterns.join(u' ') + u')');
    }
    return result.join(u";;"_s);
}

} // namespace Features
