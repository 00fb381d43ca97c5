// The in-process Word merge: a one-page .docx with 40 tags and a 20-row table merged to .docx.
#include "docxfixture.h"

#include <quor/docmerge/docmerge.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>

using namespace Qt::StringLiterals;

// Builds the merge input once, outside the timing: a body of 40 tagged paragraphs and a one-row
// table, the values for every tag, and a 20-row data set, so that only the merges themselves are
// timed below.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QString body;
    quor::docmerge::MergeData data;
    // Even values of i give the split form (the tag broken after "FIE", a proofErr between the
    // runs, the second run bold); odd values give one plain run. Each tag FIELDi gets the value
    // "value i".
    for (int i = 0; i < 40; ++i) {
        // Half of the tags split over two runs, as a word processor leaves them.
        body += i % 2 ? u"<w:p><w:r><w:t xml:space=\"preserve\">Field %1: &lt;#FIELD%1&gt;</w:t></w:r></w:p>"_s.arg(i)
                      : u"<w:p><w:r><w:t xml:space=\"preserve\">Field %1: &lt;#FIE</w:t></w:r><w:proofErr "
                        "w:type=\"spellStart\"/><w:r><w:rPr><w:b/></w:rPr><w:t>LD%1&gt;</w:t></w:r></w:p>"_s.arg(i);
        data.setValue(u"FIELD%1"_s.arg(i), u"value %1"_s.arg(i));
    }
    body += u"<w:tbl><w:tr>"_s;
    for (const QString &f : {u"code"_s, u"description"_s, u"qty"_s, u"amount"_s})
        body += u"<w:tc><w:p><w:r><w:t>&lt;#ITEMS.%1&gt;</w:t></w:r></w:p></w:tc>"_s.arg(f);
    body += u"</w:tr></w:tbl>"_s;
    // The data set's name and its four columns match the ITEMS.code … ITEMS.amount tags in the
    // table's one row.
    quor::docmerge::DataSet items {u"ITEMS"_s, {u"code"_s, u"description"_s, u"qty"_s, u"amount"_s}, {}};
    for (int r = 0; r < 20; ++r)
        items.rows.append({u"C-%1"_s.arg(r), u"Item number %1"_s.arg(r), QString::number(r + 1), u"100.00"_s});
    data.addDataSet(items);
    const QByteArray docx = docxfixture::docx(body);

    const int rounds = 200;
    QByteArray out;
    QString error;
    QElapsedTimer clock;
    clock.start();
    // Each of the 200 rounds overwrites out, so the byte count printed is that of the last merge.
    // The first failing merge ends the run with exit code 1.
    for (int i = 0; i < rounds; ++i) {
        if (!quor::docmerge::mergeDocx(docx, data, &out, nullptr, &error)) {
            std::fprintf(stderr, "bench_docmerge: %s\n", qPrintable(error));
            return 1;
        }
    }
    // Average wall time of one merge: the total for all rounds divided by 200.
    const double ms = double(clock.nsecsElapsed()) / 1e6 / rounds;
    std::printf("docmerge: one-page .docx, 40 tags, 20-row table: %.2f ms a merge (goal < 5 ms), %lld bytes out\n", ms,
        static_cast<long long>(out.size()));
    return 0;
}
