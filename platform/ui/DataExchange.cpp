/*
 * Moves values between controls and variables in the direction given by m_bSaveAndValidate: the
 * DDX functions read the control when it is set and fill the control otherwise, and the DDV
 * functions check a value just read. PrepareCtrl and PrepareEditCtrl note the control in use; Fail
 * focuses that one and DDV_MaxChars limits it, so a DDV call belongs directly after the DDX call
 * of its value. Bad input shows a message, then Fail throws DataExchangeFailure, which ends the
 * exchange in ControlSite::UpdateData. Variables written before that keep their new values.
 */
#include "platform/ui/DataExchange.h"

#include "platform/Format.h"
#include "platform/WinParse.h"
#include "platform/ui/FrameworkStrings.h"
#include "platform/ui/Prompts.h"
#include "platform/ui/SpinButton.h"

#include <QAbstractSlider>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <limits>

namespace platform {

namespace {

// The site's own catalog is asked first, so its wording of a message takes precedence over the one
// in ProgramTexts.
std::string FrameworkText(const DataExchange& dx, std::uint32_t id)
{
    if (const char* text = dx.Site().Catalog().FindString(id))
        return text;
    return ProgramTexts().String(id);
}

[[noreturn]] void FailWith(DataExchange& dx, std::uint32_t stringId, const std::string& text)
{
    // The message has to come first, because Fail leaves by an exception.
    AfxMessageBox(text, MB_ICONEXCLAMATION, stringId);
    dx.Fail();
}

[[noreturn]] void FailWith(DataExchange& dx, std::uint32_t stringId)
{
    FailWith(dx, stringId, FrameworkText(dx, stringId));
}

// The limits arrive as text, so one function serves signed, unsigned and floating-point ranges.
[[noreturn]] void FailRange(DataExchange& dx, std::uint32_t stringId, const std::string& minText,
                            const std::string& maxText)
{
    FailWith(dx, stringId, FormatMessage(FrameworkText(dx, stringId), minText, maxText));
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

std::string_view Trimmed(std::string_view s)
{
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

// Blanks, an optional sign, decimal digits, blanks: nothing else, and within the range.
bool ParseInteger(std::string_view text, std::int64_t minVal, std::uint64_t maxMagnitude, bool allowMinus,
                  std::int64_t& signedOut, std::uint64_t& unsignedOut)
{
    // Blanks are removed at the ends only, so " -5 " is accepted and "- 5" fails at the inner
    // blank. On failure neither output is written.
    std::string_view s = Trimmed(text);
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    // This also refuses a sign with nothing after it. Where a minus is not allowed, even "-0"
    // fails.
    if (s.empty() || (negative && !allowMinus))
        return false;
    std::uint64_t magnitude = 0;
    for (char c : s) {
        if (c < '0' || c > '9')
            return false;
        const unsigned digit = static_cast<unsigned>(c - '0');
        // Tests for overflow before multiplying. The 64-bit maximum ends in 5: with magnitude
        // 1844674407370955161 the digit 5 still fits, while for 6 the right side drops to
        // 1844674407370955160 and the number is refused.
        if (magnitude > (std::numeric_limits<std::uint64_t>::max() - digit) / 10)
            return false;
        magnitude = magnitude * 10 + digit;
    }
    if (negative) {
        // The magnitude of minVal is built without negating minVal itself, which would overflow
        // for the smallest 64-bit value. For -2147483648 it is 2147483647 + 1 = 2147483648, so
        // that number is accepted and -2147483649 is not.
        if (magnitude > static_cast<std::uint64_t>(-(minVal + 1)) + 1)
            return false;
        // Negated in two steps for the same reason: 2147483648 becomes -2147483647 - 1. Zero is
        // handled apart because magnitude - 1 would wrap around.
        signedOut = magnitude == 0 ? 0 : -static_cast<std::int64_t>(magnitude - 1) - 1;
    } else {
        if (magnitude > maxMagnitude)
            return false;
        signedOut = static_cast<std::int64_t>(magnitude);
    }
    unsignedOut = magnitude;
    return true;
}

bool ParseReal(std::string_view text, double& out)
{
    std::string_view s = Trimmed(text);
    std::size_t consumed = 0;
    const double value = ParseDouble(s, &consumed);
    // The whole text has to be used: "1.5x" stops after 3 of 4 characters and fails. The test for
    // 0 is needed for blank input, where consumed and size would both be 0 and seem to match.
    if (consumed == 0 || consumed != s.size())
        return false;
    out = value;
    return true;
}

std::string ControlText(DataExchange& dx, int id)
{
    return ControlSite::WidgetText(dx.PrepareEditCtrl(id));
}

void SetControlText(DataExchange& dx, int id, const std::string& text)
{
    ControlSite::SetWidgetText(dx.PrepareEditCtrl(id), text);
}

// The control is noted before its type is checked. A missing control and one of another type both
// give std::out_of_range, which UpdateData does not take for a failed check.
template <class T> T* Require(DataExchange& dx, int id)
{
    dx.PrepareCtrl(id);
    return dx.Site().Control<T>(id);
}

std::vector<QRadioButton*> RadioGroup(const ControlSite& site, int firstId)
{
    // The group is a run of radio buttons in registration order, so the order of the Add calls
    // decides each button's index.
    std::vector<QRadioButton*> group;
    bool started = false;
    for (const auto& [id, control] : site.Controls()) {
        if (!started && id != firstId)
            continue;
        // The run ends at the first control that is no radio button, or at a later one marked
        // groupStart; the mark on the first button itself is ignored. If firstId is not a radio
        // button the group is empty.
        auto* radio = qobject_cast<QRadioButton*>(control);
        if (!radio || (started && radio->property("groupStart").toBool()))
            break;
        started = true;
        group.push_back(radio);
    }
    return group;
}

} // namespace

QWidget* DataExchange::PrepareCtrl(int id)
{
    QWidget* control = m_site.Item(id);
    if (!control)
        throw std::out_of_range(Format("dialog %d has no control %d", m_site.TemplateId(), id));
    // Set after the lookup, so a missing id leaves the previous control noted.
    m_lastId = id;
    m_lastIsEdit = false;
    return control;
}

QWidget* DataExchange::PrepareEditCtrl(int id)
{
    QWidget* control = PrepareCtrl(id);
    // Has to follow PrepareCtrl, which clears the flag.
    m_lastIsEdit = true;
    return control;
}

void DataExchange::Fail()
{
    // Selecting the text of an edit lets the user type over the rejected input at once. Controls
    // prepared through PrepareCtrl just get the focus.
    if (QWidget* control = m_site.Item(m_lastId)) {
        control->setFocus(Qt::OtherFocusReason);
        if (m_lastIsEdit)
            if (auto* edit = qobject_cast<QLineEdit*>(control))
                edit->selectAll();
    }
    throw DataExchangeFailure{};
}

void DDX_Check(DataExchange& dx, int id, std::int32_t& value)
{
    auto* box = Require<QAbstractButton>(dx, id);
    auto* check = qobject_cast<QCheckBox*>(box);
    if (dx.m_bSaveAndValidate) {
        // Only a QCheckBox can give 2, for partially checked; other buttons give 0 or 1.
        value = check ? (check->checkState() == Qt::Checked            ? 1
                         : check->checkState() == Qt::PartiallyChecked ? 2
                                                                       : 0)
                      : (box->isChecked() ? 1 : 0);
    } else if (check) {
        // The third state is switched on when a value needs it, so a box loaded with 0 or 1 keeps
        // the setting it had.
        if (value == 2)
            check->setTristate(true);
        check->setCheckState(value == 1 ? Qt::Checked : value == 2 ? Qt::PartiallyChecked : Qt::Unchecked);
    } else {
        box->setChecked(value == 1);
    }
}

void DDX_Radio(DataExchange& dx, int id, std::int32_t& value)
{
    dx.PrepareCtrl(id);
    const std::vector<QRadioButton*> group = RadioGroup(dx.Site(), id);
    if (dx.m_bSaveAndValidate) {
        // Stays -1 when no button is checked or the group is empty.
        value = -1;
        for (std::size_t i = 0; i < group.size(); ++i)
            if (group[i]->isChecked())
                value = static_cast<std::int32_t>(i);
        return;
    }
    // Buttons are set one by one, so a value of -1, or one past the end of the group, leaves them
    // all unchecked.
    for (std::size_t i = 0; i < group.size(); ++i) {
        // Exclusive auto-exclusion would refuse to clear the last checked button.
        const bool exclusive = group[i]->autoExclusive();
        group[i]->setAutoExclusive(false);
        group[i]->setChecked(static_cast<std::int32_t>(i) == value);
        group[i]->setAutoExclusive(exclusive);
    }
}

void DDX_Text(DataExchange& dx, int id, std::int32_t& value)
{
    if (!dx.m_bSaveAndValidate) {
        SetControlText(dx, id, Format("%d", value));
        return;
    }
    std::int64_t s = 0;
    std::uint64_t u = 0;
    // Reading through ControlText also notes the control as an edit, so a failure selects its
    // text. FailWith does not return, so value keeps its old content when parsing fails.
    if (!ParseInteger(ControlText(dx, id), std::numeric_limits<std::int32_t>::min(),
                      std::numeric_limits<std::int32_t>::max(), true, s, u))
        FailWith(dx, AFX_IDP_PARSE_INT);
    value = static_cast<std::int32_t>(s);
}

void DDX_Text(DataExchange& dx, int id, std::uint32_t& value)
{
    if (!dx.m_bSaveAndValidate) {
        SetControlText(dx, id, Format("%u", value));
        return;
    }
    std::int64_t s = 0;
    std::uint64_t u = 0;
    // The result is taken from the magnitude, with 4294967295 as the largest accepted; a minus
    // sign is refused whatever follows it.
    if (!ParseInteger(ControlText(dx, id), 0, std::numeric_limits<std::uint32_t>::max(), false, s, u))
        FailWith(dx, AFX_IDP_PARSE_UINT);
    value = static_cast<std::uint32_t>(u);
}

void DDX_Text(DataExchange& dx, int id, std::int64_t& value)
{
    if (!dx.m_bSaveAndValidate) {
        SetControlText(dx, id, Format("%I64d", value));
        return;
    }
    std::int64_t s = 0;
    std::uint64_t u = 0;
    // The limits are the full 64-bit range, so ParseInteger accepts -9223372036854775808 but
    // refuses 9223372036854775808.
    if (!ParseInteger(ControlText(dx, id), std::numeric_limits<std::int64_t>::min(),
                      std::numeric_limits<std::int64_t>::max(), true, s, u))
        FailWith(dx, AFX_IDP_PARSE_INT);
    value = s;
}

void DDX_Text(DataExchange& dx, int id, double& value)
{
    if (!dx.m_bSaveAndValidate) {
        // 15 significant digits, which a double can hold for any decimal number in its range: 0.1
        // appears as 0.1 and not as 0.10000000000000001.
        SetControlText(dx, id, Format("%.*g", std::numeric_limits<double>::digits10, value));
        return;
    }
    double v = 0;
    if (!ParseReal(ControlText(dx, id), v))
        FailWith(dx, AFX_IDP_PARSE_REAL);
    value = v;
}

void DDX_Text(DataExchange& dx, int id, float& value)
{
    if (!dx.m_bSaveAndValidate) {
        // 6 significant digits for a float, so 0.1f appears as 0.1 although its stored value is
        // nearer to 0.100000001.
        SetControlText(dx, id, Format("%.*g", std::numeric_limits<float>::digits10, value));
        return;
    }
    double v = 0;
    if (!ParseReal(ControlText(dx, id), v))
        FailWith(dx, AFX_IDP_PARSE_REAL);
    value = static_cast<float>(v);
}

void DDX_Text(DataExchange& dx, int id, std::string& value)
{
    if (dx.m_bSaveAndValidate)
        value = ControlText(dx, id);
    else
        SetControlText(dx, id, value);
}

void DDX_CBIndex(DataExchange& dx, int id, std::int32_t& index)
{
    // -1 stands for no selection in both directions; when loading, an index outside the list is
    // treated the same way, so 5 in a list of 3 clears the selection.
    auto* combo = Require<QComboBox>(dx, id);
    if (dx.m_bSaveAndValidate)
        index = combo->currentIndex();
    else
        combo->setCurrentIndex(index >= 0 && index < combo->count() ? index : -1);
}

static void ComboString(DataExchange& dx, int id, std::string& value, Qt::MatchFlags match)
{
    auto* combo = Require<QComboBox>(dx, id);
    if (dx.m_bSaveAndValidate) {
        value = combo->currentText().toStdString();
        return;
    }
    const QString text = QString::fromStdString(value);
    // An empty text is a prefix of every entry and would select the first one, so prefix matching
    // skips the search. A fixed-string match may look for it, as it finds just an entry that is
    // itself empty.
    const int index = text.isEmpty() && !(match & Qt::MatchFixedString) ? -1 : combo->findText(text, match);
    // With no match an editable box takes the text as typed, while a fixed list keeps the
    // selection it had.
    if (index >= 0)
        combo->setCurrentIndex(index);
    else if (combo->isEditable())
        combo->setEditText(text);
}

// "Al" selects the first entry beginning with it, such as "Alpha"; case is ignored.
void DDX_CBString(DataExchange& dx, int id, std::string& value)
{
    ComboString(dx, id, value, Qt::MatchStartsWith);
}

// The entry has to match in full, though not in case: "alpha" selects "Alpha", "Al" does not.
void DDX_CBStringExact(DataExchange& dx, int id, std::string& value)
{
    ComboString(dx, id, value, Qt::MatchFixedString);
}

void DDX_LBIndex(DataExchange& dx, int id, std::int32_t& index)
{
    auto* list = Require<QListWidget>(dx, id);
    if (dx.m_bSaveAndValidate)
        index = list->currentRow();
    else
        list->setCurrentRow(index >= 0 && index < list->count() ? index : -1);
}

void DDX_LBString(DataExchange& dx, int id, std::string& value)
{
    auto* list = Require<QListWidget>(dx, id);
    if (dx.m_bSaveAndValidate) {
        value = list->currentItem() ? list->currentItem()->text().toStdString() : std::string();
        return;
    }
    // Matches by prefix, without regard to case, and takes the first hit. Unlike in ComboString,
    // no match clears the current row, and saving then gives an empty string.
    const auto found = list->findItems(QString::fromStdString(value), Qt::MatchStartsWith);
    list->setCurrentRow(found.isEmpty() ? -1 : list->row(found.front()));
}

void DDX_Slider(DataExchange& dx, int id, std::int32_t& value)
{
    QWidget* control = dx.PrepareCtrl(id);
    // A SpinButton is tried first because it is reached through GetPos and SetPos. Whatever else
    // has the id must be a QAbstractSlider, or Control throws.
    if (auto* spin = qobject_cast<SpinButton*>(control)) {
        if (dx.m_bSaveAndValidate)
            value = spin->GetPos();
        else
            spin->SetPos(value);
        return;
    }
    auto* slider = dx.Site().Control<QAbstractSlider>(id);
    if (dx.m_bSaveAndValidate)
        value = slider->value();
    else
        slider->setValue(value);
}

// Both limits are allowed values. Loading is not checked, so a stored value outside the range is
// still shown and is refused on saving.
void DDV_MinMaxInt(DataExchange& dx, std::int32_t value, std::int32_t minVal, std::int32_t maxVal)
{
    if (dx.m_bSaveAndValidate && (value < minVal || value > maxVal))
        FailRange(dx, AFX_IDP_PARSE_INT_RANGE, Format("%d", minVal), Format("%d", maxVal));
}

void DDV_MinMaxUInt(DataExchange& dx, std::uint32_t value, std::uint32_t minVal, std::uint32_t maxVal)
{
    if (dx.m_bSaveAndValidate && (value < minVal || value > maxVal))
        FailRange(dx, AFX_IDP_PARSE_INT_RANGE, Format("%u", minVal), Format("%u", maxVal));
}

void DDV_MinMaxLongLong(DataExchange& dx, std::int64_t value, std::int64_t minVal, std::int64_t maxVal)
{
    if (dx.m_bSaveAndValidate && (value < minVal || value > maxVal))
        FailRange(dx, AFX_IDP_PARSE_INT_RANGE, Format("%I64d", minVal), Format("%I64d", maxVal));
}

void DDV_MinMaxDouble(DataExchange& dx, double value, double minVal, double maxVal)
{
    constexpr int digits = std::numeric_limits<double>::digits10;
    // Written as a negated "inside" test so that NaN fails too: its comparisons are false, and a
    // test for "outside" would let it pass.
    if (dx.m_bSaveAndValidate && !(value >= minVal && value <= maxVal))
        FailRange(dx, AFX_IDP_PARSE_REAL_RANGE, Format("%.*g", digits, minVal),
                  Format("%.*g", digits, maxVal));
}

void DDV_MinMaxFloat(DataExchange& dx, float value, float minVal, float maxVal)
{
    // The limits in the message are formatted with the same number of digits as DDX_Text uses for
    // a float.
    constexpr int digits = std::numeric_limits<float>::digits10;
    if (dx.m_bSaveAndValidate && !(value >= minVal && value <= maxVal))
        FailRange(dx, AFX_IDP_PARSE_REAL_RANGE, Format("%.*g", digits, minVal),
                  Format("%.*g", digits, maxVal));
}

void DDV_MaxChars(DataExchange& dx, const std::string& value, int maxChars)
{
    if (!dx.m_bSaveAndValidate) {
        // While loading, the limit is set on the edit itself, found through the last prepared
        // control, so the user cannot type past it. Other kinds of control are left as they are
        // and depend on the check when saving.
        if (auto* edit = qobject_cast<QLineEdit*>(dx.Site().Item(dx.LastControlId())))
            edit->setMaxLength(maxChars);
        return;
    }
    // Counts UTF-16 units, as QLineEdit does, and not bytes of UTF-8: "é" counts 1 although it
    // takes two bytes, and a character outside the basic plane counts 2.
    if (QString::fromStdString(value).size() > maxChars)
        FailWith(dx, AFX_IDP_PARSE_STRING_SIZE,
                 FormatMessage(FrameworkText(dx, AFX_IDP_PARSE_STRING_SIZE), Format("%d", maxChars)));
}

} // namespace platform
