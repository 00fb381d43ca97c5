/*
 * Checks the editor's file helpers. It decodes host bytes into lines with a detected encoding,
 * writes lines back with CRLF endings, and checks how writes and reads fail. It also works out the
 * program, working and file folders and reads the FTP settings from the working folder. The folder
 * test changes shared state in a set order: it writes server.ini, overrides the login name, clears
 * that override, then turns the per-user folders off again.
 */
#include "testservers.h"
#include <quor/editor/editorfiles.h>
#include <quor/shared/useful.h>

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using editor::Encoding;

namespace {

TEST(EditorFiles, SplitsLinesAndDetectsTheEncoding)
{
    // Each case pairs raw bytes with the lines and encoding decodeHostText should give. CRLF, LF
    // and a lone CR each end one line, and a final ending adds no empty line, so "a\r\n\r\n\n"
    // gives a, empty, empty.
    struct Case
    {
        QByteArray bytes;
        QStringList lines;
        Encoding encoding;
    };
    // The last case holds a zero byte, so its QByteArray is built with an explicit length of 8,
    // since a bare literal would stop at the zero; the zero stays in the line and the text is
    // still UTF-8.
    const Case cases[] = {
        {"", {}, Encoding::Utf8},
        {"one", {u"one"_s}, Encoding::Utf8},
        {"one\r\n", {u"one"_s}, Encoding::Utf8},
        {"a\r\nb\nc\rd", {u"a"_s, u"b"_s, u"c"_s, u"d"_s}, Encoding::Utf8},
        {"a\r\n\r\n\n", {u"a"_s, u""_s, u""_s}, Encoding::Utf8},
        {"\r\n", {u""_s}, Encoding::Utf8},
        {"\xef\xbb\xbf\xc3\x9c"
         "ber\n\xe2\x82\xac",
            {u"\u00dcber"_s, u"\u20ac"_s}, Encoding::Utf8},
        // Not valid UTF-8: each byte is its Latin-1 character.
        {"Caf\xe9\r\nna\xefve", {u"Caf\u00e9"_s, u"na\u00efve"_s}, Encoding::Latin1},
        {"ok \xc3\x28", {u"ok \u00c3("_s}, Encoding::Latin1},
        {QByteArray("nul\0byte", 8), {QString::fromLatin1("nul\0byte", 8)}, Encoding::Utf8},
    };
    for (const Case &c : cases) {
        // Prints the case's bytes with any failure, so a failing case can be told apart from the
        // others in the loop.
        SCOPED_TRACE(c.bytes.toStdString());
        const editor::HostText text = editor::decodeHostText(c.bytes);
        EXPECT_EQ(text.lines, c.lines);
        EXPECT_EQ(text.encoding, c.encoding);
    }
}

TEST(EditorFiles, WritesLinesBackInTheirEncoding)
{
    // Every line, the last one included, ends with CRLF, so no lines give no bytes and one empty
    // line gives a lone CRLF.
    EXPECT_EQ(editor::encodeLines({}, Encoding::Utf8), QByteArray());
    EXPECT_EQ(editor::encodeLines({u""_s}, Encoding::Utf8), QByteArray("\r\n"));
    // Latin-1 writes each character as a single byte, and every line, the last one included, gets
    // its CRLF.
    EXPECT_EQ(editor::encodeLines({u"na\u00efve"_s, u"x"_s}, Encoding::Latin1), QByteArray("na\xefve\r\nx\r\n"));
    EXPECT_EQ(editor::encodeLines({u"na\u00efve"_s}, Encoding::Utf8), QByteArray("na\xc3\xafve\r\n"));
    // Typed text that Latin-1 cannot hold is kept whole as UTF-8 rather than turned into "?".
    EXPECT_EQ(
        editor::encodeLines({u"caf\u00e9 5\u20ac"_s}, Encoding::Latin1), QByteArray("caf\xc3\xa9 5\xe2\x82\xac\r\n"));

    QTemporaryDir dir;
    QString error;
    // The missing subfolder is never created, so the write fails and error receives the system's
    // text for the missing path.
    EXPECT_FALSE(editor::writeLines(dir.filePath(u"missing/body.txt"_s), {u"a"_s}, Encoding::Utf8, &error));
    EXPECT_EQ(error, u"No such file or directory"_s);
    editor::HostText text;
    // This file was never written, so the read must fail; the error text is not checked here.
    EXPECT_FALSE(editor::readHostText(dir.filePath(u"quoreditor.txt"_s), &text, &error));
}

TEST(EditorFiles, FindsFoldersAndSettings)
{
    QTemporaryDir program;
    const QString root = program.path() + u'/';
    // The general section holds all four FTP fields that are read back below from the working
    // folder.
    ASSERT_TRUE(writeFile(root + u"quorexceldis.ini"_s,
        "[general]\r\nftpip=10.0.0.1\r\nftpuser=host\r\nftppass=pw\r\nftpremotedir=/out\r\n"));

    // Without server.ini, both the program folder and the working folder are the given path with a
    // trailing slash, and the file folder is its txt subfolder.
    editor::Folders folders = editor::folders(program.path());
    EXPECT_EQ(folders.programFolder, root);
    EXPECT_EQ(folders.workingFolder, root);
    EXPECT_EQ(folders.fileFolder, root + u"txt/"_s);
    const editor::FtpSettings settings = Useful::ReadExcelDisFtpSettings(folders.workingFolder);
    EXPECT_EQ(settings.ftpip, u"10.0.0.1"_s);
    EXPECT_EQ(settings.ftpuser, u"host"_s);
    EXPECT_EQ(settings.ftppass, u"pw"_s);
    EXPECT_EQ(settings.ftpremotedir, u"/out"_s);

    // On a terminal server every user has a folder of their own, with their own settings.
    ASSERT_TRUE(writeFile(root + u"server.ini"_s, "[TerminalServices]\r\nWTS=1\r\n"));
    // With WTS=1 the working and file folders move under ADSuserProfiles/<login>/ inside the
    // program folder.
    Useful::overrideCurrentUserNameForTesting(u"alice"_s);
    folders = editor::folders(program.path());
    EXPECT_EQ(folders.workingFolder, root + u"ADSuserProfiles/alice/"_s);
    EXPECT_EQ(folders.fileFolder, root + u"ADSuserProfiles/alice/txt/"_s);
    EXPECT_EQ(Useful::ReadExcelDisFtpSettings(folders.workingFolder).ftpip, QString()); // none there yet

    // A login name that could leave the program folder is not used as a folder.
    Useful::overrideCurrentUserNameForTesting(u".."_s);
    // A login of ".." is refused, so the working folder falls back to the program folder itself.
    EXPECT_EQ(editor::folders(program.path()).workingFolder, root);
    // Clearing the override lets the rest of the test and later tests see the real login name
    // again.
    Useful::overrideCurrentUserNameForTesting({});

    // WTS=0 turns the per-user folders off even though server.ini still exists.
    ASSERT_TRUE(writeFile(root + u"server.ini"_s, "[TerminalServices]\r\nWTS=0\r\n"));
    EXPECT_EQ(editor::folders(program.path()).workingFolder, root);
}

} // namespace
