/*
 * Interprets a template's script: the parsed Program's procedures act as the event handlers and
 * functions the template names. Impl is the expression context for every expression a handler
 * evaluates, and it resolves names against variables, Set values, string lists, the template's
 * components and the host. bind collects the components by lower-case name; on the first call
 * only, it also registers and checks the handlers, evaluates globals and constants, and runs the
 * main block. run then calls one handler, resetting its step count and frames unless another
 * handler is waiting on it. Exceeding a handler's step limit stops only that call, while exceeding
 * a report-wide budget of steps, time or text records a failure that blocks every later handler.
 */
#include "script.h"
#include "scriptcheck.h"
#include "scriptprogram.h"
#include "scriptproperties.h"

#include <QElapsedTimer>
#include <QSet>

#include <cmath>

using namespace Qt::StringLiterals;

namespace quor::report::script {

// A script's string list, as a variable holds it: the index of the list the interpreter keeps.
struct ListHandle
{
    // -1 means no list; listOf also rejects an index beyond the lists made so far.
    int index = -1;
};

} // namespace quor::report::script

Q_DECLARE_METATYPE(quor::report::script::ListHandle)

namespace quor::report {

using namespace script;

namespace {

// A deeper call stops the handler the way a spent step budget does, without a report failure.
constexpr int maxCallDepth = 64; // procedures calling procedures, while running
// Example: a list of 3 lines holding 10 characters in all adds 10 + 3*16 = 58 to listChars.
constexpr qint64 listEntryCost = 16; // characters a list's entry counts for beyond its text

} // namespace

// The interpreter state shared by all handlers of one report. Variables, Set values, lists and
// budgets persist across run calls; frames last only for one call.
struct Script::Impl final : ExpressionContext
{
    // When type is set, coerce converts each assigned value to it; parameters and Result have no
    // type, so they take values as they come.
    struct Var
    {
        QVariant value;
        QString type;
    };
    struct Frame
    {
        QHash<QString, Var> vars; // parameters, locals, Result
        QHash<QString, QVariant> consts;
    };
    // Filled in for counts(): start sets missing and skipped, and each call sets ran or stopped.
    struct HandlerState
    {
        QString name; // as the template writes it
        bool missing = false;
        bool ran = false;
        bool stopped = false;
        QString skipped; // why it does not run
    };
    enum class Flow { Normal, Exit, Break, Continue };

    QString templateName;
    Program program;
    QHash<QString, int> procIndex; // lower-case name -> index in program.procedures
    Template *templ = nullptr;
    Host host;
    QHash<QString, Target> targets; // lower-case component name
    QHash<QString, Var> globals;
    QHash<QString, QVariant> consts;
    QHash<QString, QVariant> setValues; // Set('name', value)
    QHash<QString, HandlerState> handlers; // lower-case handler name
    bool started = false;
    std::vector<Frame> frames;
    int steps = 0; // in the current handler call
    bool stopped = false;
    int callDepth = 0;
    int nesting = 0; // handlers running, one waiting for the other
    // The report's budgets.
    qint64 reportSteps = 0;
    // The sum of the texts of 4096 characters or more counted by admitText; it never goes down.
    qint64 madeText = 0;
    qint64 spentMs = 0; // in earlier handler calls
    QElapsedTimer clock; // runs while a handler does
    QString running; // the handler, as the template writes it
    QString failure;
    std::vector<QStringList> lists; // made by TStringList.Create, for the whole report
    qint64 listChars = 0; // held by all lists, with listEntryCost for each entry

    // --- string lists -----------------------------------------------------------------------

    // The list the variable `name` (lower case) holds; null when it holds none.
    QStringList *listOf(const QString &name)
    {
        // The variable must hold a ListHandle whose index is within lists; anything else means the
        // name holds no list.
        Var *v = findVar(name);
        if (!v || v->value.metaType() != QMetaType::fromType<ListHandle>())
            return nullptr;
        const int index = v->value.value<ListHandle>().index;
        return index >= 0 && index < int(lists.size()) ? &lists[std::size_t(index)] : nullptr;
    }

    QVariant newList()
    {
        // The number of lists is capped by the same budget that caps Set values.
        if (int(lists.size()) >= host.budget.setValues) {
            fail(u"it made more than %1 string lists"_s.arg(host.budget.setValues));
            return {};
        }
        // Lists are never removed from lists, not even by Free, so every handle stays usable for
        // the whole report.
        if (!charge(1))
            return {};
        lists.emplace_back();
        return QVariant::fromValue(ListHandle {int(lists.size()) - 1});
    }

    // Admits `line` into a list: its text and the lists' total within the budgets.
    bool admitLine(const QString &line)
    {
        // The line is charged as made text, then the running total of all lists is checked against
        // the madeText budget as well.
        if (!admitText(line.size(), line.size()))
            return false;
        listChars += line.size() + listEntryCost;
        if (listChars > host.budget.madeText)
            return fail(u"it made more than %1 characters of text"_s.arg(host.budget.madeText));
        return true;
    }
    void forgetLines(const QStringList &lines)
    {
        for (const QString &l : lines)
            listChars -= l.size() + listEntryCost;
    }

    // A list's text is its lines joined by memoText plus a trailing CRLF, or empty for an empty
    // list.
    static QString listText(const QStringList &l) { return l.isEmpty() ? QString() : memoText(l) + u"\r\n"_s; }

    QVariant listCall(QStringList &l, ListMember m, const QVariantList &args)
    {
        // Index arguments are converted through double and truncated toward zero.
        const auto index = [&](int i) { return qlonglong(expression::toDouble(args.value(i))); };
        switch (m) {
        case ListMember::Add:
        case ListMember::Insert: {
            const QString line = expression::toString(args.value(m == ListMember::Add ? 0 : 1));
            if (!admitLine(line))
                return {};
            // Add appends. Insert clamps its position to 0..size, so Insert(-5, s) puts s first
            // and Insert(99, s) on a two-line list puts it last. Both return the position used.
            const qlonglong at = m == ListMember::Add ? l.size() : std::clamp(index(0), 0LL, qlonglong(l.size()));
            l.insert(qsizetype(at), line);
            return at;
        }
        case ListMember::Delete:
            // An out-of-range Delete does nothing.
            if (index(0) >= 0 && index(0) < l.size()) {
                forgetLines({l[qsizetype(index(0))]});
                l.removeAt(qsizetype(index(0)));
            }
            break;
        case ListMember::Clear:
        // Free only empties the list; its slot in lists stays.
        case ListMember::Free:
            forgetLines(l);
            l.clear();
            break;
        case ListMember::Strings:
            return index(0) >= 0 && index(0) < l.size() ? l[qsizetype(index(0))] : QString();
        case ListMember::IndexOf:
            // IndexOf is charged for reading listChars, the text of all lists, not just this one.
            if (!admitText(listChars, 0))
                return {};
            return qlonglong(l.indexOf(expression::toString(args.value(0))));
        case ListMember::Count:
            return qlonglong(l.size());
        case ListMember::Text:
            // Text is charged as making a string of listChars characters.
            if (!admitText(0, listChars))
                return {};
            return listText(l);
        case ListMember::None:
            break;
        }
        return {};
    }

    // Replaces the contents line by line; if the budget refuses a line, the lines before it stay
    // and the rest are dropped.
    void setListText(QStringList &l, const QString &text)
    {
        forgetLines(l);
        l.clear();
        for (const QString &line : memoLines(text)) {
            if (!admitLine(line))
                return;
            l.append(line);
        }
    }

    // --- values ---------------------------------------------------------------------------

    static QVariant defaultValue(const QString &type)
    {
        // Maps declared types to defaults. Any type containing "int", and byte, word and cardinal,
        // get 0; the floating types get 0.0; types containing "string", and char, get an empty
        // string; boolean gets false. String lists and unknown types get an invalid value.
        if (isStringListType(type))
            return {};
        if (type.contains(u"int") || type == u"byte" || type == u"word" || type == u"cardinal")
            return 0LL;
        if (type == u"real" || type == u"double" || type == u"extended" || type == u"currency" || type == u"single")
            return 0.0;
        if (type.contains(u"string") || type == u"char")
            return QString();
        if (type == u"boolean")
            return false;
        return {};
    }
    static QVariant coerce(const QVariant &v, const QString &type)
    {
        // Uses the same type groups as defaultValue. Integers are clamped to ±9e18 so they fit in
        // qlonglong, then truncated, so 3.7 becomes 3 and -3.7 becomes -3. A string-list variable
        // accepts only a ListHandle.
        if (isStringListType(type))
            return v.metaType() == QMetaType::fromType<ListHandle>() ? v : QVariant();
        if (type.contains(u"int") || type == u"byte" || type == u"word" || type == u"cardinal")
            return qlonglong(std::trunc(std::clamp(expression::toDouble(v), -9e18, 9e18)));
        if (type == u"real" || type == u"double" || type == u"extended" || type == u"currency" || type == u"single")
            return expression::toDouble(v);
        if (type.contains(u"string") || type == u"char")
            return expression::toString(v);
        if (type == u"boolean")
            return expression::toBool(v);
        return v;
    }

    // Only the innermost frame is searched before the globals, so a procedure sees its own locals
    // and the globals but not its caller's locals.
    Var *findVar(const QString &lower)
    {
        if (!frames.empty()) {
            auto it = frames.back().vars.find(lower);
            if (it != frames.back().vars.end())
                return &*it;
        }
        auto it = globals.find(lower);
        return it == globals.end() ? nullptr : &*it;
    }

    bool readProperty(const Target &t, const QString &prop, QVariant *value)
    {
        const Property *p = findProperty(t, prop);
        if (!p)
            return false;
        *value = p->get(t);
        return true;
    }

    void writeProperty(Target t, const QString &prop, const QVariant &v, const ExprNode *valueNode)
    {
        // Writes to an unknown or read-only property are ignored.
        if (const Property *p = findProperty(t, prop); p && p->set)
            p->set(t, v, valueNode);
    }

    // --- ExpressionContext ----------------------------------------------------------------

    bool field(const QString &dataset, const QString &f, QVariant *value) override
    {
        return host.context->field(dataset, f, value);
    }
    bool variable(const QString &name, QVariant *value) override
    {
        // Names are looked up in this order. First come variables (frame, then global), then frame
        // constants and global constants. Dotted names come next: list creation, a list's Count or
        // Text, engine values, a band's dataset.recordcount, and component properties. Then named
        // constants, Set values and the host's variables. Last, a bare component name evaluates to
        // the name itself.
        const QString lower = name.trimmed().toLower();
        if (Var *v = findVar(lower)) {
            *value = v->value;
            return true;
        }
        if (!frames.empty()) {
            const auto c = frames.back().consts.constFind(lower);
            if (c != frames.back().consts.cend()) {
                *value = *c;
                return true;
            }
        }
        const auto c = consts.constFind(lower);
        if (c != consts.cend()) {
            *value = *c;
            return true;
        }
        const qsizetype dot = lower.indexOf(u'.');
        if (dot > 0) {
            const QString head = lower.left(dot);
            // TStringList.Create in an expression makes a new list each time it is evaluated.
            if (lower == u"tstringlist.create") {
                *value = newList();
                return true;
            }
            if (QStringList *l = listOf(head)) {
                const ListMember m = findListMember(QStringView(lower).mid(dot + 1));
                // Only members that take no argument can be read as plain names; the others go
                // through function.
                if (m == ListMember::Count || m == ListMember::Text) {
                    *value = listCall(*l, m, {});
                    return true;
                }
            }
            if (head == u"engine")
                return host.engineValue && host.engineValue(lower.mid(dot + 1), value);
            const auto t = targets.constFind(head);
            if (t != targets.cend() && t->band && lower.mid(dot + 1) == u"dataset.recordcount") {
                *value = host.recordCount ? host.recordCount(t->band->dataSet) : 0LL;
                return true;
            }
            if (t != targets.cend() && readProperty(*t, lower.mid(dot + 1), value))
                return true;
        }
        if (namedConstant(lower, value))
            return true;
        const auto s = setValues.constFind(lower);
        if (s != setValues.cend()) {
            *value = *s;
            return true;
        }
        // The host receives the name as written, not the trimmed lower-case form used above.
        if (host.context->variable(name, value))
            return true;
        if (targets.contains(lower)) { // a component named as a value (Sender, a band for Child)
            *value = name;
            return true;
        }
        return false;
    }
    bool function(const QString &name, const QVariantList &args, QVariant *value) override
    {
        // Get('name') reads a Set value first, then the host's variable of that lower-case name;
        // it reports success even when neither has the name.
        if (name == u"GET") {
            const QString key = args.isEmpty() ? QString() : expression::toString(args[0]).toLower();
            const auto s = setValues.constFind(key);
            if (s != setValues.cend())
                *value = *s;
            else
                host.context->variable(key, value);
            return true;
        }
        const QString lowerName = name.toLower();
        if (const qsizetype dot = lowerName.indexOf(u'.'); dot > 0) {
            if (QStringList *l = listOf(lowerName.left(dot))) {
                *value = listCall(*l, findListMember(QStringView(lowerName).mid(dot + 1)), args);
                return true;
            }
        }
        Target target;
        // A component method matching the name is taken before a script function of the same name.
        if (const Method m = findMethod(targets, name, true, &target); m != Method::None) {
            *value = callMethod(m, target, args, nullptr);
            return true;
        }
        const auto it = procIndex.constFind(name.toLower());
        // Script procedures that are not functions cannot be called from an expression; their
        // names fall through to the host.
        if (it != procIndex.cend() && program.procedures[*it].isFunction) {
            *value = call(program.procedures[*it], args, QString());
            return true;
        }
        return host.context->function(name, args, value);
    }
    bool aggregate(
        const QString &name, const ExprPtr &argument, const QString &band, int flags, QVariant *value) override
    {
        return host.context->aggregate(name, argument, band, flags, value);
    }
    void unknown(const QString &what) override { host.context->unknown(what); }

    // --- running --------------------------------------------------------------------------

    bool step()
    {
        // Counts one statement against the handler's own limit, which stops the handler without
        // failing the report, and charges one step to the report's budget.
        if (stopped)
            return false;
        if (++steps > host.budget.handlerSteps) {
            stopped = true;
            return false;
        }
        return charge(1);
    }

    // Spends `units` of the report's steps; checks the clock now and then.
    bool charge(qint64 units)
    {
        if (!failure.isEmpty())
            return false;
        reportSteps += units;
        if (reportSteps > host.budget.reportSteps)
            return fail(u"it went past the report's budget of %1 steps"_s.arg(host.budget.reportSteps));
        // The clock is read only when the total crosses a multiple of 1024, or when a single
        // charge is that large. Example: going from 2040 to 2050 gives 2050 & 1023 = 2, which is
        // less than 10, so the time is checked.
        if ((reportSteps & 1023) < units || units >= 1024) {
            if (spentMs + clock.elapsed() > host.budget.milliseconds)
                return fail(u"it ran longer than %1 seconds"_s.arg(double(host.budget.milliseconds) / 1000.0));
        }
        return true;
    }

    bool fail(const QString &why)
    {
        // Only the first failure is kept; it names the handler that was running then.
        if (failure.isEmpty())
            failure = u"%1: script handler %2 stopped the report: %3"_s.arg(
                templateName, running.isEmpty() ? u"(main block)"_s : running, why);
        stopped = true;
        return false;
    }

    bool admitText(qint64 read, qint64 size) override
    {
        if (!failure.isEmpty())
            return false;
        // read counts characters scanned and size counts characters made; the charge is their sum
        // divided by 256, so under 256 characters costs no step.
        if (size > host.budget.textLength)
            return fail(u"it would make a text longer than %1 characters"_s.arg(host.budget.textLength));
        // Short texts, which every report makes row after row, do not count: only large ones can
        // fill the memory, held in variables or values set.
        if (size >= 4096)
            madeText += size;
        if (madeText > host.budget.madeText)
            return fail(u"it made more than %1 characters of text"_s.arg(host.budget.madeText));
        return charge((read + size) / 256);
    }

    QVariant eval(const ExprPtr &e)
    {
        // Once the handler has stopped nothing is evaluated, so the rest of the statement gets
        // invalid values.
        if (!e || stopped)
            return {};
        return expression::evaluate(*e, *this);
    }

    void assign(const QString &target, const QVariant &v, const ExprNode *valueNode)
    {
        // A plain name assigns to a variable, coerced to its declared type; unknown names are
        // ignored. A dotted name sets a list's Text or a component property, and any other list
        // member is ignored.
        const QString lower = target.toLower();
        const qsizetype dot = lower.indexOf(u'.');
        if (dot < 0) {
            if (Var *var = findVar(lower))
                var->value = coerce(v, var->type);
            return;
        }
        if (QStringList *l = listOf(lower.left(dot))) {
            if (findListMember(QStringView(lower).mid(dot + 1)) == ListMember::Text)
                setListText(*l, expression::toString(v));
            return;
        }
        const auto t = targets.constFind(lower.left(dot));
        if (t != targets.cend())
            writeProperty(*t, lower.mid(dot + 1), v, valueNode);
    }

    // When sender is given, it replaces the first parameter, so the handler's first parameter
    // names the component that fired it. Missing arguments arrive as invalid values, and declared
    // locals start at their type's default.
    QVariant call(const Procedure &p, const QVariantList &args, const QString &sender)
    {
        if (callDepth >= maxCallDepth) {
            stopped = true;
            return {};
        }
        if (!p.body)
            return {};
        Frame f;
        for (std::size_t i = 0; i < p.params.size(); ++i) {
            QVariant a = i < std::size_t(args.size()) ? args[qsizetype(i)] : QVariant();
            if (i == 0 && !sender.isEmpty())
                a = sender;
            f.vars.insert(p.params[i], {a, QString()});
        }
        for (const VarDecl &v : p.locals) {
            if (v.type == u"const")
                f.consts.insert(v.name, QVariant());
            else
                f.vars.insert(v.name, {defaultValue(v.type), v.type});
        }
        if (p.isFunction)
            f.vars.insert(u"result"_s, {QVariant(), QString()});
        // The frame is pushed before initial values are evaluated, so those values can read the
        // parameters and earlier locals.
        frames.push_back(std::move(f));
        ++callDepth;
        // Constants and initial values may use the ones before them.
        for (const VarDecl &v : p.locals) {
            if (v.type == u"const")
                frames.back().consts[v.name] = eval(v.init);
            else if (v.init)
                frames.back().vars[v.name].value = coerce(eval(v.init), v.type);
        }
        exec(*p.body);
        --callDepth;
        // This is the function's Result, or an invalid value for a procedure.
        QVariant result = frames.back().vars.value(u"result"_s).value;
        frames.pop_back();
        return result;
    }

    Flow exec(const Stmt &s)
    {
        // Each statement costs a step first. The returned Flow tells the enclosing blocks and
        // loops whether to go on, leave a loop, or leave the procedure.
        if (!step())
            return Flow::Exit;
        switch (s.kind) {
        case Stmt::Block:
            for (const StmtPtr &b : s.body) {
                if (!b)
                    continue;
                const Flow f = exec(*b);
                if (f != Flow::Normal)
                    return f;
            }
            // A stop inside an expression ends the block even when the last statement returned
            // Normal.
            return stopped ? Flow::Exit : Flow::Normal;
        case Stmt::Assign: {
            const QVariant v = eval(s.value);
            if (!stopped)
                assign(s.target, v, s.value.get());
            return stopped ? Flow::Exit : Flow::Normal;
        }
        case Stmt::Call:
            return callStatement(s);
        case Stmt::If: {
            const bool c = expression::toBool(eval(s.value));
            // body[0] is the then branch, and body[1] the else branch when there is one.
            const std::size_t branch = c ? 0 : 1;
            if (stopped)
                return Flow::Exit;
            if (branch < s.body.size() && s.body[branch])
                return exec(*s.body[branch]);
            return Flow::Normal;
        }
        case Stmt::Case: {
            const QVariant v = eval(s.value);
            // Labels are tried in order, and a from..to range is inclusive; the first match runs
            // its body. The else body is the last entry of body.
            for (std::size_t i = 0; i < s.labels.size(); ++i) {
                for (const Label &l : s.labels[i]) {
                    const QVariant from = eval(l.from);
                    bool match = false;
                    if (l.to) {
                        const QVariant to = eval(l.to);
                        match = compare(v, from) >= 0 && compare(v, to) <= 0;
                    } else {
                        match = compare(v, from) == 0;
                    }
                    if (match)
                        return i < s.body.size() && s.body[i] ? exec(*s.body[i]) : Flow::Normal;
                }
            }
            if (s.hasElse && !s.body.empty() && s.body.back())
                return exec(*s.body.back());
            return stopped ? Flow::Exit : Flow::Normal;
        }
        case Stmt::For: {
            // The bounds are evaluated once and truncated to integers; the loop variable must
            // already exist.
            const qlonglong from = qlonglong(expression::toDouble(eval(s.value)));
            const qlonglong to = qlonglong(expression::toDouble(eval(s.limit)));
            Var *var = findVar(s.target);
            if (!var || stopped)
                return stopped ? Flow::Exit : Flow::Normal;
            // When downTo is set the loop counts down; Continue from the body moves on to the next
            // value.
            for (qlonglong i = from; s.downTo ? i >= to : i <= to; s.downTo ? --i : ++i) {
                // The pointer is fetched anew each pass instead of being kept across the body,
                // whose calls change frames.
                var = findVar(s.target);
                if (!var || !step())
                    break;
                var->value = i;
                const Flow f = s.body.empty() || !s.body[0] ? Flow::Normal : exec(*s.body[0]);
                if (f == Flow::Break)
                    break;
                if (f == Flow::Exit)
                    return f;
            }
            return stopped ? Flow::Exit : Flow::Normal;
        }
        case Stmt::While:
            // A step is charged before each test, so even a loop with an empty body stops at the
            // budget.
            while (step() && expression::toBool(eval(s.value)) && !stopped) {
                const Flow f = s.body.empty() || !s.body[0] ? Flow::Normal : exec(*s.body[0]);
                if (f == Flow::Break)
                    break;
                if (f == Flow::Exit)
                    return f;
            }
            return stopped ? Flow::Exit : Flow::Normal;
        case Stmt::Repeat:
            // The body runs first, then the loop ends once the condition turns true.
            for (;;) {
                Flow f = Flow::Normal;
                for (const StmtPtr &b : s.body) {
                    if (b && (f = exec(*b)) != Flow::Normal)
                        break;
                }
                if (f == Flow::Break)
                    break;
                if (f == Flow::Exit)
                    return f;
                if (!step() || expression::toBool(eval(s.value)) || stopped)
                    break;
            }
            return stopped ? Flow::Exit : Flow::Normal;
        case Stmt::Exit:
            return Flow::Exit;
        case Stmt::Break:
            return Flow::Break;
        case Stmt::Continue:
            return Flow::Continue;
        }
        return Flow::Normal;
    }

    // When both sides convert to numbers they compare numerically, so "10" and 9 give 10 > 9;
    // otherwise their strings are compared with QString::compare.
    static int compare(const QVariant &a, const QVariant &b)
    {
        bool okA = false, okB = false;
        const double x = expression::toDouble(a, &okA), y = expression::toDouble(b, &okB);
        if (okA && okB)
            return x < y ? -1 : (x > y ? 1 : 0);
        return QString::compare(expression::toString(a), expression::toString(b));
    }

    Flow callStatement(const Stmt &s)
    {
        const QString lower = s.target.toLower();
        // Inc and Dec read the named target, add or subtract the step (1 by default), and store a
        // whole result as an integer and any other as a double. Inc(x, 0.5) on 2 gives 2.5, and
        // Dec(x) on 3 gives 2. The target is used as written, so it can also be a component
        // property.
        if (lower == u"inc" || lower == u"dec") {
            if (s.args.empty() || !s.args[0])
                return Flow::Normal;
            const QVariant by = s.args.size() > 1 ? eval(s.args[1]) : QVariant(1LL);
            const QString name = s.args[0]->name;
            QVariant cur;
            variable(name, &cur);
            const double d = expression::toDouble(cur) + (lower == u"inc" ? 1 : -1) * expression::toDouble(by);
            // Results of magnitude 9e15 or more stay doubles, since doubles no longer hold every
            // integer around there.
            assign(name, d == std::trunc(d) && std::fabs(d) < 9e15 ? QVariant(qlonglong(d)) : QVariant(d), nullptr);
            return stopped ? Flow::Exit : Flow::Normal;
        }
        QVariantList args;
        for (const ExprPtr &a : s.args)
            args.append(eval(a));
        // Set('Name', v) stores v under the lower-case name. A new name past the setValues budget
        // fails the report, while overwriting an existing name is always allowed.
        if (lower == u"set") {
            if (args.isEmpty() || stopped)
                return stopped ? Flow::Exit : Flow::Normal;
            const QString key = expression::toString(args[0]).toLower();
            if (!setValues.contains(key) && setValues.size() >= host.budget.setValues) {
                fail(u"it set more than %1 values"_s.arg(host.budget.setValues));
                return Flow::Exit;
            }
            setValues.insert(key, args.value(1));
            return Flow::Normal;
        }
        // Next come script procedures, then list member calls on a variable, then component or
        // engine methods, in that order.
        const auto it = procIndex.constFind(lower);
        if (it != procIndex.cend() && !stopped) {
            call(program.procedures[*it], args, QString());
        } else if (const qsizetype dot = lower.indexOf(u'.'); !stopped && dot > 0 && listOf(lower.left(dot))) {
            listCall(*listOf(lower.left(dot)), findListMember(QStringView(lower).mid(dot + 1)), args);
        } else if (!stopped) {
            Target target;
            const Method m = findMethod(targets, s.target, false, &target);
            if (m != Method::None)
                callMethod(m, target, args, s.args.empty() ? nullptr : s.args[0].get());
        }
        return stopped ? Flow::Exit : Flow::Normal;
    }

    // Runs a component's or the engine's method; `firstArg` is the first argument as written,
    // for the ones that take a component. Each charges the report's budget for what it reads and
    // makes, like the expression functions do.
    QVariant callMethod(Method m, Target &target, const QVariantList &args, const ExprNode *firstArg)
    {
        const auto index = [&](int i) { return qlonglong(expression::toDouble(args.value(i))); };
        ReportObject *o = target.object;
        switch (m) {
        case Method::None:
            break;
        case Method::ShowBand: {
            // ShowBand finds its band by the argument as written, a component name, not by its
            // value; it charges one step plus one per object in the band.
            const auto band = targets.constFind(firstArg ? firstArg->name.toLower() : QString());
            if (band == targets.cend() || !band->band || !charge(1 + qint64(band->band->objects.size())))
                return {};
            if (host.showBand)
                host.showBand(band->band->name);
            break;
        }
        case Method::NewPage:
            if (charge(16) && host.newPage)
                host.newPage();
            break;
        case Method::LinesClear:
            o->text.clear();
            break;
        case Method::LinesAdd:
        case Method::LinesInsert: {
            const QString line = expression::toString(args.value(m == Method::LinesAdd ? 0 : 1));
            // Charged for reading the memo and making a text of its old length plus the line and a
            // line break.
            if (!admitText(o->text.size() + line.size(), o->text.size() + line.size() + 2))
                return {};
            QStringList lines = memoLines(o->text);
            // Insert clamps its position just as a list's Insert does.
            const qlonglong at
                = m == Method::LinesAdd ? lines.size() : std::clamp(index(0), 0LL, qlonglong(lines.size()));
            lines.insert(qsizetype(at), line);
            o->text = memoText(lines);
            return at;
        }
        case Method::LinesDelete:
        case Method::LinesStrings: {
            if (!admitText(o->text.size(), 0))
                return {};
            QStringList lines = memoLines(o->text);
            const qlonglong at = index(0);
            // Out of range, Strings gives an empty string and Delete does nothing.
            if (at < 0 || at >= lines.size())
                return m == Method::LinesStrings ? QVariant(QString()) : QVariant();
            if (m == Method::LinesStrings)
                return lines[qsizetype(at)];
            lines.removeAt(qsizetype(at));
            o->text = memoText(lines);
            break;
        }
        case Method::PictureLoad: {
            if (!charge(64) || !host.picture)
                return {};
            const QImage image = host.picture(expression::toString(args.value(0)));
            if (!image.isNull())
                o->image = image;
            break;
        }
        case Method::PictureAssign: {
            // Assign(Other) copies another component's picture, named as written, and Assign(nil)
            // clears it; any other name leaves it unchanged. For a dotted source such as
            // Pic.Picture, the part before the dot is used.
            const QString from = firstArg ? firstArg->name.toLower() : QString();
            const auto source = targets.constFind(from.section(u'.', 0, 0));
            if (from == u"nil")
                o->image = QImage();
            else if (source != targets.cend() && source->object)
                o->image = source->object->image;
            break;
        }
        }
        return {};
    }

    // Maps each page, band and object name, in lower case, to a pointer into the template. A later
    // duplicate replaces an earlier one, so page objects win over band objects of the same name.
    // Unnamed components are dropped.
    void collectTargets()
    {
        targets.clear();
        for (Page &p : templ->pages) {
            targets.insert(p.name.toLower(), {nullptr, nullptr, &p});
            for (Band &b : p.bands) {
                targets.insert(b.name.toLower(), {nullptr, &b, nullptr});
                for (ReportObject &o : b.objects)
                    targets.insert(o.name.toLower(), {&o, nullptr, nullptr});
            }
            for (ReportObject &o : p.objects)
                targets.insert(o.name.toLower(), {&o, nullptr, nullptr});
        }
        targets.remove(QString());
    }

    void reference(const QString &name)
    {
        // The first spelling of a handler name is kept for messages.
        if (!name.isEmpty() && !handlers.contains(name.toLower()))
            handlers[name.toLower()].name = name;
    }

    // Runs once, from the first bind. It registers every handler name the template uses, marks
    // undeclared ones as missing, and asks the checker why others cannot run. It then evaluates
    // constants and globals in order and runs the main block.
    void start()
    {
        reference(templ->onStartReport);
        reference(templ->onStopReport);
        for (const Page &p : templ->pages) {
            reference(p.events.beforePrint);
            reference(p.events.afterPrint);
            for (const Band &b : p.bands) {
                reference(b.events.beforePrint);
                reference(b.events.afterPrint);
                reference(b.events.afterData);
                for (const ReportObject &o : b.objects) {
                    reference(o.events.beforePrint);
                    reference(o.events.afterPrint);
                    reference(o.events.afterData);
                }
            }
            for (const ReportObject &o : p.objects) {
                reference(o.events.beforePrint);
                reference(o.events.afterPrint);
            }
        }
        if (!program.error.isEmpty() && host.warn)
            host.warn(u"%1: the script does not parse, %2"_s.arg(templateName, program.error));
        const Checker checker(program, procIndex, targets, host.hasFunction);
        for (auto it = handlers.begin(); it != handlers.end(); ++it) {
            // A handler is reported missing only when the script parsed with nothing unsupported;
            // otherwise the checker gives the reason.
            if (program.unsupported.isEmpty() && program.error.isEmpty() && !procIndex.contains(it.key())) {
                it->missing = true;
                it->skipped = u"missing"_s;
                if (host.warn)
                    host.warn(u"%1: the template names the script handler %2, which the script does not declare"_s.arg(
                        templateName, it->name));
                continue;
            }
            it->skipped = checker.skipReason(it.key());
            if (!it->skipped.isEmpty() && host.warn)
                host.warn(u"%1: script handler %2 skipped: %3"_s.arg(templateName, it->name, it->skipped));
        }
        // Global variables and constants, then the main block, when it stays within what we run.
        running.clear();
        clock.start();
        for (const auto &[name, value] : program.consts)
            consts.insert(name, eval(value));
        for (const VarDecl &v : program.globals)
            globals.insert(v.name, {v.init ? coerce(eval(v.init), v.type) : defaultValue(v.type), v.type});
        if (program.main && program.unsupported.isEmpty() && checker.checkStmt(*program.main, nullptr).isEmpty()) {
            steps = 0;
            exec(*program.main);
            // stopped is reset, so a main block cut off by its step limit does not keep handlers
            // from running.
            stopped = false;
        }
        spentMs += clock.elapsed();
    }
};

// Parses the script once. Procedures are indexed by lower-case name, and a later procedure with
// the same name takes over the index.
Script::Script(const QString &templateName, const QString &text)
    : d(std::make_unique<Impl>())
{
    d->templateName = templateName;
    d->program = script::parse(text);
    for (int i = 0; i < int(d->program.procedures.size()); ++i)
        d->procIndex.insert(d->program.procedures[std::size_t(i)].name.toLower(), i);
}

Script::~Script() = default;

QStringList Script::errors() const
{
    QStringList list;
    if (!d->program.error.isEmpty())
        list.append(d->program.error);
    for (const Procedure &p : d->program.procedures) {
        if (!p.error.isEmpty())
            list.append(u"%1: %2"_s.arg(p.name, p.error));
    }
    return list;
}

QStringList Script::procedureNames() const
{
    QStringList list;
    for (const Procedure &p : d->program.procedures)
        list.append(p.name);
    return list;
}

// bind may be called again with another template or host. The targets are collected anew each
// time, but start runs only on the first call.
void Script::bind(Template *templ, const Host &host)
{
    d->templ = templ;
    d->host = host;
    d->collectTargets();
    if (!d->started) {
        d->started = true;
        d->start();
    }
}

void Script::run(const QString &name, const QString &sender)
{
    if (name.isEmpty() || !d->templ)
        return;
    const QString lower = name.toLower();
    auto it = d->handlers.find(lower);
    // A handler the template never names, or one the checker skipped, does not run; after a report
    // failure no handler runs at all.
    if (it == d->handlers.end() || !it->skipped.isEmpty())
        return;
    if (!d->failure.isEmpty())
        return;
    // Missing handlers always carry a skip reason, so lower is present in procIndex here.
    const Procedure &p = d->program.procedures[d->procIndex.value(lower)];
    if (d->nesting > 0) {
        // A handler the engine runs while another waits (the band an Engine.ShowBand prints):
        // it spends the waiting handler's steps and clock, on frames above its own.
        if (d->stopped)
            return;
        const QString outer = d->running;
        ++d->nesting;
        d->running = it->name;
        d->call(p, {}, sender);
        d->running = outer;
        --d->nesting;
        it = d->handlers.find(lower);
        if (!d->failure.isEmpty() || d->stopped)
            it->stopped = true;
        else
            it->ran = true;
        return;
    }
    // An outermost handler starts with a fresh step count, no frames and its own clock.
    d->steps = 0;
    d->stopped = false;
    d->frames.clear();
    d->callDepth = 0;
    d->running = it->name;
    d->clock.start();
    ++d->nesting;
    d->call(p, {}, sender);
    --d->nesting;
    d->spentMs += d->clock.elapsed();
    // Let go of what the handler's frames held before the next call.
    d->frames.clear();
    it = d->handlers.find(lower);
    // A report failure marks the handler stopped. A spent step limit also marks it stopped, with a
    // warning the first time. A call that finishes marks it ran.
    if (!d->failure.isEmpty()) {
        it->stopped = true;
    } else if (d->stopped) {
        if (!it->stopped && d->host.warn)
            d->host.warn(u"%1: script handler %2 stopped after %3 steps"_s.arg(d->templateName, p.name)
                             .arg(d->host.budget.handlerSteps));
        it->stopped = true;
    } else {
        it->ran = true;
    }
    // stopped is cleared so the next handler can run.
    d->stopped = false;
}

QString Script::failure() const
{
    return d->failure;
}

// Each handler counts once, in the first category that applies: missing, skipped, stopped, ran, or
// otherwise not reached.
ScriptCounts Script::counts() const
{
    ScriptCounts c;
    for (const Impl::HandlerState &h : std::as_const(d->handlers)) {
        if (h.missing)
            ++c.missing;
        else if (!h.skipped.isEmpty())
            ++c.skipped;
        else if (h.stopped)
            ++c.stopped;
        else if (h.ran)
            ++c.run;
        else
            ++c.notReached;
    }
    return c;
}

// True when the template names any handler at all, on the report, a page, a band or an object; the
// script text is not looked at.
bool Script::needed(const Template &t)
{
    const auto has = [](const EventHandlers &e) {
        return !e.beforePrint.isEmpty() || !e.afterPrint.isEmpty() || !e.afterData.isEmpty();
    };
    if (!t.onStartReport.isEmpty() || !t.onStopReport.isEmpty())
        return true;
    for (const Page &p : t.pages) {
        if (has(p.events))
            return true;
        for (const Band &b : p.bands) {
            if (has(b.events))
                return true;
            for (const ReportObject &o : b.objects) {
                if (has(o.events))
                    return true;
            }
        }
        for (const ReportObject &o : p.objects) {
            if (has(o.events))
                return true;
        }
    }
    return false;
}

} // namespace quor::report
