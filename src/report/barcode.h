#pragma once

#include <QRectF>
#include <QString>

#include <vector>

namespace quor::report {

// A barcode symbol as a grid of modules, made by libzint.
struct BarcodeSymbol
{
    int columns = 0;
    int rows = 0;
    std::vector<bool> modules; // row-major, true = dark
    QString humanText; // the text printed under a linear barcode
    bool twoDimensional = false;

    bool dark(int row, int column) const { return modules[std::size_t(row) * columns + column]; }
};

// Encodes `data` as the template's bar type (bcCode_2_5_interleaved, bcCode128, bcCode128C,
// bcCodeEAN13, bcCodeEAN8, bcCode39, bcCodeQR, ...). `checksum` adds the optional check digit
// where the symbology has one. Returns false with a reason when the data does not suit.
bool encodeBarcode(const QString &barType, const QString &data, bool checksum, BarcodeSymbol *out, QString *error);

// The bars that draw `symbol`: one filled rectangle per run of dark modules in a row, modules
// `moduleWidth` wide and rows `rowHeight` tall, from the symbol's top-left corner. A linear
// symbol draws its first row only, so `rowHeight` is its bar height.
std::vector<QRectF> barcodeBars(const BarcodeSymbol &symbol, double moduleWidth, double rowHeight);

} // namespace quor::report
