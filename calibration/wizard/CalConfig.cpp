/*
 * Holds the calibration wizard's settings in one process-wide record and moves them between
 * memory, the settings file, the identity file and their defaults. Reading, writing and resetting
 * all walk the field tables of CCalConfigTables, which CSettingsTable applies to the record, so a
 * new setting is mostly a new member and a new table row. Read settles the mode page first,
 * because its keys tell which format the file has, and then takes the other sections in table
 * order. Four of the clock resets work in two stages: table defaults first, then values computed
 * from the master board's clock range, if there is one.
 */
#include "calibration/wizard/CalConfig.h"

#include "board/Board.h"
#include "board/BoardSystem.h"
#include "calibration/wizard/CalConfigTables.h"
#include "core/Global.h"
#include "core/IniFile.h"
#include "core/LogFile.h"
#include "core/SettingsTable.h"
#include "core/SettingsText.h"
#include "platform/ReplaceFile.h"

#include <cerrno>
#include <cmath>
#include <initializer_list>

namespace {

using Tables = CCalConfigTables;
using Stop = CSettingsTable::OnFailure;

// Kinds 0, 1, 5, 6, 2, 7, 3, 4 first, then 8 to 18, 20 before 19, then 21 to 30.
constexpr std::int32_t kDefaultTaskOrder[kCalTaskCount] = {0,  1,  5,  6,  2,  7,  3,  4,  8,  9,  10,
                                                           11, 12, 13, 14, 15, 16, 17, 18, 20, 19, 21,
                                                           22, 23, 24, 25, 26, 27, 28, 29, 30};

// A second record beside Instance(), constant once built, holding the member initializers and the
// default task order. Reads are handed it for fall-backs and resets copy from it, so a default is
// changed at the member's initializer in the class.
const CCalConfig& Defaults()
{
    static const CCalConfig defaults;
    return defaults;
}

void WriteSection(CSettingsText& w, std::string_view name, std::span<const Tables::Field> fields,
                  const CCalConfig& r)
{
    w.Section(name);
    CSettingsTable::Write(w, fields, r);
    w.EndSection();
}

// Returns false for a missing section as well as for a failed key, so a caller that can do without
// a section must look for it first. Reading stops at the first failure, when r may already be
// partly changed.
bool ReadSection(const CIniFile& ini, std::string_view name, std::span<const Tables::Field> fields,
                 CCalConfig& r, const CCalConfig* defaults)
{
    const CIniSection* s = ini.FindSection(name);
    if (!s)
        return false;
    bool ok = true;
    CSettingsTable::Read(*s, fields, r, ok, {}, Stop::Stop, defaults);
    return ok;
}

// The master board of the open board system; null without one.
CBoard* MasterBoard()
{
    const auto& system = CGlobal::Instance().m_boardSystem;
    return system ? system->GetMasterBoard() : nullptr;
}

// A PLL clock range a..b MHz: the largest whole-MHz step that divides it into 10 down to 1
// equal parts; the step and its flag keep their values when none does.
void AdaptPllLimits(double a, double b, double& lower, double& lower50, double& step, std::int32_t& useStep)
{
    if (b > a) {
        // Starting at ten parts, the first exact division wins, which gives the finest whole step.
        // For 100..133 MHz the quotients 3.3, 3.67, 4.125, 4.71, 5.5, 6.6 and 8.25 are passed over
        // and n = 3 gives 11 MHz. A span of 33.5 MHz matches nothing, and the defaults set by the
        // caller's ResetGroup stay.
        for (int n = 10; n >= 1; --n) {
            const double s = (b - a) / n;
            if (s - std::floor(s) < 1e-6) {
                step = std::floor(s) * 1e6;
                useStep = 1;
                break;
            }
        }
    } else {
        step = 1e6;
        useStep = 0;
    }
    lower = lower50 = a * 1e6;
}

} // namespace

CCalConfig& CCalConfig::Instance()
{
    static CCalConfig instance;
    return instance;
}

CCalConfig::CCalConfig()
{
    // The member initializers leave TaskOrder empty, so without this call every position would
    // read as kind 0.
    SetDefaultTaskOrder();
}

CCalConfig::~CCalConfig() = default;

void CCalConfig::SetDefaultTaskOrder()
{
    TaskOrder.assign(std::begin(kDefaultTaskOrder), std::end(kDefaultTaskOrder));
}

std::int32_t CCalConfig::GetTaskOrderItem(std::int32_t position) const
{
    // The cast turns a negative position into a huge number, -1 into 4294967295, so one comparison
    // rejects both ends. The size test is needed as well, because TaskOrder can be shorter than
    // kCalTaskCount.
    const auto p = static_cast<std::uint32_t>(position);
    return p < static_cast<std::uint32_t>(kCalTaskCount) && p < TaskOrder.size() ? TaskOrder[p] : 0;
}

std::vector<std::int32_t> CCalConfig::GetSelectedTasks(std::uint32_t mask) const
{
    std::vector<std::int32_t> kinds;
    // Walks positions rather than mask bits, so the result follows the user's order. A kind that
    // stands twice in TaskOrder is returned twice.
    for (std::int32_t p = 0; p < kCalTaskCount; ++p) {
        const std::int32_t kind = GetTaskOrderItem(p);
        if (IsCalTaskSelected(mask, kind))
            kinds.push_back(kind);
    }
    return kinds;
}

bool CCalConfig::Read(const std::filesystem::path& path)
{
    CIniFile ini;
    if (!ini.Load(path, true))
        return false;

    bool ok = false;
    if (ReadSection(ini, Tables::kHeaderSection, Tables::Header(), *this, &Defaults())) {
        // A file of the older format names the mode alone; the task order then stays.
        const CIniSection* modePage = ini.FindSection(Tables::kModePageSection);
        // Whether the Mode key can be read is the format test: OlderMode() has no fall-back, so a
        // page without that key falls through to the ModePage() branch. A file with no mode page
        // at all leaves ok false and fails.
        if (modePage && ReadSection(ini, Tables::kModePageSection, Tables::OlderMode(), *this, &Defaults())) {
            // Modes 1, 5 and 6 become ModeBasic 1, 2 and 3 with a single task each; any other
            // value, 0 included, selects verification.
            switch (Mode) {
            case 1:
                ModeBasic = 1;
                TaskIds = CalTaskBit(CAL_TASK_CALIBRATE_CHANNELS);
                break;
            case 5:
                ModeBasic = 2;
                TaskIds = CalTaskBit(CAL_TASK_INPUT_OFFSET);
                break;
            case 6:
                ModeBasic = 3;
                TaskIds = CalTaskBit(CAL_TASK_NULL_OFFSET);
                break;
            default:
                ModeBasic = 0;
                TaskIds = CalTaskBit(CAL_TASK_VERIFY_CALIBRATION);
                break;
            }
            ok = true;
        } else if (modePage) {
            ok = ReadSection(ini, Tables::kModePageSection, Tables::ModePage(), *this, &Defaults());
        }
    }
    for (const Tables::Section& section : Tables::Sections()) {
        if (!ok)
            break;
        // An absent optional section is no error, and its members keep the values they had before
        // the call, not the defaults. An absent required section goes on to ReadSection, which
        // fails it.
        if (!section.required && !ini.FindSection(section.name))
            continue;
        ok = ReadSection(ini, section.name, section.fields, *this, &Defaults());
    }
    if (!ok)
        LogPrintf("[765] Read \"%s\" failed -- %d", path, errno);
    return ok;
}

// Builds the whole text in memory before the disk is touched. The Mode key and the NotInFile()
// rows are not written, so a saved file always has the newer mode page.
bool CCalConfig::Write(const std::filesystem::path& path) const
{
    CSettingsText w;
    w.text.reserve(16384);
    WriteSection(w, Tables::kHeaderSection, Tables::Header(), *this);
    WriteSection(w, Tables::kModePageSection, Tables::ModePage(), *this);
    for (const Tables::Section& section : Tables::Sections())
        WriteSection(w, section.name, section.fields, *this);

    const auto result = platform::ReplaceFileText(path, w.text);
    if (result.ok)
        return true;
    LogPrintf("[762] Write \"%s\" failed - %d", path, result.error);
    if (result.cleanupFailed)
        LogPrintf("[763] Delete \"%s\" failed - %d", path, result.cleanupError);
    return false;
}

bool CCalConfig::ReadIdentity(const std::filesystem::path& path)
{
    CIniFile ini;
    if (!ini.Load(path, false))
        return false;
    // The header is checked first and a failure there skips the identity section, leaving
    // Manufacturer, Model and SerialNumber as they were.
    const bool ok = ReadSection(ini, Tables::kIdentityHeaderSection, Tables::Header(), *this, &Defaults()) &&
                    ReadSection(ini, Tables::kIdentitySection, Tables::Identity(), *this, &Defaults());
    if (!ok)
        LogPrintf("[768] Read \"%s\" failed -- %d", path, errno);
    return ok;
}

void CCalConfig::SetDefaults()
{
    // The header and older mode tables are not visited below; the plugin paths and other kept rows
    // inside the visited sections are held back by this test.
    const auto notKept = [](std::uint8_t group) { return group != GroupKeptByDefaults; };
    CSettingsTable::SetDefaults(Tables::ModePage(), *this, Defaults(), notKept);
    for (const Tables::Section& section : Tables::Sections())
        CSettingsTable::SetDefaults(section.fields, *this, Defaults(), notKept);
    CSettingsTable::SetDefaults(Tables::NotInFile(), *this, Defaults(), notKept);
    SetDefaultTaskOrder();
}

// Searches all sections because a group can span several: GroupFrequencyResponse has rows in both
// the plugin page and the configure dialog. The NotInFile() pass reaches the unipolar search steps
// and the cross-talk averaging count.
void CCalConfig::ResetGroup(Group group)
{
    const auto inGroup = [group](std::uint8_t g) { return g == group; };
    for (const Tables::Section& section : Tables::Sections())
        CSettingsTable::SetDefaults(section.fields, *this, Defaults(), inGroup);
    CSettingsTable::SetDefaults(Tables::NotInFile(), *this, Defaults(), inGroup);
}

void CCalConfig::ResetGeneralOptions()
{
    ResetGroup(GroupGeneralOptions);
}

void CCalConfig::ResetFrequencyResponse()
{
    ResetGroup(GroupFrequencyResponse);
}

void CCalConfig::ResetFrequencyReport()
{
    ResetGroup(GroupFrequencyReport);
}

void CCalConfig::ResetReportOptions()
{
    ResetGroup(GroupReportOptions);
}

void CCalConfig::ResetDynamicResponse()
{
    ResetGroup(GroupDynamicResponse);
}

void CCalConfig::ResetDynamicReport()
{
    ResetGroup(GroupDynamicReport);
}

void CCalConfig::ResetReflection()
{
    ResetGroup(GroupReflection);
}

// The lower limit and a step of a tenth of the fast clock range of the master board.
void CCalConfig::ResetFastExtClock()
{
    // Must come before the board is asked: the early returns below then leave complete defaults,
    // and the computed values are not overwritten.
    ResetGroup(GroupFastExtClock);
    CBoard* board = MasterBoard();
    if (!board)
        return;
    double a = 0, b = 0;
    bool integers = false;
    bool found = false;
    // The source types are tried in this order and the first one the board supports supplies the
    // range.
    for (const std::int32_t source : {5, 6, 2, 2})
        if ((found = board->GetExtClockRangeByType(source, a, b, integers)))
            break;
    if (!found)
        return;
    // A range starting below 1 MHz gets a usable lower limit instead. For 0..1000 MHz that is 100
    // and the step (1000 - 100) / 10 = 90 MHz; for 0..200 MHz it is 20 and the step 18 MHz.
    const double lower = a >= 1 ? a : (b >= 500 ? 100 : b / 10);
    ExtfLowerFreqLimit_hz = ExtfLowerFreqLimit50ohmsAc_hz = lower * 1e6;
    ExtfCustomFrequencyStep_hz = (b - lower) * 1e6 / 10;
    ExtfUseCustomFrequencyStep = 1;
}

// The slow range starts at 0 MHz on most boards: the lowest frequency tried is a tenth of it.
void CCalConfig::ResetSlowExtClock()
{
    ResetGroup(GroupSlowExtClock);
    CBoard* board = MasterBoard();
    double a = 0, b = 0;
    bool integers = false;
    if (!board || !board->GetExtClockRangeByType(4, a, b, integers))
        return;
    double lower = a;
    if (b > a) {
        int n = 10;
        // Lifting the lower limit uses up one of the ten parts, so nine remain. For 0..100 MHz the
        // limit is 10 and the step 90 / 9 = 10 MHz, so the points still land on 100; for 20..120
        // MHz all ten parts stay.
        if (a < 1e-6) {
            lower = (b - a) / 10;
            n = 9;
        }
        ExtsCustomFrequencyStep_hz = (b - lower) * 1e6 / n;
        ExtsUseCustomFrequencyStep = 1;
    } else {
        ExtsCustomFrequencyStep_hz = 1e6;
        ExtsUseCustomFrequencyStep = 0;
    }
    ExtsLowerFreqLimit_hz = ExtsLowerFreqLimit50ohmsAc_hz = lower * 1e6;
}

void CCalConfig::ResetPllExtClock()
{
    ResetGroup(GroupPllExtClock);
    CBoard* board = MasterBoard();
    double a = 0, b = 0;
    bool integers = false;
    if (!board || !board->GetExtClockRangeByType(7, a, b, integers))
        return;
    AdaptPllLimits(a, b, ExtpLowerFreqLimit_hz, ExtpLowerFreqLimit50ohmsAc_hz, ExtpCustomFrequencyStep_hz,
                   ExtpUseCustomFrequencyStep);
}

void CCalConfig::ResetIntClock()
{
    ResetGroup(GroupIntClock);
}

void CCalConfig::ResetPllIntClock()
{
    ResetGroup(GroupPllIntClock);
    CBoard* board = MasterBoard();
    double a = 0, b = 0;
    bool integers = false;
    // The range comes from GetExtClockRange, without a source type, and is asked for only when the
    // board has an internal PLL clock; otherwise the table defaults stand.
    if (!board || !board->HasPllInternalClock() || !board->GetExtClockRange(a, b, integers))
        return;
    AdaptPllLimits(a, b, IntPllLowerFreqLimit_hz, IntPllLowerFreqLimit50ohmsAc_hz,
                   IntPllCustomFrequencyStep_hz, IntPllUseCustomFrequencyStep);
}

void CCalConfig::ResetUnipolar()
{
    ResetGroup(GroupUnipolar);
}

void CCalConfig::ResetPowerSupply()
{
    ResetGroup(GroupPowerSupply);
}

void CCalConfig::ResetAuxIo()
{
    ResetGroup(GroupAuxIo);
}

void CCalConfig::ResetExtTrigger()
{
    ResetGroup(GroupExtTrigger);
}

void CCalConfig::ResetImpedance()
{
    ResetGroup(GroupImpedance);
}

void CCalConfig::ResetCrossTalk()
{
    ResetGroup(GroupCrossTalk);
}
