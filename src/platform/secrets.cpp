/*
 * Hides secrets in a text before it is shown, in three passes, each writing Mask in place of what
 * it finds. The first pass covers passwords in the user information of URLs, the second the values
 * of settings such as "password=..." up to ';' or a line end, and the third every known secret at
 * least three characters long.
 */
#include <quor/platform/secrets.h>

#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace secrets {

namespace {

bool endsAuthority(QChar c)
{
    return c == u'/' || c == u'?' || c == u'#' || c.isSpace() || c == u'"' || c == u'\'' || c == u'<' || c == u'>';
}

bool isSchemeCharacter(QChar c)
{
    return (c.isLetterOrNumber() && c.unicode() < 128) || c == u'+' || c == u'-' || c == u'.';
}

// The password of each URL's user information. The authority runs from "://" to the first '/',
// '?', '#', blank or quote; its user information ends at its last '@'.
QString maskUrlPasswords(const QString &text)
{
    QString out;
    qsizetype copied = 0;
    qsizetype from = 0;
    while (true) {
        const qsizetype marker = text.indexOf(u"://"_s, from);
        if (marker < 0)
            break;
        from = marker + 3;
        // The character before "://" must belong to a scheme, so a stray " ://" is skipped.
        if (marker == 0 || !isSchemeCharacter(text.at(marker - 1)))
            continue;
        qsizetype end = from;
        while (end < text.size() && !endsAuthority(text.at(end)))
            ++end;
        const qsizetype at = text.lastIndexOf(u'@', end - 1);
        // No '@' inside the authority means there is no user information to mask.
        if (at < from)
            continue;
        const qsizetype colon = text.indexOf(u':', from);
        if (colon < 0 || colon > at)
            continue; // a user name alone
        out += QStringView(text).mid(copied, colon + 1 - copied);
        out += Mask;
        copied = at;
        from = end;
    }
    out += QStringView(text).mid(copied);
    return out;
}

} // namespace

QString masked(const QString &text, const QStringList &known)
{
    QString result = maskUrlPasswords(text);
    static const QRegularExpression setting(
        u"(\\b[A-Za-z_]*(?:password|pwd|pass)\\s*=\\s*)[^;\\r\\n]+"_s, QRegularExpression::CaseInsensitiveOption);
    result.replace(setting, u"\\1"_s + Mask);
    for (const QString &secret : known) {
        // Secrets shorter than three characters are not replaced.
        if (secret.size() >= 3)
            result.replace(secret, Mask);
    }
    return result;
}

} // namespace secrets
