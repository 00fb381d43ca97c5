#pragma once

#include <QString>
#include <QStringList>

namespace quor::report {

// Font families that templates name but Linux desktops rarely have (Arial, Tahoma, Calibri,
// SimSun ...) are replaced by installed families of the same metrics where one exists, else of
// the same kind (sans, serif, monospace, narrow), before Qt's own fallback picks one by chance.
// Each choice is followed by Noto families for right-to-left and CJK scripts, so that Arabic,
// Hebrew and Chinese text is drawn in a face made for it. An installation may change the table
// with an override file (see loadFontSubstitutes); the file named by the environment variable
// QUOR_FONT_SUBSTITUTES, or else "fontsubstitutes.txt" in the program's folder, is read on the
// first use.

// The installed family drawn for `family`: itself when installed, else its substitute.
QString substituteFamily(const QString &family);

// The families for QFont::setFamilies: the substitute first, then the script fallbacks.
QStringList fontFamilies(const QString &family);

// Whether `family` is drawn in itself or in a substitute of the same widths and line height
// (Arial in Liberation Sans); false when the substitute only resembles it (Bell MT in Liberation
// Serif, Lucida Console in Liberation Mono), whose lines may be taller than the boxes made for it.
bool drawnWithItsMetrics(const QString &family);

// Reads an override file: one "Family = Substitute[, Substitute ...]" per line, the first
// installed substitute wins; blank lines and lines starting with '#' or ';' are ignored. Its
// entries take precedence over the built-in table and over installed fonts of that name. Returns
// false with a reason when the file cannot be read or a line has no '='.
bool loadFontSubstitutes(const QString &path, QString *error = nullptr);

// Forgets the overrides and the choices made so far (tests).
void resetFontSubstitutes();

} // namespace quor::report
