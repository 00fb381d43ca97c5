#include <quor/shared/clipper.h>

namespace Clipper {

QString PadL(const QString &text, int width, QChar fill)
{
    if (width <= 0)
        return {};
    if (text.size() >= width)
        return text.left(width);
    return Replicate(fill, int(width - text.size())) + text;
}

QString Replicate(QChar c, int count)
{
    return count <= 0 ? QString() : QString(count, c);
}

bool Empty(const QString &text)
{
    for (QChar c : text) {
        if (!isBlank(c))
            return false;
    }
    return true;
}

QString StrTran(const QString &text, const QString &search, const QString &replacement)
{
    if (search.isEmpty() || search == replacement)
        return text;
    const bool selfFeeding = replacement.contains(search);
    QString result = text;
    qsizetype from = 0;
    for (;;) {
        const qsizetype at = result.indexOf(search, from);
        if (at < 0)
            return result;
        result.replace(at, search.size(), replacement);
        // Nothing before `at` matched, so a new match can start no earlier than where it could
        // reach into the inserted text: that is the same as searching again from the start.
        from = selfFeeding ? at + replacement.size() : qMax<qsizetype>(0, at - search.size() + 1);
    }
}

QString LTrim(const QString &text)
{
    qsizetype i = 0;
    while (i < text.size() && isBlank(text.at(i)))
        ++i;
    return text.mid(i);
}

QString RTrim(const QString &text)
{
    qsizetype n = text.size();
    while (n > 0 && isBlank(text.at(n - 1)))
        --n;
    return text.left(n);
}

QString AllTrim(const QString &text)
{
    return LTrim(RTrim(text));
}

QString Trim(const QString &text)
{
    return RTrim(text);
}

} // namespace Clipper
