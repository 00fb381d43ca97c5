#pragma once

#include <QString>
#include <QStringList>

// Keeps passwords out of every text a person or a log sees: messages, status lines, log lines,
// error texts of the transfers.
namespace secrets {

// What stands for a password that was taken out of a text.
inline constexpr QLatin1StringView Mask {"********"};

// `text` with its passwords replaced by Mask:
// - the password of every URL's user information ("ftp://user:password@host/..." becomes
//   "ftp://user:********@host/..."; a password holding '@' or ':' is taken whole, up to the last
//   '@' before the host);
// - the value of every "password=", "pwd=" or "pass=" setting in a connection string or an INI
//   line (any key ending in those words, case ignored), up to ';' or the end of the line;
// - each of `known` wherever it stands (a server's reply may repeat the password it was given).
//   Known secrets shorter than three characters are left alone: masking them would mangle
//   ordinary words and numbers.
QString masked(const QString &text, const QStringList &known = {});

} // namespace secrets
