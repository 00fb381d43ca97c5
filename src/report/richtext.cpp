#include "richtext.h"

#include "xmlreader.h"

#include <QList>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace quor::report {

QString rtfToPlainText(const QByteArray &rtf)
{
    struct State
    {
        bool skip = false;
        int uc = 1;
    };
    static const QList<QByteArray> skipped = {"fonttbl", "colortbl", "stylesheet", "info", "pict", "header", "footer",
        "object", "themedata", "listtable", "listoverridetable", "rsidtbl", "generator", "xmlnsttbl", "latentstyles",
        "datastore", "fldinst", "filetbl", "revtbl", "mmathPr"};
    QList<State> stack;
    State state;
    QString out;
    QByteArray pendingBytes; // \'hh sequences, decoded together
    int skipChars = 0;
    // Decodes the gathered bytes before anything else is output, so they keep their place in the
    // text.
    const auto flush = [&] {
        if (!pendingBytes.isEmpty()) {
            if (!state.skip)
                out += XmlReader::decodeText(pendingBytes);
            pendingBytes.clear();
        }
    };
    const qsizetype n = rtf.size();
    for (qsizetype i = 0; i < n;) {
        const char c = rtf[i];
        if (c == '{') {
            flush();
            // Nesting deeper than 200 groups ends the conversion and keeps what was read so far.
            if (stack.size() > 200)
                break;
            stack.append(state);
            ++i;
            continue;
        }
        if (c == '}') {
            flush();
            // An unmatched closing brace is ignored.
            if (!stack.isEmpty())
                state = stack.takeLast();
            ++i;
            continue;
        }
        if (c == '\\') {
            if (i + 1 >= n)
                break;
            const char d = rtf[i + 1];
            if (d == '\\' || d == '{' || d == '}') {
                flush();
                // skipChars also counts down below zero; any value at or under zero lets the
                // character through.
                if (!state.skip && skipChars-- <= 0)
                    out += QLatin1Char(d);
                i += 2;
                continue;
            }
            if (d == '\'') {
                // The two hex digits after \' make one byte, which is held in pendingBytes unless
                // it stands for a fallback character.
                if (i + 3 < n + 0 && i + 3 <= n) {
                    bool ok = false;
                    const int byte = rtf.mid(i + 2, 2).toInt(&ok, 16);
                    if (ok && skipChars-- <= 0)
                        pendingBytes.append(char(byte));
                }
                i += 4;
                continue;
            }
            if (d == '*') {
                // \* marks an ignorable destination, so the rest of the current group is dropped.
                state.skip = true;
                i += 2;
                continue;
            }
            if (d == '\r' || d == '\n') {
                flush();
                if (!state.skip)
                    out += u'\n';
                i += 2;
                continue;
            }
            if (d == '~') {
                flush();
                if (!state.skip)
                    out += QChar(0xA0);
                i += 2;
                continue;
            }
            qsizetype j = i + 1;
            while (j < n && ((rtf[j] >= 'a' && rtf[j] <= 'z') || (rtf[j] >= 'A' && rtf[j] <= 'Z')))
                ++j;
            const QByteArray word = rtf.mid(i + 1, j - i - 1);
            qsizetype k = j;
            if (k < n && (rtf[k] == '-' || (rtf[k] >= '0' && rtf[k] <= '9'))) {
                ++k;
                while (k < n && rtf[k] >= '0' && rtf[k] <= '9' && k - j < 10)
                    ++k;
            }
            const bool hasParam = k > j;
            const int param = hasParam ? rtf.mid(j, k - j).toInt() : 0;
            if (k < n && rtf[k] == ' ')
                ++k;
            i = k;
            // A backslash followed by no letter, such as \- or \_, is skipped together with the
            // symbol after it.
            if (word.isEmpty()) {
                ++i;
                continue;
            }
            flush();
            if (skipped.contains(word)) {
                state.skip = true;
            } else if (word == "par" || word == "line" || word == "sect" || word == "page") {
                if (!state.skip)
                    out += u'\n';
            } else if (word == "tab") {
                if (!state.skip)
                    out += u'\t';
            } else if (word == "uc") {
                state.uc = std::clamp(param, 0, 10);
            } else if (word == "u" && hasParam) {
                if (!state.skip)
                    out += QChar(char16_t(param < 0 ? param + 65536 : param));
                // The next uc characters are the fallback text for readers without Unicode, so
                // they are dropped.
                skipChars = state.uc;
            } else if (word == "emdash" || word == "endash") {
                if (!state.skip)
                    out += QChar(word == "emdash" ? 0x2014 : 0x2013);
            } else if (word == "bullet") {
                if (!state.skip)
                    out += QChar(0x2022);
            }
            continue;
        }
        // Raw line breaks carry no meaning in RTF; only \par, \line, \sect and \page produce
        // newlines.
        if (c == '\r' || c == '\n') {
            ++i;
            continue;
        }
        flush();
        if (skipChars > 0) {
            --skipChars;
            ++i;
            continue;
        }
        // plain text runs up to the next control character
        qsizetype j = i;
        while (j < n && rtf[j] != '\\' && rtf[j] != '{' && rtf[j] != '}' && rtf[j] != '\r' && rtf[j] != '\n')
            ++j;
        if (!state.skip)
            out += XmlReader::decodeText(QByteArrayView(rtf).sliced(i, j - i));
        i = j;
    }
    flush();
    // Trailing newlines, such as those from a final \par, are removed.
    while (out.endsWith(u'\n'))
        out.chop(1);
    return out;
}

} // namespace quor::report
