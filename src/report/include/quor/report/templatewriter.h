#pragma once

#include <quor/report/template.h>

#include <QByteArray>
#include <QString>

namespace quor::report {

// Writes the template model back to `.fr3` XML.
//
// A template read from a file is written over the document it came from: an object, band or
// page that carries its `sourceId` gets only the attributes whose value in the model differs
// from what was read (a changed font or frame is written whole); items deleted from the model
// lose their elements, new ones (sourceId -1) get new elements, and a reordered list is written
// in its new order. Everything else stays byte for byte: unknown objects and attributes, table
// objects (their cells are patched in place; their geometry comes from the table's grid),
// scripts, dialog and data pages, what follows the root element. A template saved without
// changes gives back the bytes it was read from. An inherited report, once changed, is written
// as one report with its parent merged in. A template with no source is written whole.
//
// Not written back: a chart's series (its PropData is kept), and for a rich-text object only a
// changed text, as plain paragraphs.
class TemplateWriter
{
public:
    // The `.fr3` document for `t`.
    static QByteArray toXml(const Template &t);
    // Writes `t` to `path` through QSaveFile. On failure returns false, says why in `error`, and
    // leaves the file that was at `path` as it was.
    static bool save(const Template &t, const QString &path, QString *error = nullptr);

    // A new report: one A4 portrait page "Page1" with 10 mm margins in Arial 10 pt.
    static Template newReport();
    // A new band of `type` with the defaults the reader gives, its class, name and height.
    static Band newBand(BandType type, const QString &name, double height);
    // A new object of `kind` (not Unsupported or Chart) with the defaults the reader gives, its
    // class, name and rectangle (pixels relative to its band), in Arial 10 pt.
    static ReportObject newObject(ReportObject::Kind kind, const QString &name, const QRectF &rect);
    // The class names written for new items.
    static QString className(ReportObject::Kind kind);
    static QString className(BandType type);
};

} // namespace quor::report
