#pragma once

#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>

// The settings of a host console session: what "QuorConsole.ini" in the program folder holds, and
// what a session file that the console opens or saves holds (the same sections and keys; see the
// README of this folder).
struct ConsoleSettings
{
    // [Session]: how the session reaches the host.
    QString Protocol = QStringLiteral("command"); // "ssh", "telnet" or "command"
    QString Host;
    int Port = 0; // 0: the protocol's own
    QString User;
    QString Command = QStringLiteral("/bin/sh"); // the whole command line when Protocol is "command"
    // [Terminal]
    QString TerminalType = QStringLiteral("xterm-256color");
    int Columns = 80;
    int Rows = 24;
    // [Character]
    QString Encoding = QStringLiteral("UTF-8"); // or "ISO-8859-1"
    QString FontFamily = QStringLiteral("DejaVu Sans Mono");
    int FontSize = 11;
    // [Colors]
    QColor Foreground {229, 229, 229};
    QColor Background {0, 0, 0};
    QColor Cursor {0, 200, 0};
    QList<QColor> Palette; // the sixteen basic colours; empty: the terminal's own
    // [Preferences]
    int ScrollBack = 1000;
    QString Bell = QStringLiteral("visual"); // "none", "visual" or "audible"
    // [Keyboard]
    QString Backspace = QStringLiteral("DEL"); // or "BS"
    QString Enter = QStringLiteral("CR"); // or "CRLF"

    // The program and its arguments that start the session.
    QStringList commandLine() const;
    bool operator==(const ConsoleSettings &) const = default;
};

// Reads a session file into `settings`. Every line must be blank, a comment (";" or "#"), a known
// section or a known key with a valid value; keys may be missing (they keep the value `settings`
// had). On the first fault returns false with the line number and the reason in `error`
// ("line 4: unknown key \"Colour\""), and `settings` is left as it was.
bool loadConsoleSettings(const QString &path, ConsoleSettings *settings, QString *error);
// Writes every key (through a temporary file and a rename).
bool saveConsoleSettings(const QString &path, const ConsoleSettings &settings, QString *error);
