#pragma once

#include <QChar>
#include <QString>

// Text primitives. Positions are 1-based; a blank is any character whose code is 32 or less.
namespace Clipper {

// `text` cut or left-padded with `fill` to exactly `width` characters (empty when width <= 0).
QString PadL(const QString &text, int width, QChar fill);
QString Replicate(QChar c, int count);
// True when the text is empty or holds only blanks.
bool Empty(const QString &text);
// Replaces every occurrence of `search` by `replacement`, searching again from the start after
// each replacement, so text produced by a replacement is searched too ("ab" -> "b" in "aab"
// gives "b"). When the replacement contains the search text the search resumes behind the
// inserted text instead, so the call always ends.
QString StrTran(const QString &text, const QString &search, const QString &replacement);
QString LTrim(const QString &text);
QString RTrim(const QString &text);
QString AllTrim(const QString &text);
QString Trim(const QString &text);

inline bool isBlank(QChar c)
{
    return c.unicode() <= 32;
}

} // namespace Clipper
