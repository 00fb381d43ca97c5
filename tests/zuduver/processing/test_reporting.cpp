#include "processingfixture.h"

// The demo invoice, loaded by the loader, rendered to PDF from a template whose name differs in
// case: the job's row and the rows of its ITEMS table appear, with the report's total.
TEST_F(ProcessingTest, RenderToFileWritesTheJobRowAndItsItems)
{
    putTemplate(u"invoice.fr3"_s, u"Invoice.FR3"_s);
    loadDocument(u"job-invoice-1001.xml"_s);

    const QString path = reporting.RenderToFile(u"invoice"_s, u"FR3"_s, u"INV1001"_s, false);
    EXPECT_EQ(path, settings.SavedReportsFolder + u"/invoice_INV1001.pdf"_s);
    const QString text = pdfText(path);
    for (const QString &expected : {u"COMMERCIAL INVOICE"_s, u"Invoice no. 1001"_s, u"Northwind Traders"_s,
             u"Rotterdam"_s, u"Steel fittings"_s, u"Copper wire"_s, u"860.50"_s, u"2,060.50"_s, u"Page 1 of 1"_s})
        EXPECT_TRUE(text.contains(expected)) << expected.toStdString() << " missing in\n" << text.toStdString();
    EXPECT_TRUE(pdfInfo(path).contains(u"Quor Zuduver Client"_s));
    EXPECT_TRUE(scripted->messages.isEmpty());

    // For mail the same document goes to the attachments folder.
    const QString forMail = reporting.RenderToFile(u"invoice"_s, u"FR3"_s, u"INV1001"_s, true);
    EXPECT_EQ(forMail, settings.AttachmentsFolder + u"/invoice_INV1001.pdf"_s);
    EXPECT_TRUE(pdfText(forMail).contains(u"Steel fittings"_s));
}

// Two jobs of one document: each PDF carries its own row only; a job without a DataSet gets an
// empty item list, not the other job's items.
TEST_F(ProcessingTest, EachJobReadsOnlyItsOwnRows)
{
    putTemplate(u"invoice.fr3"_s, u"invoice.fr3"_s);
    putTemplate(u"manifest.fr3"_s, u"manifest.fr3"_s);
    loadDocument(u"job-invoice-1001.xml"_s);
    loadDocument(u"job-manifest-2002.xml"_s);

    const QString manifest = pdfText(reporting.RenderToFile(u"manifest"_s, u"FR3"_s, u"MAN2002"_s, false));
    EXPECT_TRUE(manifest.contains(u"CARGO MANIFEST"_s));
    EXPECT_TRUE(manifest.contains(u"MV Demo Star"_s));
    EXPECT_TRUE(manifest.contains(u"Felixstowe"_s));
    const QString invoice = pdfText(reporting.RenderToFile(u"invoice"_s, u"FR3"_s, u"INV2003"_s, false));
    EXPECT_TRUE(invoice.contains(u"Contoso Imports"_s));
    EXPECT_FALSE(invoice.contains(u"Northwind"_s));
    EXPECT_FALSE(invoice.contains(u"Steel fittings"_s));
}
