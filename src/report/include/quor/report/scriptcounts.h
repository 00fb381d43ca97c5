#pragma once

namespace quor::report {

// How a template's event handlers fared in one preparation, counted once per handler the
// template names: ran (at least once, never stopped), skipped (outside the script language the
// engine runs, or not parsed), stopped (ran past the step limit), never reached (its band or
// object did not print), or missing (the script declares no such procedure, so there is
// nothing to run; designers leave such names behind when a procedure is deleted).
struct ScriptCounts
{
    int run = 0;
    int skipped = 0;
    int stopped = 0;
    int notReached = 0;
    int missing = 0;
    int total() const { return run + skipped + stopped + notReached + missing; }
    ScriptCounts &operator+=(const ScriptCounts &o)
    {
        run += o.run;
        skipped += o.skipped;
        stopped += o.stopped;
        notReached += o.notReached;
        missing += o.missing;
        return *this;
    }
};

} // namespace quor::report
