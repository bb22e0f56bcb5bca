/*
 * Turns the fields of the search window into a find::CFindSearch run over the engine's capture
 * buffers and shows the outcome. A button click goes to Find, which first calls ValidateAndStore;
 * that reads the controls, checks them against the buffers, and sets m_criteria and the channel,
 * record and sample counts Find needs for its ranges. The fields are loaded from CConfig when the
 * window opens and written back only after a successful check. The last match and the match count
 * live in the dialog, so they carry over from one click to the next.
 */
#include "tools/diag/ui/FindDlg.h"

#include "acquisition/StateMachine.h"
#include "board/BoardSystem.h"
#include "board/CaptureBuffer.h"
#include "core/Config.h"
#include "core/Global.h"
#include "core/LogFile.h"
#include "core/ResString.h"
#include "core/StringConversion.h"
#include "core/ui/WindowPosition.h"
#include "platform/Format.h"
#include "platform/WinParse.h"
#include "platform/ui/DataExchange.h"
#include "platform/ui/Prompts.h"
#include "platform/ui/SpinButton.h"
#include "resources/StringIds.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace {

// The position in this table is the value of Mode: OnInitDialog adds the texts in this order and
// the combo index is used directly. The order must therefore stay in step with the mode numbers
// that find::UsesX, find::UsesY and the search work with.
constexpr std::uint32_t kModeTexts[find::kModeCount] = {
    sid::FindModeTimebaseOffset,  sid::FindModeValueEqual,    sid::FindModeValueGreater,
    sid::FindModeValueLess,       sid::FindModeRisingEdge,    sid::FindModeFallingEdge,
    sid::FindModePositiveEqual,   sid::FindModePositiveGreater, sid::FindModePositiveLess,
    sid::FindModeNegativeEqual,   sid::FindModeNegativeGreater, sid::FindModeNegativeLess,
};

// The whole text as an unsigned number in the base (0: decimal, 0x hexadecimal, leading 0
// octal); false when it is not one.
bool ParseUnsigned(const std::string& text, int base, std::uint64_t& value)
{
    // strtoull accepts a sign and would turn "-1" into the largest 64-bit value, so signs are
    // refused before it runs.
    if (text.empty() || text[0] == '-' || text[0] == '+')
        return false;
    // strtoull sets errno on overflow but does not reset it on success, so an old error would
    // otherwise reject a good number.
    errno = 0;
    char* end = nullptr;
    const unsigned long long v = std::strtoull(text.c_str(), &end, base);
    // The end pointer must reach the terminator: "12k" stops at the k and is refused, while in
    // base 0 "0x10" gives 16 and "010" gives 8.
    if (errno != 0 || end == text.c_str() || *end != '\0')
        return false;
    value = v;
    return true;
}

// The whole text as a finite floating-point number, sign allowed; value is left untouched on
// failure. A caller that needs a positive number tests that itself, as the time interval check
// does.
bool ParseNumber(const std::string& text, double& value)
{
    if (text.empty())
        return false;
    errno = 0;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    // strtod also reads "inf" and "nan" and returns infinity for an input like "1e999"; isfinite
    // refuses all three.
    if (end == text.c_str() || *end != '\0' || !std::isfinite(v))
        return false;
    value = v;
    return true;
}

// The engine of the current board system, or null when there is no system. It is fetched anew for
// each use instead of being kept in the dialog.
CStateMachine* Engine()
{
    CBoardSystem* system = CGlobal::Instance().m_boardSystem.get();
    return system ? system->GetEngine() : nullptr;
}

} // namespace

CFindDlg::CFindDlg(QWidget* parent) : CHtmlHelpDialog(IDD, parent)
{
    auto* top = new QVBoxLayout(this);
    auto* what = new QGridLayout;
    what->addWidget(Add<QLabel>(platform::IDC_STATIC), 0, 0); // "&Find"
    what->addWidget(Add<QComboBox>(IDC_MODE), 0, 1, 1, 2);
    what->addWidget(Add<QLabel>(IDC_LABEL_X), 1, 0);
    what->addWidget(Add<QLineEdit>(IDC_VALUE_X), 1, 1);
    what->addWidget(Add<QComboBox>(IDC_UNITS_X), 1, 2);
    what->addWidget(Add<QLabel>(IDC_LABEL_Y), 2, 0);
    what->addWidget(Add<QLineEdit>(IDC_VALUE_Y), 2, 1);
    what->addWidget(Add<QComboBox>(IDC_UNITS_Y), 2, 2);
    top->addLayout(what);

    // One group per range: the "All" radio, the range radio, from (spin) "to" to (spin).
    const auto range = [&](int group, int all, int some, int from, int fromSpin, int toLabel, int to, int toSpin) {
        auto* box = Add<QGroupBox>(group);
        auto* grid = new QGridLayout(box);
        auto* first = Add<QRadioButton>(all);
        first->setProperty("groupStart", true);
        // Qt makes radio buttons exclusive among those with the same parent. Each pair needs its
        // own box as parent, or a choice in one range would clear the choice in another.
        first->setParent(box);
        auto* second = Add<QRadioButton>(some);
        second->setParent(box);
        grid->addWidget(first, 0, 0, 1, 4);
        grid->addWidget(second, 1, 0);
        auto* fromEdit = Add<QLineEdit>(from);
        grid->addWidget(fromEdit, 1, 1);
        auto* spin = Add<platform::SpinButton>(fromSpin);
        spin->SetBuddy(fromEdit);
        grid->addWidget(spin, 1, 2);
        grid->addWidget(Add<QLabel>(toLabel), 1, 3);
        auto* toEdit = Add<QLineEdit>(to);
        grid->addWidget(toEdit, 1, 4);
        auto* spinTo = Add<platform::SpinButton>(toSpin);
        spinTo->SetBuddy(toEdit);
        grid->addWidget(spinTo, 1, 5);
        top->addWidget(box);
    };
    range(2146, IDC_ALL_CHANNELS, IDC_CHANNELS, IDC_CHANNEL_FROM, IDC_CHANNEL_FROM_SPIN, IDC_CHANNEL_TO_LABEL,
          IDC_CHANNEL_TO, IDC_CHANNEL_TO_SPIN);
    range(2154, IDC_ALL_RECORDS, IDC_RECORDS, IDC_RECORD_FROM, IDC_RECORD_FROM_SPIN, IDC_RECORD_TO_LABEL,
          IDC_RECORD_TO, IDC_RECORD_TO_SPIN);
    range(2161, IDC_ALL_SAMPLES, IDC_SAMPLES, IDC_SAMPLE_FROM, IDC_SAMPLE_FROM_SPIN, IDC_SAMPLE_TO_LABEL,
          IDC_SAMPLE_TO, IDC_SAMPLE_TO_SPIN);

    auto* results = Add<QGroupBox>(platform::IDC_STATIC); // "Results"
    auto* grid = new QGridLayout(results);
    const int resultIds[] = {IDC_RESULT_CHANNEL, IDC_RESULT_SAMPLE, IDC_RESULT_RECORD, IDC_RESULT_VALUE};
    // Two label and field pairs per row: i = 1 lands in row 0, columns 2 and 3, and i = 2 in row
    // 1, columns 0 and 1. The order of resultIds has to match the order in which the static labels
    // are added.
    for (int i = 0; i < 4; ++i) {
        grid->addWidget(Add<QLabel>(platform::IDC_STATIC), i / 2, (i % 2) * 2); // "Channel" ...
        auto* edit = Add<QLineEdit>(resultIds[i]);
        edit->setReadOnly(true);
        grid->addWidget(edit, i / 2, (i % 2) * 2 + 1);
    }
    top->addWidget(results);
    auto* buttons = new QHBoxLayout;
    for (const int id : {IDC_FIND_FIRST, IDC_FIND_NEXT, IDC_COUNT, IDC_FIND_LAST, IDC_FIND_PREVIOUS})
        buttons->addWidget(AddButton(id, id == IDC_COUNT));
    top->addLayout(buttons);
    top->addLayout(ButtonRow({platform::IDOK}, IDC_COUNT));

    for (const int id : {IDC_FIND_FIRST, IDC_FIND_NEXT, IDC_COUNT, IDC_FIND_LAST, IDC_FIND_PREVIOUS})
        OnClicked(id, [this, id] { Find(id); });
    // Builds a click handler that sets one range member, 0 for all and 1 for from/to, and then
    // updates the enabled state. The handler keeps a reference to the flag beyond this call, so
    // only members of the dialog may be passed, not locals.
    const auto setRange = [this](std::int32_t& flag, std::int32_t value) {
        return [this, &flag, value] {
            flag = value;
            UpdateControls();
        };
    };
    OnClicked(IDC_ALL_CHANNELS, setRange(ChannelRange, 0));
    OnClicked(IDC_CHANNELS, setRange(ChannelRange, 1));
    OnClicked(IDC_ALL_RECORDS, setRange(RecordRange, 0));
    OnClicked(IDC_RECORDS, setRange(RecordRange, 1));
    OnClicked(IDC_ALL_SAMPLES, setRange(SampleRange, 0));
    OnClicked(IDC_SAMPLES, setRange(SampleRange, 1));
    connect(Control<QComboBox>(IDC_MODE), &QComboBox::currentIndexChanged, this, [this](int index) {
        // An index of -1 means that the combo has no selection, for example after clear(); Mode
        // keeps its value then.
        if (index < 0)
            return;
        Mode = index;
        // The count belongs to the previous kind of search, so it starts again at zero; the last
        // match position is kept.
        m_matchCount = 0;
        UpdateControls();
    });
}

CFindDlg::~CFindDlg() = default;

// Moves the fields between controls and members. The limits here are the wide ones, the configured
// channel count and the fixed record and sample maximums; ValidateAndStore narrows them to what
// the buffers really hold. Each limit check follows the transfer of its own field, because it
// tests the member just filled.
void CFindDlg::DoDataExchange(platform::DataExchange& dx)
{
    using namespace platform;
    DDX_CBIndex(dx, IDC_MODE, Mode);
    DDX_CBIndex(dx, IDC_UNITS_X, UnitsX);
    DDX_CBIndex(dx, IDC_UNITS_Y, UnitsY);
    DDX_Text(dx, IDC_VALUE_X, ValueX);
    DDX_Text(dx, IDC_VALUE_Y, ValueY);
    DDX_Radio(dx, IDC_ALL_CHANNELS, ChannelRange);
    DDX_Radio(dx, IDC_ALL_RECORDS, RecordRange);
    DDX_Radio(dx, IDC_ALL_SAMPLES, SampleRange);
    DDX_Text(dx, IDC_CHANNEL_FROM, ChannelFrom);
    DDV_MinMaxInt(dx, ChannelFrom, 1, m_channelMaximum);
    DDX_Text(dx, IDC_CHANNEL_TO, ChannelTo);
    DDV_MinMaxInt(dx, ChannelTo, 1, m_channelMaximum);
    DDX_Text(dx, IDC_RECORD_FROM, RecordFrom);
    DDV_MinMaxInt(dx, RecordFrom, 1, kRecordMaximum);
    DDX_Text(dx, IDC_RECORD_TO, RecordTo);
    DDV_MinMaxInt(dx, RecordTo, 1, kRecordMaximum);
    DDX_Text(dx, IDC_SAMPLE_FROM, SampleFrom);
    DDV_MinMaxUInt(dx, SampleFrom, 1, kSampleMaximum);
    DDX_Text(dx, IDC_SAMPLE_TO, SampleTo);
    DDV_MinMaxUInt(dx, SampleTo, 1, kSampleMaximum);
}

bool CFindDlg::OnInitDialog()
{
    auto* modes = Control<QComboBox>(IDC_MODE);
    auto* unitsX = Control<QComboBox>(IDC_UNITS_X);
    auto* unitsY = Control<QComboBox>(IDC_UNITS_Y);
    {
        // Adding the first item to an empty combo selects it and emits currentIndexChanged, whose
        // handler would overwrite Mode and reset the match count.
        const QSignalBlocker quiet(modes);
        modes->clear();
        for (const std::uint32_t text : kModeTexts)
            modes->addItem(QString::fromStdString(LoadResString(text)));
    }
    unitsX->clear();
    // The combo index becomes UnitsX, so the order here is part of the stored setting and of what
    // the search receives. The same holds for UnitsY below.
    for (const char* text : {"samples", "ns", "\xC2\xB5s", "ms", "seconds"})
        unitsX->addItem(QString::fromUtf8(text));
    unitsY->clear();
    for (const char* text : {"Lsb (hex)", "mV", "V"})
        unitsY->addItem(text);

    const CConfig& config = CConfig::Instance();
    // A stored index outside its list falls back to the first entry: a UnitsX of 5 or -1 becomes
    // 0. Any nonzero range flag becomes 1, the value the rest of the dialog tests for.
    Mode = config.FindMode >= 0 && config.FindMode < find::kModeCount ? config.FindMode : 0;
    ValueX = config.ValueX;
    ValueY = config.ValueY;
    UnitsX = config.UnitsX >= 0 && config.UnitsX < 5 ? config.UnitsX : 0;
    UnitsY = config.UnitsY >= 0 && config.UnitsY < 3 ? config.UnitsY : 0;
    ChannelRange = config.ChannelRange != 0 ? 1 : 0;
    RecordRange = config.RecordRange != 0 ? 1 : 0;
    SampleRange = config.SampleRange != 0 ? 1 : 0;
    ChannelFrom = config.ChannelFrom;
    ChannelTo = config.ChannelTo;
    RecordFrom = config.RecordFrom;
    RecordTo = config.RecordTo;
    SampleFrom = config.SampleFrom;
    SampleTo = config.SampleTo;
    // At least 1, so that the limits 1 to m_channelMaximum never form an inverted range when no
    // channel is configured.
    m_channelMaximum = std::max(1, config.ChannelCount);

    {
        // Blocked again so that a mode selected during the base initialization does not run the
        // handler; UpdateControls is called once below, when the fields are complete.
        const QSignalBlocker quiet(modes);
        CHtmlHelpDialog::OnInitDialog();
    }
    Control<platform::SpinButton>(IDC_CHANNEL_FROM_SPIN)->SetRange(1, m_channelMaximum);
    Control<platform::SpinButton>(IDC_CHANNEL_TO_SPIN)->SetRange(1, m_channelMaximum);
    Control<platform::SpinButton>(IDC_RECORD_FROM_SPIN)->SetRange(1, kRecordMaximum);
    Control<platform::SpinButton>(IDC_RECORD_TO_SPIN)->SetRange(1, kRecordMaximum);
    Control<platform::SpinButton>(IDC_SAMPLE_FROM_SPIN)->SetRange(1, kSampleMaximum);
    Control<platform::SpinButton>(IDC_SAMPLE_TO_SPIN)->SetRange(1, kSampleMaximum);
    UpdateControls();
    RestoreWindowPosition(this, m_pWindowPos);
    return true;
}

// Enables the X and Y rows by mode and the from/to fields by range flag. It reads the members and
// not the controls, so a caller has to update Mode or the range flag first.
void CFindDlg::UpdateControls()
{
    const bool x = find::UsesX(Mode);
    const bool y = find::UsesY(Mode);
    for (const int id : {IDC_LABEL_X, IDC_VALUE_X, IDC_UNITS_X})
        EnableItem(id, x);
    for (const int id : {IDC_LABEL_Y, IDC_VALUE_Y, IDC_UNITS_Y})
        EnableItem(id, y);
    const auto enable = [this](bool on, std::initializer_list<int> ids) {
        for (const int id : ids)
            EnableItem(id, on);
    };
    enable(ChannelRange == 1, {IDC_CHANNEL_FROM, IDC_CHANNEL_FROM_SPIN, IDC_CHANNEL_TO_LABEL, IDC_CHANNEL_TO,
                               IDC_CHANNEL_TO_SPIN});
    enable(RecordRange == 1,
           {IDC_RECORD_FROM, IDC_RECORD_FROM_SPIN, IDC_RECORD_TO_LABEL, IDC_RECORD_TO, IDC_RECORD_TO_SPIN});
    enable(SampleRange == 1,
           {IDC_SAMPLE_FROM, IDC_SAMPLE_FROM_SPIN, IDC_SAMPLE_TO_LABEL, IDC_SAMPLE_TO, IDC_SAMPLE_TO_SPIN});
}

// Always returns false, which lets a failed check report itself and leave ValidateAndStore in one
// return statement. Text is selected only when the control is a line edit; for the mode combo the
// focus alone is set.
bool CFindDlg::Refuse(const std::string& message, int focusId)
{
    platform::AfxMessageBox(message, platform::MB_OK);
    if (QWidget* field = Item(focusId)) {
        field->setFocus();
        if (auto* edit = qobject_cast<QLineEdit*>(field))
            edit->selectAll();
    }
    return false;
}

// Checks run from the text of the fields to the state of the engine and then to the ranges, and
// the first failure ends them. The criteria are built in a local and copied to m_criteria at the
// end, so a refused search changes neither the earlier criteria nor the settings.
bool CFindDlg::ValidateAndStore()
{
    if (!UpdateData(true))
        return false;
    find::Criteria criteria;
    criteria.mode = Mode;
    criteria.unitsX = UnitsX;
    criteria.unitsY = UnitsY;
    if (find::UsesX(Mode)) {
        const std::string x = std::string(TrimBlanks(ValueX));
        // A distance in samples must be a whole number of at least 1, with 0x and leading 0
        // understood as base prefixes. The other units take a decimal number above zero.
        if (UnitsX == find::kXUnitSamples) {
            if (!ParseUnsigned(x, 0, criteria.xSamples) || criteria.xSamples == 0)
                return Refuse(LoadResString(sid::FindIntegerAboveZero), IDC_VALUE_X);
        } else if (!ParseNumber(x, criteria.xValue) || !(criteria.xValue > 0.0)) {
            return Refuse(LoadResString(sid::FindTimeInterval), IDC_VALUE_X);
        }
    }
    CStateMachine* engine = Engine();
    // The buffers are requested only while the engine is stopped; during an acquisition lent stays
    // null.
    const std::vector<CCaptureBuffer*>* lent =
        engine && engine->Running.load() == 0 ? engine->GetCaptureBuffers() : nullptr;
    if (find::UsesY(Mode)) {
        const std::string y = std::string(TrimBlanks(ValueY));
        if (UnitsY == find::kYUnitHex) {
            const CCaptureBuffer* first = lent && !lent->empty() ? lent->front() : nullptr;
            // The largest code follows from the sample width of the first buffer: 12 bits give (1
            // << 12) - 1 = 4095, so FFF passes and 1000 is refused. With no buffer to ask, 16 bits
            // are assumed and the limit is FFFF; a missing buffer is then reported further down.
            const int bits = first ? static_cast<int>(first->BitsPerSample) : 16;
            const std::uint64_t maximum = (std::uint64_t{1} << bits) - 1;
            if (!ParseUnsigned(y, 16, criteria.yCode) || criteria.yCode > maximum)
                return Refuse(FormatResString(sid::FindHexValueBetween, static_cast<std::uint32_t>(maximum)),
                              IDC_VALUE_Y);
        } else if (!ParseNumber(y, criteria.yValue)) {
            return Refuse(LoadResString(sid::FindVoltsValue), IDC_VALUE_Y);
        }
    }
    // Tested before the display data, so that a running acquisition gets its own message. A
    // missing engine passes this test and is reported as no data by the next one.
    if (engine && engine->Running.load() != 0)
        return Refuse(LoadResString(sid::FindWhileRunning), IDC_MODE);
    if (!engine || engine->HaveDisplayData.load() == 0)
        return Refuse(LoadResString(sid::FindNoData), IDC_MODE);
    // From here on a missing array or a null first buffer is only logged and no message box
    // appears.
    if (!lent) {
        LogPrintf("[1413] Invalid capture buffer array for find");
        return false;
    }
    const CCaptureBuffer* first = lent->empty() ? nullptr : lent->front();
    if (!first) {
        LogPrintf("[1414] Invalid capture buffer for find");
        return false;
    }
    // The first buffer stands for all of them: two buffers with 4 channels each give 8 channels.
    m_channels = static_cast<int>(lent->size()) * first->ChannelCount;
    // Held between 1 and the records of one capture. A RecordCount of 0 gives 1, and 500 with 100
    // records per capture gives 100.
    m_records = std::max(1, std::min(engine->RecordCount.load(), static_cast<int>(first->RecordsPerCapture)));
    m_samples = first->SamplesPerRecord;
    // From and to are tested against the real counts only when the range is in use. Equal ends are
    // allowed and select a single channel; records and samples follow the same pattern.
    if (ChannelRange == 1) {
        if (ChannelFrom < 1 || ChannelFrom > m_channels)
            return Refuse(FormatResString(sid::FindChannelBetween, m_channels), IDC_CHANNEL_FROM);
        if (ChannelTo < 1 || ChannelTo > m_channels)
            return Refuse(FormatResString(sid::FindChannelBetween, m_channels), IDC_CHANNEL_TO);
        if (ChannelFrom > ChannelTo)
            return Refuse(LoadResString(sid::FindInvalidChannelRange), IDC_CHANNEL_FROM);
    }
    if (RecordRange == 1) {
        if (RecordFrom < 1 || RecordFrom > m_records)
            return Refuse(FormatResString(sid::FindRecordBetween, m_records), IDC_RECORD_FROM);
        if (RecordTo < 1 || RecordTo > m_records)
            return Refuse(FormatResString(sid::FindRecordBetween, m_records), IDC_RECORD_TO);
        if (RecordFrom > RecordTo)
            return Refuse(LoadResString(sid::FindInvalidRecordRange), IDC_RECORD_FROM);
    }
    if (SampleRange == 1) {
        // m_samples is 64 bits wide, so it is capped at kSampleMaximum before the cast; a larger
        // count would lose its upper bits.
        const auto samples = static_cast<std::uint32_t>(std::min<std::int64_t>(m_samples, kSampleMaximum));
        if (SampleFrom < 1 || SampleFrom > samples)
            return Refuse(FormatResString(sid::FindSampleBetween, samples), IDC_SAMPLE_FROM);
        if (SampleTo < 1 || SampleTo > samples)
            return Refuse(FormatResString(sid::FindSampleBetween, samples), IDC_SAMPLE_TO);
        if (SampleFrom > SampleTo)
            return Refuse(LoadResString(sid::FindInvalidSampleRange), IDC_SAMPLE_FROM);
    }
    // Every check has passed, so the criteria and the settings can be replaced together.
    m_criteria = criteria;

    CConfig& config = CConfig::Instance();
    config.FindMode = Mode;
    config.ValueX = ValueX;
    config.ValueY = ValueY;
    config.UnitsX = UnitsX;
    config.UnitsY = UnitsY;
    config.ChannelRange = ChannelRange;
    config.RecordRange = RecordRange;
    config.SampleRange = SampleRange;
    config.ChannelFrom = ChannelFrom;
    config.ChannelTo = ChannelTo;
    config.RecordFrom = RecordFrom;
    config.RecordTo = RecordTo;
    config.SampleFrom = SampleFrom;
    config.SampleTo = SampleTo;
    return true;
}

// Runs one search with the fields as they are now, since each click validates them again. The
// button id is cast straight to find::Button, which ties the values of that enum to the control
// ids.
void CFindDlg::Find(int buttonId)
{
    if (!ValidateAndStore())
        return;
    find::Ranges r;
    // The fields count from 1 and the search from 0, with both ends included: channels 3 to 5
    // become 2 to 4. With all channels selected, the last one is the smaller of the configured and
    // the buffered count, less one.
    r.channelFrom = ChannelRange == 1 ? ChannelFrom - 1 : 0;
    r.channelTo = ChannelRange == 1 ? ChannelTo - 1 : std::min(m_channelMaximum, m_channels) - 1;
    r.recordFrom = RecordRange == 1 ? RecordFrom - 1 : 0;
    r.recordTo = RecordRange == 1 ? RecordTo - 1 : m_records - 1;
    r.sampleFrom = SampleRange == 1 ? std::int64_t{SampleFrom} - 1 : 0;
    r.sampleTo = SampleRange == 1 ? std::int64_t{SampleTo} - 1 : m_samples - 1;

    // Not tested for null, because ValidateAndStore refuses when there is no engine.
    CStateMachine* engine = Engine();
    find::CFindSearch search(engine->GetCaptureBuffers(), engine->Running.load() == 0 && engine->HaveDisplayData.load() != 0,
                             CConfig::Instance().ChannelsPerBoard, m_criteria);
    // The callback puts the question for the end or the start of the data, depending on the
    // direction, and returns true only for Yes.
    const find::Outcome outcome = search.Run(
        static_cast<find::Button>(buttonId), r, m_lastMatch, m_matchCount, [](bool forward) {
            return platform::AfxMessageBox(LoadResString(forward ? sid::FindReachedEnd : sid::FindReachedStart),
                                           platform::MB_YESNO | platform::MB_ICONQUESTION) == platform::IDYES;
        });
    switch (outcome.kind) {
    case find::Outcome::NoMatches:
        platform::AfxMessageBox(LoadResString(sid::FindNoMatches), platform::MB_OK);
        // The -1 empties the result fields and makes the other arguments irrelevant. A count or a
        // declined question leaves the previous result on display.
        ShowResult(-1, 0, 0, 0, 1);
        break;
    case find::Outcome::Counted:
        platform::AfxMessageBox(FormatResString(sid::FindMatchCount, static_cast<int>(outcome.count)),
                                platform::MB_OK | platform::MB_ICONINFORMATION);
        break;
    case find::Outcome::Declined:
        break;
    case find::Outcome::Match:
        // A negative value is shown as 0, since -1 would make ShowResult empty the fields although
        // there is a match.
        ShowResult(outcome.value < 0 ? 0 : outcome.value, outcome.at.channel, outcome.at.record, outcome.at.sample,
                   outcome.bytesPerSample);
        // The display gets the position with the indexes of the search, without the 1 that
        // ShowResult adds to channel and record.
        engine->GoToSample(outcome.at.channel, outcome.at.record, static_cast<std::uint32_t>(outcome.at.sample));
        break;
    }
}

void CFindDlg::ShowResult(std::int64_t value, int channel, int record, std::int64_t sample,
                          std::uint32_t bytesPerSample)
{
    if (value == -1) {
        for (const int id : {IDC_RESULT_CHANNEL, IDC_RESULT_RECORD, IDC_RESULT_SAMPLE, IDC_RESULT_VALUE})
            SetItemText(id, "");
        return;
    }
    // Channel and record go back from the 0-based index to the number the user sees.
    SetItemText(IDC_RESULT_CHANNEL, platform::Format("%d", channel + 1));
    SetItemText(IDC_RESULT_RECORD, platform::Format("%d", record + 1));
    SetItemText(IDC_RESULT_SAMPLE, platform::Format("%lld", static_cast<long long>(sample)));
    // Builds the format from the sample size, two hexadecimal digits per byte: 2 bytes give
    // "%04X", which shows 26 as 001A.
    const std::string digits = platform::Format("%%0%dX", static_cast<int>(2 * bytesPerSample));
    SetItemText(IDC_RESULT_VALUE, platform::Format(digits, static_cast<unsigned>(value)));
}

// The common way out for OK and Cancel. The position is saved first, while the window still
// exists.
void CFindDlg::Close(int result)
{
    SaveWindowPosition(this, m_pWindowPos);
    EndDialog(result);
}

// Stays open when a field cannot be read or is out of its limits. Closing this way does not write
// the settings; only a validated search does.
void CFindDlg::OnOK()
{
    if (UpdateData(true))
        Close(platform::IDOK);
}

// Skips the field checks, so the window can be closed whatever the fields contain.
void CFindDlg::OnCancel()
{
    Close(platform::IDCANCEL);
}
