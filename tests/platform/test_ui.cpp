/*
 * Tests for the message-box layer: the style number's decoding into buttons, icon and default
 * button, plus two backends that need no screen. The scripted backend records every box and note
 * and answers from a queue. The unattended backend answers each box with its default button and
 * writes boxes and notes to standard error.
 */
#include <quor/platform/ui.h>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(Ui, StyleTable)
{
    struct Case
    {
        int style;
        QList<ui::Button> buttons;
        ui::Icon icon;
        ui::Button defaultButton;
    } cases[] = {
        {16, {ui::IDOK}, ui::Icon::Error, ui::IDOK},
        {64, {ui::IDOK}, ui::Icon::Information, ui::IDOK},
        {52, {ui::IDYES, ui::IDNO}, ui::Icon::Warning, ui::IDYES},
        {308, {ui::IDYES, ui::IDNO}, ui::Icon::Warning, ui::IDNO},
        {292, {ui::IDYES, ui::IDNO}, ui::Icon::Question, ui::IDNO},
        {289, {ui::IDOK, ui::IDCANCEL}, ui::Icon::Question, ui::IDCANCEL},
        {20, {ui::IDYES, ui::IDNO}, ui::Icon::Error, ui::IDYES},
        {35, {ui::IDYES, ui::IDNO, ui::IDCANCEL}, ui::Icon::Question, ui::IDYES},
    };
    // Each style number must yield exactly the listed buttons in order, the icon and the default
    // button.
    for (const Case &c : cases) {
        const ui::StyleInfo info = ui::styleInfo(c.style);
        EXPECT_EQ(info.buttons, c.buttons) << c.style;
        EXPECT_EQ(info.icon, c.icon) << c.style;
        EXPECT_EQ(info.defaultButton, c.defaultButton) << c.style;
    }
}

TEST(Ui, ScriptedRecordsAndAnswers)
{
    // Later calls to ui::messageBox, attention and note go to this backend and are recorded in it.
    ui::ScriptedBackend &scripted = ui::useScripted();
    scripted.queueAnswer(ui::IDYES);
    EXPECT_EQ(ui::messageBox(u"Erase?"_s, u"Confirm"_s, 308), ui::IDYES);
    // After the single queued answer is used up, the box returns style 308's default, IDNO, as the
    // table above shows.
    EXPECT_EQ(ui::messageBox(u"Again?"_s, u"Confirm"_s, 308), ui::IDNO); // queue empty: default
    ui::attention(u"Broken"_s);
    // attention records a message box with caption "Attention" and style 16, making three boxes so
    // far.
    ASSERT_EQ(scripted.messages.size(), 3);
    EXPECT_EQ(scripted.messages.at(2).caption, u"Attention"_s);
    EXPECT_EQ(scripted.messages.at(2).style, 16);
    EXPECT_EQ(scripted.messages.at(2).text, u"Broken"_s);
    ui::note(u"left undone"_s);
    EXPECT_EQ(scripted.notes, QList<QString> {u"left undone"_s});
    EXPECT_EQ(scripted.messages.size(), 3); // a note is not a message box
}

TEST(Ui, UnattendedTakesTheDefaultButton)
{
    ui::UnattendedBackend backend;
    testing::internal::CaptureStderr();
    // Each box prints "caption: text [default]" and returns that default: Cancel for 289, Yes for
    // 52.
    EXPECT_EQ(backend.show({u"Send?"_s, u"Mail"_s, 289}), ui::IDCANCEL);
    EXPECT_EQ(backend.show({u"Go?"_s, u"Batch"_s, 52}), ui::IDYES);
    backend.note(u"quordesktop: 2 job(s) left"_s);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Mail: Send? [Cancel]"), std::string::npos) << err;
    // A note is printed as its own line, directly after the previous box's line.
    EXPECT_NE(err.find("Batch: Go? [Yes]\nquordesktop: 2 job(s) left\n"), std::string::npos) << err;
    EXPECT_FALSE(backend.interactive());
}
