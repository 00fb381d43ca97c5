/*
 * Checks DisplayFormat::apply for numeric, date-time, boolean and text kinds, with formats set
 * field by field or parsed from an inline tag by fromTag. The parameterised Apply test builds one
 * format per case, taking the thousand separator as whichever of comma or point is not the
 * decimal. Money formats are checked under several default locales, which the test switches and
 * then restores.
 */
#include <quor/report/format.h>

#include <QDate>
#include <QLocale>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace quor::report;

namespace {

// One case: the kind and format string, the decimal separator as a single character, the value to
// format and its expected text.
struct FormatCase
{
    DisplayFormat::Kind kind;
    const char *formatStr;
    char decimal;
    QVariant value;
    const char *expected;
};

class DisplayFormats : public ::testing::TestWithParam<FormatCase>
{
};

TEST_P(DisplayFormats, Apply)
{
    const FormatCase &c = GetParam();
    DisplayFormat f;
    f.kind = c.kind;
    f.formatStr = QString::fromUtf8(c.formatStr);
    f.decimalSeparator = QLatin1Char(c.decimal);
    // With ',' as decimal, 1234567.891 becomes 1.234.567,89; with '.', 1234.5 becomes 1,234.50.
    f.thousandSeparator = c.decimal == ',' ? u'.' : u',';
    EXPECT_EQ(f.apply(c.value).toStdString(), std::string(c.expected));
}

// Shared moment for the date and time cases: 5 March 2024 at 14:07:09.
const QDateTime when(QDate(2024, 3, 5), QTime(14, 7, 9));

// Numeric text such as "1234.5" is parsed before formatting, while "n/a" passes through unchanged.
// %f adds no grouping, and ',0.00##' keeps two to four decimals, so 0.12345 rounds to 0.1235. Text
// around a placeholder such as "R$ " is kept. In date patterns mm means month, but minutes after
// hh. Date strings are read in both ISO and day/month/year order. Boolean picks the second word of
// "No,Yes" for true, and Text ignores its format.
INSTANTIATE_TEST_SUITE_P(Census, DisplayFormats,
    ::testing::Values(FormatCase {DisplayFormat::Numeric, "%2.2n", ',', 1234567.891, "1.234.567,89"},
        FormatCase {DisplayFormat::Numeric, "%2.2n", '.', u"1234.5"_s, "1,234.50"},
        FormatCase {DisplayFormat::Numeric, "%2.2f", '.', 1234.567, "1234.57"},
        FormatCase {DisplayFormat::Numeric, "%2.4f", '.', 2, "2.0000"},
        FormatCase {DisplayFormat::Numeric, ",0.00##", '.', 1234.5, "1,234.50"},
        FormatCase {DisplayFormat::Numeric, ",0.00##", '.', 0.12345, "0.1235"},
        FormatCase {DisplayFormat::Numeric, "%g", '.', 2.5, "2.5"},
        FormatCase {DisplayFormat::Numeric, "R$ %2.2n", ',', 10, "R$ 10,00"},
        FormatCase {DisplayFormat::Numeric, "000", '.', 7, "007"},
        FormatCase {DisplayFormat::Numeric, "%2.2n", '.', u"n/a"_s, "n/a"},
        FormatCase {DisplayFormat::DateTime, "dd/mm/yyyy", '.', when, "05/03/2024"},
        FormatCase {DisplayFormat::DateTime, "yyyy-mm-dd", '.', u"2024-03-05"_s, "2024-03-05"},
        FormatCase {DisplayFormat::DateTime, "hh:mm", '.', when, "14:07"},
        FormatCase {DisplayFormat::DateTime, "mm/yyyy", '.', u"05/03/2024"_s, "03/2024"},
        FormatCase {DisplayFormat::DateTime, "dd 'de' mm", '.', when, "05 de 03"},
        FormatCase {DisplayFormat::Boolean, "No,Yes", '.', true, "Yes"},
        FormatCase {DisplayFormat::Text, "%2.2n", '.', 5, "5"}));

TEST(DisplayFormat, InlineTagsSetTheSeparator)
{
    // The first letter picks the kind (n numeric, d date-time) and the rest is the format. A comma
    // inside %2,2n makes comma the decimal and point the thousands separator, as the first two
    // lines show.
    EXPECT_EQ(DisplayFormat::fromTag(u"n%2,2n").apply(1234.5), u"1.234,50"_s);
    EXPECT_EQ(DisplayFormat::fromTag(u"n%2.2n").apply(1234.5), u"1,234.50"_s);
    EXPECT_EQ(DisplayFormat::fromTag(u"ddd/mm/yyyy").apply(when), u"05/03/2024"_s);
    EXPECT_EQ(DisplayFormat::fromTag(u"dhh:mm:ss").apply(when), u"14:07:09"_s);
    EXPECT_EQ(DisplayFormat::fromTag(u"n#000").apply(5), u"005"_s);
}

// Money takes the currency symbol of the locale, on its side, with the template's separators.
TEST(DisplayFormat, MoneyCarriesTheLocaleCurrencySymbol)
{
    // Default locale as it was before the loop, put back at the end so later tests run under it.
    const QLocale saved;
    const struct
    {
        QLocale locale;
        const char *format;
        double value;
        const char *expected;
    } cases[] = {
        {QLocale(QLocale::Portuguese, QLocale::Brazil), "%2.2m", 1234.5, "R$ 1.234,50"},
        {QLocale(QLocale::Portuguese, QLocale::Brazil), "%2.2m", -80, "-R$ 80,00"},
        {QLocale(QLocale::English, QLocale::UnitedStates), "%2.2m", 1234.5, "$1.234,50"},
        {QLocale(QLocale::German, QLocale::Germany), "Total %2.2m", 5, "Total 5,00 €"},
        {QLocale::c(), "%2.2m", -80, "-80,00"},
    };
    for (const auto &c : cases) {
        // Set before the format is built, so apply sees this case's locale as the default.
        QLocale::setDefault(c.locale);
        DisplayFormat f;
        f.kind = DisplayFormat::Numeric;
        f.formatStr = QString::fromUtf8(c.format);
        f.decimalSeparator = u',';
        f.thousandSeparator = u'.';
        // Locales put a no-break space between symbol and number.
        EXPECT_EQ(f.apply(c.value).replace(QChar(0xA0), u' ').toStdString(), std::string(c.expected))
            << c.locale.name().toStdString();
    }
    QLocale::setDefault(saved);
}

} // namespace
