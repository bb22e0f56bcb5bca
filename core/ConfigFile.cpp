// The settings file of CConfig: writing, reading and the start-up choice.
#include "core/Config.h"

#include "core/ConfigList.h"
#include "core/ConfigTables.h"
#include "core/ErrorText.h"
#include "core/FolderHelpers.h"
#include "core/Global.h"
#include "core/IniFile.h"
#include "core/LogFile.h"
#include "core/SettingsTable.h"
#include "core/SettingsText.h"
#include "core/UnreadableSettings.h"
#include "kvx/Acquisition.h"
#include "kvx/Electrical.h"
#include "platform/Format.h"
#include "platform/ReplaceFile.h"

#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <memory>
#include <unistd.h>

namespace {

using Tables = CConfigTables;

// This section is written by hand instead of from a field table, because its keys are the window
// names held in the data. Entries with a null name are skipped, and ReadWindowPositions skips the
// same ones and looks the rest up by the same names.
void WriteWindowPositions(CSettingsText& w, const CConfig& c)
{
    w.Section("Window Positions");
    for (const CWindowPos& pos : c.WindowPositions)
        if (pos.name)
            platform::FormatTo(w.text, "%s, %d, %d\n", pos.name, pos.x, pos.y);
    w.EndSection();
}

// The same table drives both directions: the rows passed here are the ones SettingsReader::Keys
// reads back. A section name must therefore match the reader's text exactly, including the format
// strings that build numbered names.
template <class R>
void WriteSection(CSettingsText& w, std::string_view name, std::span<const CSettingsField<R>> keys,
                  const R& r)
{
    w.Section(name);
    CSettingsTable::Write(w, keys, r);
    w.EndSection();
}

// Writes the sections of one board. With b = 1, two channels per board and a first letter of 'A',
// they are "Board 1", "Board 1 Trigger Engine J", "Board 1 Trigger Engine K", "Board 1
// Horizontal", "Board 1 Channel A" and "Board 1 Channel B".
void WriteBoard(CSettingsText& w, const CConfig& c, int b)
{
    const CBoardConfig& r = c.Boards[b];
    WriteSection(w, platform::Format("Board %d", b), Tables::Board(), r);
    for (int e = 0; e < 2; ++e)
        WriteSection(w, platform::Format("Board %d Trigger Engine %c", b, e == 0 ? 'J' : 'K'),
                     Tables::TriggerEngine(), r.TriggerEngine[e]);
    WriteSection(w, platform::Format("Board %d Horizontal", b), Tables::Horizontal(), r);
    // The second bound keeps the index inside the board record even when ChannelsPerBoard is
    // larger than a record holds.
    for (int ch = 0; ch < c.ChannelsPerBoard && ch < CConfig::kMaxChannelsPerBoard; ++ch)
        WriteSection(w,
                     platform::Format("Board %d Channel %c", b, static_cast<char>(c.FirstChannelLetter + ch)),
                     Tables::Channel(), r.Channels[ch]);
}

// The loads of one file: every section, in file order.
class SettingsReader
{
public:
    // Holds references to the target and the parsed file, so both must outlive the reader. The
    // target is changed as the load goes along, which is why Load passes a scratch copy.
    SettingsReader(CConfig& c, const CIniFile& ini) : c(c), ini(ini), g(CGlobal::Instance()) {}

    // The order matters. Display supplies the FFT list items that ReadBoardSystem turns into ids,
    // and ReadBoardSystem supplies the board and channel counts as well as the ids that the
    // channel readers copy. Once ok is false it stays false, and the remaining steps fall through
    // without reading.
    bool Read()
    {
        ReadHeader();
        ReadDisplay();
        ReadStreamToMemory();
        ReadBoardSystem();
        for (int b = 0; ok && b < c.BoardCount; ++b)
            ReadBoard(b);
        for (int i = 0; ok && i < CConfig::kMaxMathChannels; ++i)
            ReadMath(i);
        for (int i = 0; ok && i < CConfig::kMaxReferenceChannels; ++i)
            ReadReference(i);
        ReadPlugins();
        ReadWindowPositions();
        ReadBenchmark();
        ReadFindDlg();
        ReadDataVerification();
        return ok;
    }

private:
    // Null, and the load failed, when a required section is missing.
    const CIniSection* Required(std::string_view name)
    {
        if (!ok)
            return nullptr;
        const CIniSection* s = ini.FindSection(name);
        if (!s)
            ok = false;
        return s;
    }
    // A missing section is no failure here. The caller skips its keys and the fields keep the
    // values they had before the read.
    const CIniSection* Optional(std::string_view name) { return ok ? ini.FindSection(name) : nullptr; }

    // A stored list item is a position in an option table; the setting behind it is the value
    // (number tables) or the id (text tables) of that row. A position outside the table is a
    // file the program cannot use.
    void Value(const CArrayIdValue<double>& table, int item, double& value)
    {
        // A table of 13 rows accepts items 0 to 12. Item 13 or -1 fails the load and leaves the
        // target value as it was.
        if (ok && (item < 0 || static_cast<std::size_t>(item) >= table.size()))
            ok = false;
        if (ok)
            value = table[static_cast<std::size_t>(item)].m_value;
    }
    template <class T> void Id(const CArrayIdValue<T>& table, int item, std::int32_t& id)
    {
        if (ok && (item < 0 || static_cast<std::size_t>(item) >= table.size()))
            ok = false;
        if (ok)
            id = table[static_cast<std::size_t>(item)].m_id;
    }

    // The FFT settings of a hardware or reference channel follow the global ones.
    void CopyGlobalFft(CChannelConfig& ch) const
    {
        // These values come from the settings in c, so the ids must already have been resolved by
        // ReadBoardSystem. The channel and reference tables have no FFT keys of their own; without
        // this copy the fields would not follow the file.
        ch.FFTMaxEntries = c.FFTMaxEntries;
        ch.FFTWindowListItem = c.FFTWindowListItem;
        ch.FFTWindowId = c.FFTWindowId;
        ch.FFTReferenceListItem = c.FFTReferenceListItem;
        ch.FFTReferenceId = c.FFTReferenceId;
        ch.RecordsToAverage = c.FFTRecordsToAverage;
    }

    void ReadHeader()
    {
        if (const CIniSection* s = Required("KorvelDSO")) {
            // The header is read into a local that is then dropped. What counts is the effect on
            // ok, through the version row that is fixed at 1.
            CConfigTables::FileHeader header;
            Keys(*s, Tables::Header(), header);
        }
    }

    void ReadDisplay()
    {
        const CIniSection* s = Required("Display");
        if (!s)
            return;
        Keys(*s, Tables::Display(), c);
        if (ok)
            CheckTempFolder(c.TempFolder);
    }

    // A work folder that cannot be used is dropped, not a reason to refuse the file.
    static void CheckTempFolder(std::string& folder)
    {
        if (folder.empty())
            return;
        // One trailing slash is removed for the checks and put back at the end: "/data/tmp/" is
        // tested as "/data/tmp". The size test keeps the root folder "/" from becoming an empty
        // string, which would mean no folder at all.
        if (folder.size() > 1 && folder.back() == '/')
            folder.pop_back();
        std::error_code ec;
        const std::filesystem::path path(folder);
        // The error_code form does not throw. A path whose status cannot be determined counts as
        // not existing, so it goes to the branch that tries to create it.
        const auto status = std::filesystem::status(path, ec);
        if (std::filesystem::exists(status)) {
            if (!std::filesystem::is_directory(status) || ::access(path.c_str(), W_OK) != 0) {
                LogPrintf("[1016] Invalid directory \"%s\"", folder);
                folder.clear();
            }
        } else if (!CreateFolderPath(folder)) {
            LogPrintf("[1017] Create directory \"%s\" failed.", folder);
            folder.clear();
        }
        if (!folder.empty() && folder.back() != '/')
            folder += '/';
    }

    void ReadStreamToMemory()
    {
        if (const CIniSection* s = Required("Stream To Memory"))
            Keys(*s, Tables::StreamToMemory(), c);
    }

    void ReadBoardSystem()
    {
        const CIniSection* s = Required("Board System");
        if (!s)
            return;
        Keys(*s, Tables::BoardSystem(), c);
        if (!ok)
            return;
        // The return above keeps a failed read away from this division. Eight channels on two
        // boards give 4 per board; two channels on four boards give 0, which the next test
        // refuses.
        c.ChannelsPerBoard = c.ChannelCount / c.BoardCount;
        // More boards than channels, or more channels per board than a board record holds,
        // describe no system the records can carry.
        if (c.ChannelsPerBoard < 1 || c.ChannelsPerBoard > CConfig::kMaxChannelsPerBoard) {
            ok = false;
            return;
        }
        // Resolves list positions into the values and ids used at run time. The two FFT items were
        // read with the Display section, the others with this one.
        Value(g.TimeDivTable, c.HorzScaleListItem, c.SecondsPerDivision);
        Value(g.HzDivTable, c.FreqScaleListItem, c.HertzPerDivision);
        Id(g.TriggerModeTable, c.TrigModeListItem, c.TrigModeId);
        Id(g.FftWindowTable, c.FFTWindowListItem, c.FFTWindowId);
        Id(g.FftReferenceTable, c.FFTReferenceListItem, c.FFTReferenceId);
    }

    void ReadBoard(int b)
    {
        CBoardConfig& r = c.Boards[b];
        if (const CIniSection* s = Required(platform::Format("Board %d", b))) {
            Keys(*s, Tables::Board(), r);
            // This comes after the keys are read because it overrides them: with the trigger
            // enable on, whatever the file says for AuxIoConfigureAsInput and AuxInputMode is
            // replaced.
            if (ok && r.EnableAuxIoTrigEnable) {
                r.AuxIoConfigureAsInput = true;
                r.AuxInputMode = 1;
            }
            Id(g.TriggerEngineTable, r.TrigOperationListItem, r.TrigOperationId);
        }

        for (int e = 0; e < 2; ++e) {
            const CIniSection* s =
                Required(platform::Format("Board %d Trigger Engine %c", b, e == 0 ? 'J' : 'K'));
            if (!s)
                return;
            Keys(*s, Tables::TriggerEngine(), r.TriggerEngine[e]);
        }

        if (const CIniSection* s = Required(platform::Format("Board %d Horizontal", b))) {
            Keys(*s, Tables::Horizontal(), r);
            if (ok)
                SnapInternalClock(r.InternalClockMHz);
        }

        // ReadBoardSystem has already limited ChannelsPerBoard to what a board record holds, so
        // this loop needs no second bound.
        for (int ch = 0; ok && ch < c.ChannelsPerBoard; ++ch)
            ReadChannel(b, ch);
    }

    // The internal clock is one of the driver's rates; the file holds it to six decimals.
    void SnapInternalClock(double& mhz)
    {
        // The rate goes from MHz to Hz, to a driver id and back, so 125 is looked up as 125000000
        // Hz. If the id has no frequency, the value stays as read; an exception from the lookup
        // becomes a failed load.
        try {
            const auto id = kvx::sample_rate_id_from_frequency(mhz * 1e6);
            if (const auto hz = kvx::sample_rate_frequency(id))
                mhz = *hz / 1e6;
        } catch (const std::exception&) {
            ok = false;
        }
    }

    void ReadChannel(int b, int index)
    {
        const CIniSection* s = Required(
            platform::Format("Board %d Channel %c", b, static_cast<char>(c.FirstChannelLetter + index)));
        if (!s)
            return;
        CChannelConfig& ch = c.Boards[b].Channels[index];
        Keys(*s, Tables::Channel(), ch);
        if (!ok)
            return;
        Value(g.VoltsDivTable, ch.VoltsPerDivListItem, ch.VoltsPerDivision);
        Value(g.DbDivTable, ch.DbPerDivListItem, ch.DbPerDivision);
        CopyGlobalFft(ch);
        // The periods are derived and have no keys of their own: 1000 Hz gives 0.001 s. A
        // frequency that is not positive leaves SimPeriodSeconds alone, whereas the modulation
        // period below is set to 0.
        if (ch.SimFrequencyHz > 0)
            ch.SimPeriodSeconds = 1.0 / ch.SimFrequencyHz;
        ch.SimModulationPeriodSeconds =
            ch.SimModulationFrequencyHz > 0 ? 1.0 / ch.SimModulationFrequencyHz : 0.0;
    }

    static bool NearlyEqual(double a, double b)
    {
        // The tolerance is relative, 2^-52 times the larger magnitude, so for 0.8 it is about
        // 1.8e-16 and a last-bit rounding difference still passes. The DBL_MIN test covers values
        // at or next to zero, where the relative tolerance shrinks to nothing.
        const double diff = std::fabs(a - b);
        return diff < DBL_MIN || diff <= std::ldexp(1.0, -52) * std::max(std::fabs(a), std::fabs(b));
    }

    void ReadMath(int i)
    {
        const CIniSection* s = Required(platform::Format("Math Channel % d", i));
        if (!s)
            return;
        CMathChannelConfig& m = c.MathChannels[i];
        Keys(*s, Tables::Math(), m);
        if (!ok)
            return;
        Id(g.MathFunctionTable, m.OperationListItem, m.OperationId);
        Id(g.ChannelNameTable, m.Term1ListItem, m.Term1Id);
        Id(g.ChannelNameTable, m.Term2ListItem, m.Term2Id);
        Id(g.HistogramEventTable, m.HistogramEventListItem, m.HistogramEventId);
        // These ids are the global ones from ReadBoardSystem, not lookups of the list items in the
        // math section.
        m.FFTWindowId = c.FFTWindowId;
        m.FFTReferenceId = c.FFTReferenceId;
        Value(g.VoltsDivTable, m.VoltsPerDivListItem, m.VoltsPerDivision);
        Value(g.DbDivTable, m.DbPerDivListItem, m.DbPerDivision);
        if (!ok)
            return;
        // The range whose span holds the sixteen divisions of the display.
        const double span = 16 * m.VoltsPerDivision;
        // At 0.1 volts per division the span is 1.6 V, so the first range with a peak-to-peak of
        // 1.6 V is taken. The product may be off by a rounding step, hence NearlyEqual instead of
        // ==. Without a match InputRangeId keeps its earlier value.
        for (const kvx::input_range_t range : kvx::valid_input_ranges()) {
            if (NearlyEqual(kvx::input_range_pkpk_volts(range), span)) {
                m.InputRangeId = static_cast<std::int32_t>(range);
                break;
            }
        }
        // The math table has no key for the attenuation or the label, so both are set here after
        // each load.
        m.ProbeAttenuation = 1.0;
        m.Label = c.GetMathChannelLabel(i);
    }

    void ReadReference(int i)
    {
        const CIniSection* s = Required(platform::Format("Reference Channel % d", i));
        if (!s)
            return;
        CReferenceChannelConfig& r = c.ReferenceChannels[i];
        Keys(*s, Tables::Reference(), r);
        if (!ok)
            return;
        Value(g.VoltsDivTable, r.VoltsPerDivListItem, r.VoltsPerDivision);
        Value(g.DbDivTable, r.DbPerDivListItem, r.DbPerDivision);
        CopyGlobalFft(r);
    }

    void ReadPlugins()
    {
        if (const CIniSection* s = Required("Plugins"))
            Keys(*s, Tables::Plugins(), c);
    }

    // One "x, y" key per named window; a position that does not read is none.
    void ReadWindowPositions()
    {
        const CIniSection* s = Required("Window Positions");
        if (!s)
            return;
        for (CWindowPos& pos : c.WindowPositions) {
            if (!pos.name || !ok)
                continue;
            std::int32_t xy[2] = {pos.x, pos.y};
            // Both coordinates are reset together, so a half-read pair never leaves one new and
            // one old number.
            if (!s->GetInts(pos.name, xy, 0, 0))
                xy[0] = xy[1] = -1;
            pos.x = xy[0];
            pos.y = xy[1];
        }
    }

    void ReadBenchmark()
    {
        if (const CIniSection* s = Optional("Benchmark"))
            Keys(*s, Tables::Benchmark(), c);
    }

    void ReadFindDlg()
    {
        if (const CIniSection* s = Optional("FindDlg"))
            Keys(*s, Tables::FindDlg(), c);
    }

    void ReadDataVerification()
    {
        if (const CIniSection* s = Optional("DataVerification"))
            Keys(*s, Tables::DataVerification(), c);
    }

    template <class R> void Keys(const CIniSection& s, std::span<const CSettingsField<R>> keys, R& r)
    {
        // Passing ok by reference lets a bad key in one section stop the rest of the load. The
        // user data root is handed along for the folder rows that fall back to it.
        CSettingsTable::Read(s, keys, r, ok, m_userDataRoot);
    }

    CConfig& c;
    const CIniFile& ini;
    // The option tables, built at start-up before any settings file is read.
    const CGlobal& g;
    // Initialised from g, so it must stay declared after it: members are initialised in
    // declaration order.
    const std::string m_userDataRoot = g.m_userDataRoot.string();
    bool ok = true;
};

} // namespace

bool CConfig::Save(const std::filesystem::path& path) const
{
    int error = 0;
    return Save(path, error);
}

bool CConfig::Save(const std::filesystem::path& path, int& error) const
{
    error = 0;
    CSettingsText w;
    // A size estimate that saves reallocations: two boards of four channels reserve 16384 + 4096 *
    // 8 = 49152 bytes. A longer text still fits, as the string grows.
    w.text.reserve(16384 + 4096 * static_cast<std::size_t>(BoardCount) * ChannelsPerBoard);
    CConfigTables::FileHeader header;
    header.CreatorVersion = CGlobal::Instance().m_productVersionText;
    WriteSection(w, "KorvelDSO", Tables::Header(), header);
    WriteSection(w, "Display", Tables::Display(), *this);
    WriteSection(w, "Stream To Memory", Tables::StreamToMemory(), *this);
    WriteSection(w, "Board System", Tables::BoardSystem(), *this);
    for (int b = 0; b < BoardCount && b < kMaxBoards; ++b)
        WriteBoard(w, *this, b);
    // Each math and reference slot is written, whatever MathChannelCount and ReferenceChannelCount
    // say, because the reader requires a section for each slot.
    for (int i = 0; i < kMaxMathChannels; ++i)
        WriteSection(w, platform::Format("Math Channel % d", i), Tables::Math(), MathChannels[i]);
    for (int i = 0; i < kMaxReferenceChannels; ++i)
        WriteSection(w, platform::Format("Reference Channel % d", i), Tables::Reference(),
                     ReferenceChannels[i]);
    WriteSection(w, "Plugins", Tables::Plugins(), *this);
    WriteWindowPositions(w, *this);
    WriteSection(w, "Benchmark", Tables::Benchmark(), *this);
    WriteSection(w, "FindDlg", Tables::FindDlg(), *this);
    WriteSection(w, "DataVerification", Tables::DataVerification(), *this);

    // The whole text is complete in memory before the file is touched. On failure the caller
    // receives the write error; a cleanup error is only logged.
    const auto result = platform::ReplaceFileText(path, w.text);
    if (result.ok)
        return true;
    error = static_cast<int>(result.error);
    LogPrintf("[075] Write config failed - %s", ErrorText(static_cast<std::uint32_t>(result.error)));
    if (result.cleanupFailed)
        LogPrintf("[076] _tunlink config file failed - %s",
                  ErrorText(static_cast<std::uint32_t>(result.cleanupError)));
    return false;
}

bool CConfig::Load(const std::filesystem::path& path)
{
    // Read into a copy, so that a file that fails half-way leaves the settings in use as they
    // were; the copy keeps the fields only the constructor sets, as SetDefaults does.
    auto scratch = std::make_unique<CConfig>(*this);
    // The defaults go in before the file is read, so settings the file does not supply do not
    // carry over from the configuration in use.
    scratch->SetDefaults(1, 1, 2, 0);
    CIniFile ini;
    bool ok = ini.Load(path, true) && SettingsReader(*scratch, ini).Read();
    if (!ok) {
        LogPrintf("[074] Read \"%s\" failed -- %d", path, errno);
        return false;
    }

    scratch->RebuildTraceTable();
    // Channels of board records beyond the system are not shown.
    for (int i = 0; i < kInputTraceCount; ++i) {
        CChannelConfig* ch = scratch->GetTrace(i);
        // The quotient is the board a trace belongs to. With two boards of four channels, traces 0
        // to 7 give 0 and 1 and stay as they are, while trace 8 gives 2 and is disabled.
        // ReadBoardSystem has made sure the divisor is at least 1.
        if (ch && i / scratch->ChannelsPerBoard >= scratch->BoardCount)
            ch->Disabled = true;
    }
    // A stored 10 passes the 0 to 12 range of the Display table and is replaced by 11 here, before
    // the copy becomes the live settings.
    if (scratch->ExportFormat == 10)
        scratch->ExportFormat = 11;
    *this = std::move(*scratch);
    return true;
}

// Tries the recent files from newest to oldest, then the default file if it was not among them,
// then the built-in defaults. Returns true only when a file was read; the settings are usable
// either way.
bool CConfig::LoadStartup()
{
    CConfigList& list = CConfigList::Instance();
    CGlobal& global = CGlobal::Instance();
    const std::filesystem::path& defaultFile = global.m_defaultSettingsFile;
    bool loaded = false;
    bool triedDefault = false;
    std::string head;
    const auto tryFile = [&](const std::filesystem::path& file) {
        // The comparison is textual: "/a/./b" equals "/a/b", but symbolic links are not followed.
        // Once set, the flag stays set, so the default file is not tried a second time below.
        triedDefault = triedDefault || file.lexically_normal() == defaultFile.lexically_normal();
        loaded = Load(file);
        if (!loaded)
            CUnreadableSettings::Instance().StartupLoadFailed(file, defaultFile);
    };
    // Each failed file leaves the list, so the loop ends at the first file that loads or when the
    // list is empty. head is a copy, so it stays valid while its entry is erased.
    while (!loaded && list.GetHead(head)) {
        tryFile(head);
        if (!loaded)
            list.Remove(head);
    }
    // A list that is damaged, empty or names no file that reads is no reason to drop the default
    // file: it is read as at a first start, and the exit save would otherwise write over it.
    std::error_code ec;
    if (!loaded && !triedDefault && std::filesystem::exists(defaultFile, ec))
        tryFile(defaultFile);
    // Failed loads left this object untouched, so the defaults must be set explicitly here.
    if (!loaded)
        SetDefaults(1, 1, 2, 0);

    // Whatever file the settings came from, they are saved to the default file at exit.
    global.m_currentSettingsFile = global.m_defaultSettingsFile;
    list.AddHead(global.m_defaultSettingsFile.string());
    return loaded;
}
