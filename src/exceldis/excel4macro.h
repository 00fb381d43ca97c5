#pragma once

#include <QList>
#include <QString>
#include <QStringView>

// The Excel 4 macro commands that descriptor lines carry, such as NOTE("text") or
// FORMAT.FONT("Arial",10,TRUE). A command is a function name followed by a parenthesised list of
// arguments: texts in double quotes (a doubled quote stands for one), numbers, TRUE/FALSE, bare
// references, or nothing (an omitted argument).
namespace excel4 {

struct Argument
{
    enum Kind { Missing, Number, Text, Boolean, Reference };
    Kind kind = Missing;
    double number = 0;
    QString text; // Text and Reference

    bool isMissing() const { return kind == Missing; }
};

struct Call
{
    QString name; // upper case
    QList<Argument> arguments;

    // The argument at `index` (0-based), a Missing one when the call has fewer.
    const Argument &argument(qsizetype index) const;
};

// Parses a command; an optional leading "=" and blanks around it are allowed. False with a
// description of the first fault when the text is not a command.
bool parse(QStringView text, Call *call, QString *error);

} // namespace excel4
