/*
 * Reads back the first worksheet of a workbook by running a Python program under openpyxl and
 * parsing the JSON it prints into a QJsonObject. The workbook path goes in as sys.argv[1], kept
 * apart from the program text.
 */
#include "xlsxreader.h"

#include <QJsonDocument>
#include <QProcess>

using namespace Qt::StringLiterals;

namespace {

// Skips cells that have no value, comment or style. Dates become ISO text because json cannot
// write them, and theme or indexed colors come out null, since only rgb colors are read.
const char script[] = R"(
import datetime, json, sys
import openpyxl
book = openpyxl.load_workbook(sys.argv[1])
sheet = book.worksheets[0]
cells = {}
for row in sheet.iter_rows():
    for c in row:
        if c.value is None and c.comment is None and not c.has_style:
            continue
        v = c.value
        if isinstance(v, (datetime.datetime, datetime.date)):
            v = v.isoformat()
        def rgb(color):
            return color.rgb if color is not None and color.type == 'rgb' else None
        cells[c.coordinate] = {
            'value': v, 'type': c.data_type, 'format': c.number_format, 'quote': bool(c.quotePrefix),
            'comment': c.comment.text if c.comment else None,
            'bold': bool(c.font.b), 'italic': bool(c.font.i), 'size': c.font.sz, 'font': c.font.name,
            'color': rgb(c.font.color), 'halign': c.alignment.horizontal, 'valign': c.alignment.vertical,
            'wrap': bool(c.alignment.wrap_text), 'left': c.border.left.style, 'top': c.border.top.style,
            'leftcolor': rgb(c.border.left.color),
            'fill': c.fill.fill_type, 'fg': rgb(c.fill.fgColor),
        }
widths = {k: d.width for k, d in sheet.column_dimensions.items() if d.customWidth}
heights = {str(k): d.height for k, d in sheet.row_dimensions.items() if d.height is not None}
hidden = [k for k, d in sheet.column_dimensions.items() if d.hidden]
selection = sheet.sheet_view.selection[0].activeCell if sheet.sheet_view.selection else None
json.dump({'cells': cells, 'widths': widths, 'heights': heights, 'hidden': hidden, 'selection': selection}, sys.stdout)
)";

} // namespace

QJsonObject readWorkbook(const QString &path, QString *error)
{
    QProcess python;
    python.start(u"/usr/bin/python3"_s, {u"-c"_s, QString::fromUtf8(script), path});
    // A failed start, a run past 60 seconds or a nonzero exit each give an empty object, with the
    // process's stderr as the reason.
    if (!python.waitForFinished(60000) || python.exitCode() != 0) {
        if (error)
            *error = QString::fromUtf8(python.readAllStandardError());
        return {};
    }
    // Output that is not a JSON object also gives an empty object, but leaves error untouched.
    return QJsonDocument::fromJson(python.readAllStandardOutput()).object();
}
