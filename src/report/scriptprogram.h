#pragma once

#include "expression.h"

#include <QString>

#include <memory>
#include <vector>

namespace quor::report::script {

// The parsed form of a template's script: what the parser makes, the checker judges and the
// interpreter runs.

struct Stmt;
using StmtPtr = std::shared_ptr<Stmt>;

struct Label
{
    ExprPtr from, to; // `to` only for a range
};

struct Stmt
{
    enum Kind { Block, Assign, Call, If, Case, For, While, Repeat, Exit, Break, Continue };
    Kind kind = Block;
    int line = 0;
    QString target; // Assign: the designator as written; Call: the procedure; For: the variable
    ExprPtr value; // Assign: the value; If, While, Repeat: the condition; Case: the selector; For: start
    ExprPtr limit; // For: end
    bool downTo = false;
    std::vector<ExprPtr> args; // Call
    std::vector<StmtPtr> body; // Block, Repeat: statements; If: then, else; For, While: body; Case: branches
    std::vector<std::vector<Label>> labels; // Case: one list per branch; the else branch has none
    bool hasElse = false;
};

struct VarDecl
{
    QString name; // lower case
    QString type; // lower case, as written
    ExprPtr init;
};

struct Procedure
{
    QString name; // as written
    int line = 0;
    bool isFunction = false;
    std::vector<QString> params; // lower case
    std::vector<VarDecl> locals;
    StmtPtr body;
    QString error; // a parse error, with its line
    QString unsupported; // the first thing it uses that we do not run
};

struct Program
{
    std::vector<VarDecl> globals;
    std::vector<std::pair<QString, ExprPtr>> consts; // lower-case name, value
    std::vector<Procedure> procedures;
    StmtPtr main;
    QString error; // outside any procedure
    QString unsupported; // of the whole script (`uses`)
};

// Parses a script. Each procedure that does not parse keeps its error and the parser goes on at
// the next declaration; an error outside any procedure ends the parse.
Program parse(const QString &text);

} // namespace quor::report::script
