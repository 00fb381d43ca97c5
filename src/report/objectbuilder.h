#pragma once

#include "textlayout.h"
#include <quor/report/prepared.h>
#include <quor/report/template.h>

namespace quor::report {

class Evaluator;
class PictureResolver;

// Turns one object of a template into the prepared item that draws it, with the values of its
// expressions, fields and pictures. It needs no band, page or running engine: an Evaluator over
// any ExpressionContext (the engine's current row, or sample values a designer holds) and a
// PictureResolver are all it asks for, so a designer can measure and draw a single object:
//
//     Evaluator evaluator(values, warn);
//     PictureResolver pictures({templateFolder}, warn);
//     ObjectBuilder builder(evaluator, pictures);
//     PreparedItem item = builder.draw(object); // at the object's design rectangle
//
// Inside a band it takes two steps, because the band settles each object's rectangle only after
// measuring all of them (stretching, shifting, alignment):
//   build()  evaluates the object's content (text with its expressions, highlight, picture,
//            barcode data, check state); AutoWidth fixes the width, and a stretching memo
//            measures the height its text needs;
//   finish() lays that content out in the rectangle the caller settled on: text lines and
//            clipping, line end points, the picture's place, a barcode's bars and caption.
// Coordinates are pixels at 96 dpi relative to the object's band.
class ObjectBuilder final
{
public:
    // An object between build() and finish().
    struct Object
    {
        const ReportObject *object = nullptr;
        PreparedItem item; // finish() sets its rect from `rect`
        QRectF rect; // after build(): the design rectangle, AutoWidth applied; the caller may change it
        bool stretches = false; // a memo whose StretchMode lets its text decide the height
        double neededHeight = 0; // the height its text needs at its width, when it stretches
        bool visible = true; // false when a highlight hides the object, or for an unsupported one
        TextStyle textStyle; // of a memo's text
        StyledText html; // a memo's text with the styles of its HTML tags, when it has any
    };

    // Both are used, not owned, and must outlive the builder.
    ObjectBuilder(Evaluator &evaluator, PictureResolver &pictures);

    // Fills `out`, a default Object, from `o` with the current values. A subreport object gets
    // only its place: what it shows is laid out by the caller.
    void build(const ReportObject &o, Object *out);
    // Lays out `object`'s content in object->rect. A barcode whose data does not suit its type
    // becomes an empty text item, with a warning.
    void finish(Object *object);
    // build() and finish() at the design rectangle: the object as it looks on its own, whatever
    // `visible` says.
    PreparedItem draw(const ReportObject &o);

private:
    void buildMemo(const ReportObject &o, Object *out);
    void buildPicture(const ReportObject &o, Object *out);
    void finishBarcode(Object *object);

    Evaluator &m_evaluator;
    PictureResolver &m_pictures;
};

} // namespace quor::report
