/*
 * Turns a template's bar-type name and its data into a grid of modules with libzint, then turns
 * that grid into filled rectangles for drawing. encodeBarcode looks the name up in a fixed table
 * and adjusts the symbology and options for a few families. It then encodes and unpacks libzint's
 * bit-packed rows into a BarcodeSymbol. barcodeBars reads only that struct, so a caller encodes
 * first and draws second. The only thing shared between calls is the read-only lookup table.
 */
#include "barcode.h"

#include <QHash>

#include <zint.h>

#include <algorithm>
#include <memory>

using namespace Qt::StringLiterals;

namespace quor::report {

bool encodeBarcode(const QString &barType, const QString &data, bool checksum, BarcodeSymbol *out, QString *error)
{
    // Names map to libzint symbology constants, and several names share one constant. A name
    // missing from this table is rejected before anything is allocated or encoded.
    static const QHash<QString, int> symbologies = {
        {u"bcCode_2_5_interleaved"_s, BARCODE_C25INTER},
        {u"bcCode_2_5_industrial"_s, BARCODE_C25IND},
        {u"bcCode_2_5_matrix"_s, BARCODE_C25STANDARD},
        {u"bcCode39"_s, BARCODE_CODE39},
        {u"bcCode39Extended"_s, BARCODE_EXCODE39},
        {u"bcCode128"_s, BARCODE_CODE128},
        {u"bcCode128A"_s, BARCODE_CODE128},
        {u"bcCode128B"_s, BARCODE_CODE128B},
        {u"bcCode128C"_s, BARCODE_CODE128},
        {u"bcCode93"_s, BARCODE_CODE93},
        {u"bcCode93Extended"_s, BARCODE_CODE93},
        {u"bcCodeMSI"_s, BARCODE_MSI_PLESSEY},
        {u"bcCodePostNet"_s, BARCODE_POSTNET},
        {u"bcCodeCodabar"_s, BARCODE_CODABAR},
        {u"bcCodeEAN8"_s, BARCODE_EANX},
        {u"bcCodeEAN13"_s, BARCODE_EANX},
        {u"bcCodeUPC_A"_s, BARCODE_UPCA},
        {u"bcCodeUPC_E0"_s, BARCODE_UPCE},
        {u"bcCodeUPC_E1"_s, BARCODE_UPCE},
        {u"bcCodeEAN128"_s, BARCODE_GS1_128},
        {u"bcCodeEAN128A"_s, BARCODE_GS1_128},
        {u"bcCodeEAN128B"_s, BARCODE_GS1_128},
        {u"bcCodeEAN128C"_s, BARCODE_GS1_128},
        {u"bcCodeITF14"_s, BARCODE_ITF14},
        {u"bcCodeQR"_s, BARCODE_QRCODE},
        {u"bcCodePDF417"_s, BARCODE_PDF417},
        {u"bcCodeDataMatrix"_s, BARCODE_DATAMATRIX},
        {u"bcCodeAztec"_s, BARCODE_AZTEC},
    };
    const auto it = symbologies.constFind(barType);
    if (it == symbologies.cend()) {
        if (error)
            *error = u"bar type %1 is not supported"_s.arg(barType);
        return false;
    }
    if (data.isEmpty()) {
        if (error)
            *error = u"no data for the barcode"_s;
        return false;
    }
    // ZBarcode_Delete is the deleter, so the symbol is freed on every return below.
    std::unique_ptr<zint_symbol, void (*)(zint_symbol *)> symbol(ZBarcode_Create(), ZBarcode_Delete);
    if (!symbol) {
        if (error)
            *error = u"out of memory"_s;
        return false;
    }
    symbol->symbology = *it;
    symbol->input_mode = UNICODE_MODE;
    QString text = data;
    if (barType == u"bcCodeEAN13" || barType == u"bcCodeEAN8") {
        // Twelve (seven) digits get their check digit; a full code is checked instead.
        const int full = barType == u"bcCodeEAN13" ? 13 : 8;
        if (text.size() == full)
            symbol->symbology = BARCODE_EANX_CHK;
    } else if (barType == u"bcCodeEAN128" || barType.startsWith(u"bcCodeEAN128")) {
        // GS1-128 input carries bracketed application identifiers. Data that does not open with
        // '[' is encoded as plain Code 128 rather than being rejected.
        if (!text.startsWith(u'['))
            symbol->symbology = BARCODE_CODE128;
    } else if (checksum && (barType.startsWith(u"bcCode_2_5") || barType.startsWith(u"bcCode39"))) {
        // Setting option_2 to 1 asks libzint to add the optional check digit for the 2-of-5 and
        // Code 39 families.
        symbol->option_2 = 1;
    } else if (barType == u"bcCodeQR") {
        symbol->option_1 = 1; // error correction level L, as templates set it
    }
    const QByteArray bytes = text.toUtf8();
    const int rc
        = ZBarcode_Encode(symbol.get(), reinterpret_cast<const unsigned char *>(bytes.constData()), int(bytes.size()));
    // Return codes below ZINT_ERROR are warnings and still produce a symbol. Only errors stop
    // here, and libzint's own message is passed on.
    if (rc >= ZINT_ERROR) {
        if (error)
            *error = QString::fromLatin1(symbol->errtxt);
        return false;
    }
    out->columns = symbol->width;
    out->rows = symbol->rows;
    // PostNet is kept linear even when libzint reports several rows, so only its first row is
    // drawn.
    out->twoDimensional = symbol->rows > 1 && barType != u"bcCodePostNet";
    out->modules.assign(std::size_t(out->columns) * std::size_t(out->rows), false);
    for (int r = 0; r < out->rows; ++r) {
        // libzint packs each row eight modules per byte, lowest bit first. For example, column 10
        // is bit 2 of byte 1.
        for (int c = 0; c < out->columns; ++c)
            out->modules[std::size_t(r) * out->columns + c] = (symbol->encoded_data[r][c >> 3] >> (c & 7)) & 1;
    }
    out->humanText = QString::fromUtf8(reinterpret_cast<const char *>(symbol->text));
    // When libzint supplies no human-readable text, the input itself is used.
    if (out->humanText.isEmpty())
        out->humanText = text;
    // An empty grid counts as failure, even though out has already been filled by this point.
    return out->columns > 0 && out->rows > 0;
}

std::vector<QRectF> barcodeBars(const BarcodeSymbol &symbol, double moduleWidth, double rowHeight)
{
    std::vector<QRectF> bars;
    // A linear symbol draws at most its first row, and a symbol with zero rows draws nothing.
    const int rows = symbol.twoDimensional ? symbol.rows : std::min(symbol.rows, 1);
    for (int row = 0; row < rows; ++row) {
        // Runs of dark modules merge into one rectangle. The row 0110100 gives a bar at column 1
        // two modules wide and a bar at column 4 one module wide.
        for (int c = 0; c < symbol.columns;) {
            if (!symbol.dark(row, c)) {
                ++c;
                continue;
            }
            int e = c;
            while (e < symbol.columns && symbol.dark(row, e))
                ++e;
            bars.emplace_back(c * moduleWidth, row * rowHeight, (e - c) * moduleWidth, rowHeight);
            c = e;
        }
    }
    return bars;
}

} // namespace quor::report
