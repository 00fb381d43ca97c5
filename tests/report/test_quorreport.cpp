// The command-line tool's commands for template authors: `save` writes a template back through
// the template writer, `render --sample` fills it with sample values.
#include "testtools.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

QString fixture(const QString &name)
{
    return QStringLiteral(QUOR_REPORT_FIXTURES) + u'/' + name;
}

struct ToolRun
{
    int exitCode = -1;
    QString out, err;
};

ToolRun quorreport(
    const QStringList &args, const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
{
    QProcess p;
    p.setProcessEnvironment(environment);
    p.start(QStringLiteral(QUORREPORT_BINARY), args);
    ToolRun r;
    if (!p.waitForFinished(60000))
        return r;
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(Quorreport, SaveWritesTheTemplateBack)
{
    QTemporaryDir dir;
    const QString out = dir.filePath(u"out.fr3"_s);
    const ToolRun ok = quorreport({u"save"_s, fixture(u"designer_kept.fr3"_s), out});
    EXPECT_EQ(ok.exitCode, 0) << ok.err.toStdString();
    EXPECT_EQ(ok.out, u"designer_kept.fr3: written to %1\n"_s.arg(out));
    EXPECT_EQ(readAll(out), readAll(fixture(u"designer_kept.fr3"_s)));

    const struct
    {
        QStringList args;
        QString error;
    } failures[] = {
        {{u"save"_s, fixture(u"designer_kept.fr3"_s), u"/proc/out.fr3"_s},
            u"quorreport: cannot write /proc/out.fr3: "_s},
        {{u"save"_s, dir.filePath(u"missing.fr3"_s), out},
            u"quorreport: cannot open "_s + dir.filePath(u"missing.fr3"_s)},
        {{u"save"_s, fixture(u"designer_kept.fr3"_s)}, u"usage: quorreport"_s},
    };
    for (const auto &f : failures) {
        const ToolRun r = quorreport(f.args);
        EXPECT_NE(r.exitCode, 0) << f.error.toStdString();
        EXPECT_TRUE(r.err.contains(f.error)) << r.err.toStdString();
    }
    EXPECT_EQ(readAll(out), readAll(fixture(u"designer_kept.fr3"_s))); // the failed runs left it alone
}

// Qt's own warnings stay off the terminal of a run without a display unless QUOR_DEBUG asks for them.
TEST(Quorreport, QtWarningsOnlyWhenDebugging)
{
    QTemporaryDir dir;
    for (const bool debug : {false, true}) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(u"XDG_RUNTIME_DIR"_s);
        env.remove(u"QUOR_DEBUG"_s);
        env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        if (debug)
            env.insert(u"QUOR_DEBUG"_s, u"1"_s);
        const ToolRun r = quorreport({u"save"_s, fixture(u"designer_kept.fr3"_s), dir.filePath(u"out.fr3"_s)}, env);
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        EXPECT_EQ(r.err.contains(u"XDG_RUNTIME_DIR"_s), debug) << r.err.toStdString();
    }
}

TEST(Quorreport, RenderWithSampleValuesFillsEveryField)
{
    if (const QString missing = missingTools({u"pdftotext"_s}); !missing.isEmpty())
        QUOR_SKIP_UNLESS_REQUIRED(missing.toStdString() + " is not installed");
    QTemporaryDir dir;
    const QString pdf = dir.filePath(u"out.pdf"_s);
    const ToolRun r = quorreport({u"render"_s, fixture(u"simple_list.fr3"_s), u"--pdf"_s, pdf, u"--sample"_s});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // Three rows: the field names, then numbers from 1000 and 2000 up by column.
    const QString text = pdfText(pdf);
    for (const QString &expected : {u"Invoice NUMBER"_s, u"ITEM"_s, u"1000"_s, u"1,001.00"_s, u"2000"_s, u"2,001.00"_s})
        EXPECT_TRUE(text.contains(expected)) << expected.toStdString() << " not in " << text.toStdString();
    // A field given on the command line binds over the sample row.
    const ToolRun given = quorreport(
        {u"render"_s, fixture(u"simple_list.fr3"_s), u"--pdf"_s, pdf, u"--sample"_s, u"--field"_s, u"NUMBER=A-17"_s});
    ASSERT_EQ(given.exitCode, 0) << given.err.toStdString();
    EXPECT_TRUE(pdfText(pdf).contains(u"Invoice A-17"_s));
}

// The same job gives the same bytes in every process, though Qt's writer lists fonts in hash
// order and hash seeds differ per process; SOURCE_DATE_EPOCH fixes the creation date too.
TEST(Quorreport, RendersTheSameBytesEachRun)
{
    QTemporaryDir dir;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(u"QT_HASH_SEED"_s);
    const auto render = [&](const QString &name, const QProcessEnvironment &e) {
        const QString pdf = dir.filePath(name);
        const ToolRun r = quorreport({u"render"_s, fixture(u"many_faces.fr3"_s), u"--pdf"_s, pdf}, e);
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        return readAll(pdf);
    };
    // Eight faces: the chance that three processes list them in one order by luck is small.
    const QByteArray first = render(u"1.pdf"_s, env);
    ASSERT_GE(first.count("/BaseFont"), 8);
    const QRegularExpression dates(u"/CreationDate \\(D:[0-9]{14}(Z|[+-][0-9]{2}'[0-9]{2}')\\)"_s);
    const auto dateless
        = [&](QByteArray pdf) { return QString::fromLatin1(pdf).replace(dates, u"/CreationDate ()"_s); };
    EXPECT_EQ(dateless(render(u"2.pdf"_s, env)), dateless(first));
    EXPECT_EQ(dateless(render(u"3.pdf"_s, env)), dateless(first));

    env.insert(u"SOURCE_DATE_EPOCH"_s, u"1700000000"_s);
    const QByteArray fixed = render(u"4.pdf"_s, env);
    EXPECT_EQ(render(u"5.pdf"_s, env), fixed);
    // Both the dictionary readers see and the one Qt wrote first carry that date.
    EXPECT_EQ(fixed.count("/CreationDate (D:20231114221320Z)"), 2);
    EXPECT_EQ(fixed.count("/CreationDate"), 2);
}

} // namespace
