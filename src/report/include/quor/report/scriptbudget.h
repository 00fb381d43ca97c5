#pragma once

#include <QtGlobal>

namespace quor::report {

// What a template's script may spend. A handler call past `handlerSteps` statements is stopped
// where it is and the report goes on. The others hold for the whole report (every pass): past
// any of them the script stops for good and the report is abandoned with a message that names
// the template and the handler. A statement is one step; a built-in that reads or makes texts
// costs one step more per 256 characters it touches.
struct ScriptBudget
{
    int handlerSteps = 100000;
    qint64 reportSteps = 10'000'000;
    qint64 textLength = qint64(4) << 20; // characters in one text
    qint64 madeText = qint64(64) << 20; // characters of all the texts of 4096 or more it makes
    int setValues = 10000; // names given values with Set
    qint64 milliseconds = 10000; // wall-clock time spent in handlers
};

} // namespace quor::report
