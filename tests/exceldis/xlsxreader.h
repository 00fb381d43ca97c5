#pragma once

#include <QJsonObject>
#include <QString>

// Reads a workbook back with openpyxl (Debian's python3-openpyxl) and returns its first sheet:
// {"cells": {"A1": {"value", "type", "format", "quote", "comment", "bold", "size", "font",
// "color", "halign", "valign", "wrap", "left", "top", "fill", "fg"}}, "selection": "A1",
// "widths": {"B": 20}, "heights": {"3": 30}}. Dates come as ISO text. Empty on failure, with the
// reason in `error`.
QJsonObject readWorkbook(const QString &path, QString *error = nullptr);
