#pragma once

#include <QString>

// The per-report features of the FR3 templates: a logo (an RTF file), a watermark picture and a
// signature picture, kept as files in the "images" folder of the user's dependencies folder under
// names made of the report name, the kind's suffix and the chosen file's extension. Job rendering
// finds them there by the same names; the catalogue's flags record the choice for the
// reports-and-forms window.
struct FeatureKind
{
    QString code; // "RTF", "WTM", "SGN"
    QString captionPrefix; // the chooser's caption, followed by the report name
    QString prompt;
    QString instructionsFile; // in the dependencies folder
    QString sampleFile; // in the dependencies folder
    QString filter; // open-dialog filter: description|pattern pairs
    QString suffix; // "_logo", "_watermark", "_signature"
    QString lookup; // what follows report name + "_" in the file looked for: "logo.rtf", "watermark.*"
    QString flagField; // the catalogue's flag: "logoRTF", "watermark", "signature"
    QString cancelQuestion;
    bool rtf() const { return code == QStringLiteral("RTF"); }
};

namespace Features {

// The three kinds; null for another code or field.
const FeatureKind *kind(const QString &code);
const FeatureKind *kindOfField(const QString &flagField);

// dependencies folder + "images/".
QString imagesFolder(const QString &dependenciesFolder);
// True when `report` can be part of a file name in the images folder: not empty, no folder
// separator, no "..", no NUL.
bool usableReportName(const QString &report);
// The message for a report name that cannot name a file.
QString unusableReportNameText(const QString &report);
// images folder + report + suffix + the extension of `chosenFile` (with its dot, in its case).
// Empty for an unusable report name.
QString targetPath(
    const QString &dependenciesFolder, const QString &report, const FeatureKind &kind, const QString &chosenFile);
// The first file (in name order, case ignored) matching images folder + report + "_" + the kind's
// lookup, as a full path; empty when there is none or the report name is unusable.
QString firstFile(const QString &dependenciesFolder, const QString &report, const FeatureKind &kind);
// An open-dialog filter of description|pattern pairs as a Qt name-filter list (";;"): each pattern
// also in lower and upper case, since the file names come from systems that ignore case.
QString nameFilters(const QString &filter);

} // namespace Features
