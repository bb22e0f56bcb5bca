#pragma once

#include "platform/Export.h"
#include "platform/ui/ControlSite.h"

#include <cstdint>
#include <string>

namespace platform {

// Thrown by DataExchange::Fail and caught by ControlSite::UpdateData.
struct KORVEL_API DataExchangeFailure
{
};

// One run of DoDataExchange: loading the controls from the members (save false) or storing
// them back with checks (save true). The DDX_ functions exchange one control each; the DDV_
// functions that follow one check the value just stored and, when it is out of range, show
// the framework's message naming the range, put the focus back on that control and end the
// exchange.
class KORVEL_API DataExchange
{
public:
    DataExchange(ControlSite& site, bool saveAndValidate) : m_bSaveAndValidate(saveAndValidate), m_site(site)
    {
    }

    const bool m_bSaveAndValidate;

    ControlSite& Site() const { return m_site; }
    // The control the following checks refer to.
    QWidget* PrepareCtrl(int id);
    QWidget* PrepareEditCtrl(int id);
    int LastControlId() const { return m_lastId; }
    // Focus on the last prepared control (an edit's text selected), then ends the exchange.
    [[noreturn]] void Fail();

private:
    ControlSite& m_site;
    int m_lastId = 0;
    bool m_lastIsEdit = false;
};

// Check boxes: 0 unchecked, 1 checked, 2 indeterminate.
KORVEL_API void DDX_Check(DataExchange& dx, int id, std::int32_t& value);
// The index of the checked button of the radio group that starts at id (-1 none).
KORVEL_API void DDX_Radio(DataExchange& dx, int id, std::int32_t& value);
// Edits (and labels, editable combo boxes): numbers as "%d", "%u", "%.15g", "%.6g".
KORVEL_API void DDX_Text(DataExchange& dx, int id, std::int32_t& value);
KORVEL_API void DDX_Text(DataExchange& dx, int id, std::uint32_t& value);
KORVEL_API void DDX_Text(DataExchange& dx, int id, std::int64_t& value);
KORVEL_API void DDX_Text(DataExchange& dx, int id, double& value);
KORVEL_API void DDX_Text(DataExchange& dx, int id, float& value);
KORVEL_API void DDX_Text(DataExchange& dx, int id, std::string& value);
// Combo boxes: the selected index (-1 none); the text (loading selects the first item that
// begins with it, ignoring case; Exact: the item equal to it).
KORVEL_API void DDX_CBIndex(DataExchange& dx, int id, std::int32_t& index);
KORVEL_API void DDX_CBString(DataExchange& dx, int id, std::string& value);
KORVEL_API void DDX_CBStringExact(DataExchange& dx, int id, std::string& value);
// List boxes.
KORVEL_API void DDX_LBIndex(DataExchange& dx, int id, std::int32_t& index);
KORVEL_API void DDX_LBString(DataExchange& dx, int id, std::string& value);
// Sliders and spin buttons: the position.
KORVEL_API void DDX_Slider(DataExchange& dx, int id, std::int32_t& value);

KORVEL_API void DDV_MinMaxInt(DataExchange& dx, std::int32_t value, std::int32_t minVal, std::int32_t maxVal);
KORVEL_API void DDV_MinMaxUInt(DataExchange& dx, std::uint32_t value, std::uint32_t minVal,
                               std::uint32_t maxVal);
KORVEL_API void DDV_MinMaxLongLong(DataExchange& dx, std::int64_t value, std::int64_t minVal,
                                   std::int64_t maxVal);
KORVEL_API void DDV_MinMaxDouble(DataExchange& dx, double value, double minVal, double maxVal);
KORVEL_API void DDV_MinMaxFloat(DataExchange& dx, float value, float minVal, float maxVal);
// Loading limits the edit to maxChars characters; storing refuses a longer text.
KORVEL_API void DDV_MaxChars(DataExchange& dx, const std::string& value, int maxChars);

} // namespace platform
