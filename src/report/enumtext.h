#pragma once

// The words a template file uses for each enumeration of the model, one table per enumeration,
// read by the loader and written by the writer. The first entry of a value is the word written;
// later entries of the same value are older or rarer spellings that are only read.
#include <quor/report/format.h>
#include <quor/report/template.h>

#include <QString>
#include <QStringView>

#include <cstddef>
#include <type_traits>

namespace quor::report::enumtext {

template<typename Value> struct Entry
{
    Value value;
    const char16_t *text;
};

inline constexpr Entry<LineStyle> LineStyles[] = {
    {LineStyle::Solid, u"fsSolid"},
    {LineStyle::Dash, u"fsDash"},
    {LineStyle::Dot, u"fsDot"},
    {LineStyle::DashDot, u"fsDashDot"},
    {LineStyle::DashDotDot, u"fsDashDotDot"},
    {LineStyle::Double, u"fsDouble"},
    {LineStyle::Dot, u"fsAltDot"},
};

inline constexpr Entry<DisplayFormat::Kind> FormatKinds[] = {
    {DisplayFormat::None, u""},
    {DisplayFormat::Text, u"fkText"},
    {DisplayFormat::Numeric, u"fkNumeric"},
    {DisplayFormat::DateTime, u"fkDateTime"},
    {DisplayFormat::Boolean, u"fkBoolean"},
};

inline constexpr Entry<ObjectAlign> ObjectAligns[] = {
    {ObjectAlign::None, u"baNone"},
    {ObjectAlign::Left, u"baLeft"},
    {ObjectAlign::Right, u"baRight"},
    {ObjectAlign::Center, u"baCenter"},
    {ObjectAlign::Width, u"baWidth"},
    {ObjectAlign::Bottom, u"baBottom"},
    {ObjectAlign::Client, u"baClient"},
};

inline constexpr Entry<StretchMode> StretchModes[] = {
    {StretchMode::None, u"smDontStretch"},
    {StretchMode::ActualHeight, u"smActualHeight"},
    {StretchMode::MaxHeight, u"smMaxHeight"},
};

inline constexpr Entry<ShiftMode> ShiftModes[] = {
    {ShiftMode::Always, u"smAlways"},
    {ShiftMode::WhenOverlapped, u"smWhenOverlapped"},
    {ShiftMode::DontShift, u"smDontShift"},
};

inline constexpr Entry<HAlign> HAligns[] = {
    {HAlign::Left, u"haLeft"},
    {HAlign::Center, u"haCenter"},
    {HAlign::Right, u"haRight"},
    {HAlign::Block, u"haBlock"},
};

inline constexpr Entry<VAlign> VAligns[] = {
    {VAlign::Top, u"vaTop"},
    {VAlign::Center, u"vaCenter"},
    {VAlign::Bottom, u"vaBottom"},
};

// ReportObject::shape
inline constexpr Entry<int> Shapes[] = {
    {0, u"skRectangle"},
    {1, u"skRoundRectangle"},
    {2, u"skEllipse"},
    {3, u"skTriangle"},
    {4, u"skDiamond"},
    {5, u"skDiagonal1"},
    {6, u"skDiagonal2"},
};

// ReportObject::checkStyle
inline constexpr Entry<int> CheckStyles[] = {
    {0, u"csCross"},
    {1, u"csCheck"},
    {2, u"csLineMark"},
    {3, u"csPlus"},
};

// ReportObject::gradientVertical
inline constexpr Entry<bool> GradientStyles[] = {
    {false, u"gsHorizontal"},
    {true, u"gsVertical"},
};

// The class of each kind of object. The memo's other classes are read as memos.
inline constexpr Entry<ReportObject::Kind> ObjectClasses[] = {
    {ReportObject::Memo, u"TfrxMemoView"},
    {ReportObject::Line, u"TfrxLineView"},
    {ReportObject::Shape, u"TfrxShapeView"},
    {ReportObject::Picture, u"TfrxPictureView"},
    {ReportObject::Barcode, u"TfrxBarCodeView"},
    {ReportObject::Barcode2D, u"TfrxBarcode2DView"},
    {ReportObject::CheckBox, u"TfrxCheckBoxView"},
    {ReportObject::Rich, u"TfrxRichView"},
    {ReportObject::Subreport, u"TfrxSubreport"},
    {ReportObject::Gradient, u"TfrxGradientView"},
    {ReportObject::Chart, u"TfrxChartView"},
    {ReportObject::Memo, u"TfrxSysMemoView"},
    {ReportObject::Memo, u"TfrxDMPMemoView"},
    {ReportObject::Memo, u"TfrxTableCell"},
};

inline constexpr Entry<BandType> BandClasses[] = {
    {BandType::ReportTitle, u"TfrxReportTitle"},
    {BandType::ReportSummary, u"TfrxReportSummary"},
    {BandType::PageHeader, u"TfrxPageHeader"},
    {BandType::PageFooter, u"TfrxPageFooter"},
    {BandType::ColumnHeader, u"TfrxColumnHeader"},
    {BandType::ColumnFooter, u"TfrxColumnFooter"},
    {BandType::Header, u"TfrxHeader"},
    {BandType::Footer, u"TfrxFooter"},
    {BandType::MasterData, u"TfrxMasterData"},
    {BandType::DetailData, u"TfrxDetailData"},
    {BandType::SubdetailData, u"TfrxSubdetailData"},
    {BandType::GroupHeader, u"TfrxGroupHeader"},
    {BandType::GroupFooter, u"TfrxGroupFooter"},
    {BandType::Child, u"TfrxChild"},
    {BandType::Overlay, u"TfrxOverlay"},
    {BandType::ReportTitle, u"TfrxDMPReportTitle"},
};

// The word written for `value`; `fallback` for a value the table lacks.
template<typename Value, std::size_t N>
QString toText(const Entry<Value> (&table)[N], std::type_identity_t<Value> value, const QString &fallback = {})
{
    for (const Entry<Value> &e : table) {
        if (e.value == value)
            return QString::fromUtf16(e.text);
    }
    return fallback;
}

// The value of the word `text`, exactly as written; false when the table has no such word.
template<typename Value, std::size_t N> bool fromText(const Entry<Value> (&table)[N], QStringView text, Value *value)
{
    for (const Entry<Value> &e : table) {
        if (text == QStringView(e.text)) {
            *value = e.value;
            return true;
        }
    }
    return false;
}

// The value whose word ends in `name` after its lower-case prefix ("center" for haCenter),
// compared without regard to case; `fallback` when none does.
template<typename Value, std::size_t N>
Value fromName(const Entry<Value> (&table)[N], QStringView name, std::type_identity_t<Value> fallback)
{
    for (const Entry<Value> &e : table) {
        QStringView word(e.text);
        qsizetype i = 0;
        while (i < word.size() && word[i].isLower())
            ++i;
        if (word.mid(i).compare(name, Qt::CaseInsensitive) == 0)
            return e.value;
    }
    return fallback;
}

} // namespace quor::report::enumtext
