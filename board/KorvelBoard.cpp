/*
 * Runs one sampling board through the driver API: it probes the hardware, applies settings,
 * captures, and moves samples into capture buffers. Start fills the member flags that describe the
 * board. ConfigureAcquisition then turns the settings record into driver calls and picks the
 * transfer mode on which the capture methods branch: modes 0 and 1 read the on-board memory in
 * TransferData, 2 is auto-DMA and 3 asynchronous streaming. m_applied shadows the values the
 * driver last accepted, so that unchanged ones can be skipped; InvalidateAppliedSettings makes
 * them count as changed again.
 */
#include "board/KorvelBoard.h"

#include "board/DriverApi.h"
#include "board/SampleWriter.h"
#include "core/Config.h"
#include "core/LogFile.h"
#include "kvx/Acquisition.h"
#include "kvx/BoardCapabilities.h"
#include "platform/Tick.h"
#include "platform/ui/Prompts.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>

namespace {

constexpr std::uint32_t kOk = CDriverApi::kApiSuccess;

// A linear search, good enough for the short lists here; it lets the branches on the board type
// read as sets of type numbers.
bool TypeIn(std::uint32_t type, std::initializer_list<std::uint32_t> types)
{
    return std::find(types.begin(), types.end(), type) != types.end();
}

// A plain cast with no range check: a type number that the enumeration does not list reaches the
// kvu functions unchanged.
kvx::board_type_t TypeOf(std::uint32_t type)
{
    return static_cast<kvx::board_type_t>(type);
}

// One input channel's fields of the settings record.
struct ChannelFields
{
    std::uint32_t id;
    // Pointers to members, so that one table row serves both the wanted record and m_applied, and
    // the loops need no code per channel.
    std::uint32_t BOARD_SETTINGS::*coupling;
    std::uint32_t BOARD_SETTINGS::*range;
    std::uint32_t BOARD_SETTINGS::*impedance;
    // Null from channel E on. ApplyBandwidthLimits must therefore stay within the first four rows.
    std::uint32_t BOARD_SETTINGS::*bandwidth;
};

// Builds a row for channels E to P, whose bandwidth pointer stays null. The macro is gone again
// after the table.
#define KORVEL_CHANNEL(letter, id)                                                                           \
    ChannelFields                                                                                            \
    {                                                                                                        \
        id, &BOARD_SETTINGS::Ch##letter##InputCouplingID, &BOARD_SETTINGS::Ch##letter##InputRangeID,         \
            &BOARD_SETTINGS::Ch##letter##InputImpedenceID, nullptr                                           \
    }
const ChannelFields kChannels[16] = {
    {1, &BOARD_SETTINGS::ChAInputCouplingID, &BOARD_SETTINGS::ChAInputRangeID,
     &BOARD_SETTINGS::ChAInputImpedenceID, &BOARD_SETTINGS::ChABandwidthID},
    {2, &BOARD_SETTINGS::ChBInputCouplingID, &BOARD_SETTINGS::ChBInputRangeID,
     &BOARD_SETTINGS::ChBInputImpedenceID, &BOARD_SETTINGS::ChBBandwidthID},
    {4, &BOARD_SETTINGS::ChCInputCouplingID, &BOARD_SETTINGS::ChCInputRangeID,
     &BOARD_SETTINGS::ChCInputImpedenceID, &BOARD_SETTINGS::ChCBandwidthID},
    {8, &BOARD_SETTINGS::ChDInputCouplingID, &BOARD_SETTINGS::ChDInputRangeID,
     &BOARD_SETTINGS::ChDInputImpedenceID, &BOARD_SETTINGS::ChDBandwidthID},
    KORVEL_CHANNEL(E, 16),
    KORVEL_CHANNEL(F, 32),
    KORVEL_CHANNEL(G, 64),
    KORVEL_CHANNEL(H, 128),
    KORVEL_CHANNEL(I, 256),
    KORVEL_CHANNEL(J, 512),
    KORVEL_CHANNEL(K, 1024),
    KORVEL_CHANNEL(L, 2048),
    KORVEL_CHANNEL(M, 4096),
    KORVEL_CHANNEL(N, 8192),
    KORVEL_CHANNEL(O, 16384),
    KORVEL_CHANNEL(P, 32768),
};
#undef KORVEL_CHANNEL

// Leaves the bandwidth out, because that goes to the board through its own driver call and
// ApplyBandwidthLimits compares it separately.
bool ChannelChanged(const BOARD_SETTINGS& a, const BOARD_SETTINGS& b, const ChannelFields& f)
{
    return a.*f.coupling != b.*f.coupling || a.*f.range != b.*f.range || a.*f.impedance != b.*f.impedance;
}

// Whether bytes bytes from target lie inside the channel's own block of the sample memory (one
// block per channel: a record must not run into the next channel's samples).
bool FitsChannelBlock(const CCaptureBuffer& buffer, int channel, const std::uint8_t* target,
                      std::uint64_t bytes)
{
    // A channel without sample memory or a buffer without channels fits nothing; the test of
    // ChannelCount also guards the division below.
    const std::uint8_t* start = buffer.Channels[channel].Samples;
    if (!start || !target || buffer.ChannelCount <= 0 || !buffer.IsInSampleMemory(target, bytes))
        return false;
    // The sample memory is cut into equal shares. With SampleBlockSize 4096 and 4 channels each
    // has 1024 bytes, so a target 1000 bytes into its block takes at most 24 more.
    const std::uint64_t block = buffer.SampleBlockSize / static_cast<std::uint64_t>(buffer.ChannelCount);
    // A target before start wraps to a huge offset here and is turned down by the first test
    // below. Comparing bytes with block - offset, after offset <= block holds, keeps the
    // arithmetic from wrapping.
    const auto offset = static_cast<std::uint64_t>(target - start);
    return target >= start && offset <= block && bytes <= block - offset;
}

bool SameRate(double a, double b)
{
    // The tolerance is relative, 2^-52 of the larger rate: at 1e9 Hz about 2.2e-7 Hz, enough for
    // rounding in the last place and nothing more. The plain comparison in front also accepts two
    // equal infinities, whose difference would be NaN.
    return a == b || std::fabs(a - b) <= std::ldexp(std::max(std::fabs(a), std::fabs(b)), -52);
}

} // namespace

CKorvelBoard::CKorvelBoard(void* handle, std::uint32_t systemId, std::uint32_t boardId,
                           std::uint32_t boardType, int ringSize)
    : CBoard(systemId, boardId, boardType, ringSize), m_handle(handle)
{
    // The board system sets both again for each board it opens.
    m_boardIndex = 0;
    m_settings.m_boardRecord = &CConfig::Instance().Boards[0];
    InitBoardProperties();
    // Without this the comparisons in the first ApplySettings would run against values that no
    // driver call has set.
    InvalidateAppliedSettings();
}

CKorvelBoard::~CKorvelBoard()
{
    // The post and capture threads work on this board's ring and call its operations: both end
    // before any member goes.
    m_poster.StopAndWait();
    EndCaptureThread();
}

CCaptureBuffer* CKorvelBoard::CurrentBuffer() const
{
    // The stream ring takes the place of the capture ring while it is enabled. Callers must expect
    // null, which an enabled but empty stream ring gives.
    if (m_streamEnabled) {
        if (m_streamRing.empty())
            return nullptr;
        return GetStreamBuffer(static_cast<std::uint32_t>(m_streamIndex));
    }
    return GetCaptureBuffer(m_ringIndex);
}

// The index wraps around the ring, so a running count will do: with 4 buffers, index 6 gives
// buffer 2. The test for an empty ring also prevents a division by zero.
CCaptureBuffer* CKorvelBoard::GetStreamBuffer(std::uint32_t index) const
{
    if (m_streamRing.empty())
        return nullptr;
    return m_streamRing[index % m_streamRing.size()].get();
}

// --- capabilities and versions ---

kvx::board_option_set_t CKorvelBoard::GetBoardOptions()
{
    // A board with a configuration database takes its options from there alone. A missing entry
    // does not fall back to the EEPROM but gives the empty set.
    if (HasConfigDatabase()) {
        // boost::get throws when the entry holds another type. That, an exception from the lookup
        // and a missing entry all end at the log line below.
        try {
            const auto entry = m_databaseHandle.find_board_config_value(kvx::config_db_id_t::options);
            if (entry)
                return boost::get<kvx::board_option_set_t>(entry->value);
        } catch (const std::exception&) {
        }
        LogPrintf("[1243] Could not get board config entry for board options");
        return {};
    }
    EepromImage image{};
    if (!ReadEeprom(image)) {
        LogPrintf("[1244] Could not get EEPROM data");
        return {};
    }
    // Joins bytes 258 to 263, little-endian: byte 263 goes in first and is shifted up, byte 258
    // ends in bits 0 to 7. With 258 holding 0x02, 259 holding 0x01 and the rest 0 the word is
    // 0x0102, that is options 1 and 8.
    std::uint64_t word = 0;
    for (int i = 5; i >= 0; --i)
        word = word << 8 | image[258 + static_cast<std::size_t>(i)];
    return kvx::options_from_bits(word);
}

// Reads the FPGA version from the board on each call; a failed read enters the calculation as
// version 0.0.
std::uint32_t CKorvelBoard::GetMaxNptPretriggerSamples()
{
    return kvu::max_pretrigger_samples(TypeOf(m_boardType), GetFpgaVersion());
}

namespace {

// Asks the driver for one capability word. The value is 0 after a failure, so callers that ignore
// the result treat a failed query as a missing feature. The failure text must be a format with a
// single %s, which receives the driver's error text.
bool Capability(void* handle, std::uint32_t id, const char* failure, std::uint32_t& value)
{
    value = 0;
    const std::uint32_t rc = theDriverApi.QueryCapability(handle, id, 0, &value);
    if (rc != kOk) {
        LogPrintf(failure, theDriverApi.ErrorToText(rc));
        value = 0;
        return false;
    }
    return true;
}

} // namespace

// Tests bit 11 of the same capability word from which Probe takes bits 4 and 8.
bool CKorvelBoard::HasExtClockOption()
{
    std::uint32_t v = 0;
    Capability(m_handle, 0x10000037, "[1240] KorvelQueryCapability failed -- %s", v);
    return (v & 0x800) != 0;
}

bool CKorvelBoard::SupportsFpgaFeature()
{
    std::uint32_t v = 0;
    Capability(m_handle, 0x10000072, "[1241] KorvelQueryCapability failed -- %s", v);
    return v != 0;
}

bool CKorvelBoard::SupportsRecordFooters()
{
    std::uint32_t v = 0;
    Capability(m_handle, 0x10000073, "[1241] KorvelQueryCapability failed -- %s", v);
    return v != 0;
}

bool CKorvelBoard::SupportsRecordHeaders()
{
    std::uint32_t v = 0;
    Capability(m_handle, 0x10000081, "[1241] KorvelQueryCapability failed -- %s", v);
    return v != 0;
}

// TransferData takes a nonzero value as the sign that the driver can report a trigger address and
// timestamp for each record.
std::uint32_t CKorvelBoard::QueryCapability78()
{
    std::uint32_t v = 0;
    Capability(m_handle, 0x10000078, "[1242] KorvelQueryCapability failed -- %s", v);
    return v;
}

int CKorvelBoard::GetCalPolarity()
{
    return kvu::offset_dac_polarity(TypeOf(m_boardType), GetBoardRevision());
}

// Asks about channel a only, so the answer serves as the polarity for the whole board.
int CKorvelBoard::GetCalPolarity2()
{
    return kvu::position_dac_polarity(TypeOf(m_boardType), GetBoardRevision(), kvx::channel_t::a);
}

kvu::version_pair_t CKorvelBoard::GetFpgaVersion()
{
    std::uint32_t value = 0;
    const std::uint32_t rc = theDriverApi.ReadRegister(m_handle, 0, &value);
    if (rc != kOk) {
        LogPrintf("[660] KorvelReadRegister returned %s.", theDriverApi.ErrorToText(rc));
        return {0, 0};
    }
    // The major number sits in bits 16 to 23, the minor in bits 24 to 27: 0x03210000 is version
    // 33.3. The 0.0 returned after a failed read stays below the minimum versions in Probe, which
    // leaves the features that depend on them off.
    return {static_cast<std::int32_t>((value >> 16) & 0xFF), static_cast<std::int32_t>((value >> 24) & 0xF)};
}

kvu::version_pair_t CKorvelBoard::GetCpldVersion()
{
    std::uint8_t major = 0, minor = 0;
    const std::uint32_t rc = theDriverApi.GetCPLDVersion(m_handle, &major, &minor);
    if (rc != kOk) {
        LogPrintf("[1146] KorvelGetCPLDVersion failed -- %s", theDriverApi.ErrorToText(rc));
        return {0, 0};
    }
    return {major, minor};
}

kvu::version_pair_t CKorvelBoard::GetBoardRevision()
{
    // Types without a revision give 0.0 without a driver call, the same value as a failed read.
    // Probe compares it like a real revision: for type 24, 0.0 lies below 1.2 and sets
    // m_revisionFlag.
    if (!kvu::supports_board_revision(TypeOf(m_boardType)))
        return {0, 0};
    std::uint8_t major = 0, minor = 0;
    const std::uint32_t rc = theDriverApi.GetBoardRevision(m_handle, &major, &minor);
    if (rc != kOk) {
        LogPrintf("[1242] KorvelGetBoardRevision failed -- %s", theDriverApi.ErrorToText(rc));
        return {0, 0};
    }
    return {major, minor};
}

VersionTriple CKorvelBoard::GetApiVersion()
{
    // An exception from the driver wrapper becomes a default VersionTriple, so callers such as
    // Probe need no handler of their own.
    try {
        return theDriverApi.GetApiVersion();
    } catch (const std::exception&) {
        return VersionTriple();
    }
}

VersionTriple CKorvelBoard::GetDriverVersion()
{
    try {
        return theDriverApi.GetDriverVersionTriple(m_handle);
    } catch (const std::exception&) {
        return VersionTriple();
    }
}

std::uint64_t CKorvelBoard::GetChannelInfo()
{
    // What the probe found: the on-board samples per channel.
    return m_onBoardSamples;
}

void* CKorvelBoard::GetHandle()
{
    return m_handle;
}

bool CKorvelBoard::IsMasterBoard()
{
    // Set in Start, so the answer has no meaning before the board has been started.
    return m_master != 0;
}

// --- bring-up ---

bool CKorvelBoard::Probe()
{
    // Reads memory size and sample width, then works out the feature flags from the board type and
    // the FPGA, CPLD, revision and API versions. The type groups form one else-if chain, so a type
    // takes one branch at most; a new type must go into the right list.
    std::uint64_t samples = 0;
    std::uint8_t bits = 0;
    const std::uint32_t rc = theDriverApi.GetChannelInfo(m_handle, &samples, &bits);
    if (rc != kOk) {
        LogBoardError(this, rc, "[002] KorvelGetChannelInfo (0x%p, 0x%p, 0x%p) failed -- %d (%s)", m_handle,
                      static_cast<const void*>(&samples), static_cast<const void*>(&bits), rc,
                      theDriverApi.ErrorToText(rc));
        return false;
    }
    LogPrintf("[999] nMaxSamplesPerChannel=%lld bBitsPerSample=%d", static_cast<long long>(samples), bits);
    // Widths outside 8 to 16 bits stop the bring-up, since samples are handled as one or two
    // bytes.
    if (bits < 8 || bits > 16) {
        LogBoardError(this, kOk, "[073] Invalid bits per sample -- %d", bits);
        return false;
    }
    // The board's own answer wins over the width expected for its type. Bytes are rounded up: 8
    // bits take 1 byte, 12 or 14 bits take 2.
    if (bits != m_bitsPerSample) {
        LogPrintf("[623] Unexpected bits per sample %d (expected %d).", bits, m_bitsPerSample);
        m_bitsPerSample = bits;
        m_bytesPerSample = (bits + 7) / 8;
    }
    m_onBoardSamples = samples;

    const kvu::version_pair_t fpga = GetFpgaVersion();
    const kvu::version_pair_t cpld = GetCpldVersion();
    const kvu::version_pair_t revision = GetBoardRevision();
    const VersionTriple api = GetApiVersion();
    const bool pll = api.AtLeast(VersionTriple(5, 9, 20));
    const auto at = [](kvu::version_pair_t v, int major, int minor) {
        return v >= kvu::version_pair_t{major, minor};
    };

    m_boardOption128 = HasBoardOption(kvx::board_option_t{kvx::low_option_t(128)}) ? 1 : 0;
    m_boardOption64 = HasBoardOption(kvx::board_option_t{kvx::low_option_t(64)}) ? 1 : 0;
    m_pixfoldCapable =
        kvu::supports_dual_port_memory(TypeOf(m_boardType), fpga, samples) && SupportsPixfold() ? 1 : 0;
    // The value for types whose branch below does not set it; several branches replace it by a
    // test of the FPGA version or by a fixed 1.
    m_extendedAuxOutput = HasConfigDatabase() ? 1 : 0;
    const std::uint32_t t = m_boardType;
    std::uint32_t capability = 0;
    // Only these types look at bits 4 or 8 of the word, and for them a failed query ends Probe and
    // with it Start. Type 29 shares a branch with some of them but takes the fast path without
    // looking at the word.
    const bool needsCapability = TypeIn(t, {11, 20, 25, 27, 33, 42});
    if (needsCapability &&
        !Capability(m_handle, 0x10000037, "[1240] KorvelQueryCapability failed -- %s", capability))
        return false;
    if (t == 9) {
        // The mask has one bit per channel with a filter on the board: 1 is the first channel
        // alone, the 3 used for types 11 and 20 the first two. SetFirCoefficients skips channels
        // whose bit is clear.
        m_onBoardFirChannelMask = at(fpga, 44, 0) ? 1 : 0;
    } else if (TypeIn(t, {11, 20})) {
        m_dreqAssert = at(fpga, 23, 0) ? 1 : 0;
        m_extendedAuxOutput = at(fpga, 33, 3) ? 1 : 0;
        m_onBoardFirChannelMask = at(fpga, 36, 5) && fpga.major < 160 ? 3 : 0;
        m_capabilityBitFlag = (capability >> 4) & 1;
    } else if (TypeIn(t, {13, 21, 26})) {
        // A strict comparison, unlike the neighbouring tests: version 40.8 itself does not
        // qualify.
        m_extendedAuxOutput = fpga > kvu::version_pair_t{40, 8} ? 1 : 0;
        m_pllInternalClock = pll;
    } else if (TypeIn(t, {14, 15, 18, 19})) {
        m_extendedAuxOutput = at(fpga, 13, 8) ? 1 : 0;
        m_hardwareVersionFlag = at(cpld, 14, 8) ? 1 : 0;
        m_oldApiFlag = api.AtLeast(VersionTriple(5, 8, 12)) ? 1 : 0;
        m_revisionFlag = t == 18 && at(cpld, 14, 8) ? 1 : 0;
        m_pllInternalClock = pll;
    } else if (TypeIn(t, {16, 17})) {
        m_hardwareVersionFlag = at(revision, 1, 2) ? 1 : 0;
        m_pllInternalClock = pll;
    } else if (TypeIn(t, {22, 24})) {
        m_extendedAuxOutput = 1;
        m_pllInternalClock = pll;
        if (t == 24)
            m_revisionFlag = revision < kvu::version_pair_t{1, 2} ? 1 : 0;
    } else if (TypeIn(t, {25, 27, 33, 42, 29})) {
        if (t == 29 || (capability & 0x100)) {
            m_fastRateFlag = 1;
            // The same limit in two units, 2e9 Hz and 2000 MHz. Dual-edge sampling below doubles
            // the Hz value only, to 4e9.
            m_maxRateHz = 2e9;
            m_maxClockMHz = 2000.0;
        } else {
            m_fastRateFlag = 0;
        }
        if (kvu::supports_dual_edge_sampling(TypeOf(t), GetBoardOptions(), revision))
            m_maxRateHz *= 2.0;
        m_pllInternalClock = pll;
    } else if (TypeIn(t, {30, 32, 34})) {
        m_extendedAuxOutput = 1;
    } else if (TypeIn(t, {36, 46, 49, 50, 54})) {
        m_pllInternalClock = 1;
    }
    return true;
}

bool CKorvelBoard::Start()
{
    if (!theDriverApi.IsLoaded())
        return false;
    // Stop leaves -1 behind as the handle, so a stopped board cannot be started again without a
    // new one.
    if (m_handle == reinterpret_cast<void*>(-1)) {
        LogPrintf("[001] Invalid handle");
        return false;
    }
    // The master is the board whose handle the driver also gives as the handle of the system. In
    // modes 2 and 3 StartCapture starts the capture through it alone.
    m_master = theDriverApi.GetSystemHandle(m_systemId) == m_handle ? 1 : 0;
    if (!Probe())
        return false;
    if (!CBoard::Start())
        return false;
    // Forgets what an earlier run applied, so that ApplySettings does not skip values because of
    // an old shadow.
    InvalidateAppliedSettings();

    const CConfig& config = CConfig::Instance();
    if (config.ForceDataFormat && SupportsDataFormatSelection()) {
        std::uint32_t value = 0;
        std::uint32_t rc = theDriverApi.ReadRegister(m_handle, 13, &value);
        if (rc != kOk) {
            LogPrintf("[1368] KorvelReadRegister failed -- %s", theDriverApi.ErrorToText(rc));
            return false;
        }
        // Bit 31 of register 13 selects signed samples. The other bits go back as they were read,
        // and the register is written only if bit 31 has to change.
        const std::uint32_t wanted = config.DataFormatSigned ? value | 0x80000000u : value & ~0x80000000u;
        if (wanted != value) {
            rc = theDriverApi.WriteRegister(m_handle, 13, wanted);
            if (rc != kOk) {
                LogPrintf("[1369] KorvelWriteRegister failed -- %s", theDriverApi.ErrorToText(rc));
                return false;
            }
            LogPrintf(config.DataFormatSigned ? "[1370] Set data format signed"
                                              : "[1371] Set data format unsigned");
        }
    }

    // The default filter is built once here at the length the board demands. SetFirCoefficients
    // loads it into filter channels that have none of their own.
    int minimum = 0, maximum = 0;
    if (!GetFirLengthLimit(minimum, maximum)) {
        LogPrintf("[1433] Get filter length failed");
        return false;
    }
    if (!m_defaultFilter.Create(2, minimum, 0.0, 50.0, 100.0, 0)) {
        LogPrintf("[1434] Create default filter coefficients failed");
        return false;
    }
    // Must follow Create: SetFirCoefficients loads the 16-bit words and gives up when GetTaps16
    // returns null.
    if (!m_defaultFilter.Normalize16()) {
        LogPrintf("[1435] Normalize default filter coefficients failed");
        return false;
    }
    return true;
}

void CKorvelBoard::Stop()
{
    // Only replaces the stored handle by the value that Start refuses; no driver call is made.
    m_handle = reinterpret_cast<void*>(-1);
}

void CKorvelBoard::InvalidateAppliedSettings()
{
    // Fields that keep their applied values: the clock rate and mode flag, the overrides and the
    // members after the record.
    BOARD_SETTINGS kept = m_applied;
    // Sets each 32-bit field to 0xFFFFFFFF, which an ordinary setting does not equal, so the
    // comparisons in ApplySettings find a change. Fields that must not hold this pattern are put
    // right below.
    std::memset(&m_applied, 0xFF, sizeof m_applied);
    m_applied.HasSampleClock = 0;
    m_applied.HasBoardModeFlag = 0;
    m_applied.RecordsPerAcquisition = 0;
    // All bits set would be a NaN in this double, so the old rate is put back. The clock is still
    // sent again, because ClockSourceID keeps the pattern and differs.
    m_applied.SampleClockHz = kept.SampleClockHz;
    m_applied.BoardModeFlag = kept.BoardModeFlag;
    m_applied.DisabledChannelMask = kept.DisabledChannelMask;
    m_applied.OverrideSamplesPerRecord = kept.OverrideSamplesPerRecord;
    m_applied.OverrideRecordsPerCapture = kept.OverrideRecordsPerCapture;
    m_applied.Flags = kept.Flags;
    m_applied.EnabledChannelCount = kept.EnabledChannelCount;
    // Step 11 of ApplySettings compares the three Oct fields with these kept values, so an
    // invalidation alone does not send them again.
    m_applied.OctBadClockDuration = kept.OctBadClockDuration;
    m_applied.OctIgnoreBadClock = kept.OctIgnoreBadClock;
    m_applied.OctGoodClockDuration = kept.OctGoodClockDuration;
    m_applied.OverrideControl = kept.OverrideControl;
    m_appliedTriggerMode = -1;
    m_appliedFullScale = -1;
}

// --- configuration ---

bool CKorvelBoard::ConfigureAcquisition(CCaptureBuffer* buffer)
{
    if (!buffer)
        return false;
    const CBoardSettings::Snapshot snap = Snap();
    // Kept for the whole run: StartCapture and FinishCapture look at these flags later without
    // taking a new snapshot.
    m_debugFlags = snap.DebugFlags;

    // 1. Dual-edge sampling.
    {
        // Both reads may go to the board, so they come before the lock; the settings are not held
        // during driver calls.
        const kvu::version_pair_t revision = GetBoardRevision();
        const kvx::board_option_set_t options = GetBoardOptions();
        auto lock = m_settings.Lock();
        // The flag is marked as present with value 0 for boards without dual-edge sampling as
        // well, so ApplySettings makes sure the register bit is clear there.
        m_settings.BoardModeFlag = 0;
        m_settings.HasBoardModeFlag = 1;
        if (kvu::supports_dual_edge_sampling(TypeOf(m_boardType), options, revision)) {
            std::uint32_t mode;
            // On type 29 with clock source 1 the rate decides instead of the DualEdgeSamplingMode
            // setting: a sample clock above the rate of id 63 turns the mode on.
            if (m_settings.ClockSourceID == 1 && m_boardType == 29) {
                const auto fixed = kvx::sample_rate_frequency(static_cast<kvx::sample_rate_id_t>(63));
                mode = m_settings.HasSampleClock && (!fixed || m_settings.SampleClockHz > *fixed) ? 1 : 0;
            } else {
                mode = m_settings.DualEdgeSamplingMode != 0 ? 1 : 0;
            }
            m_settings.BoardModeFlag = mode;
            if (mode) {
                // One bit per channel, 3 for two channels. A shift by 32 would be undefined, hence
                // the separate case.
                const std::uint32_t all = m_channelCount >= 32 ? 0xFFFFFFFFu : ((1u << m_channelCount) - 1u);
                const std::uint32_t enabled = m_settings.EnabledChannelMask & all;
                // Isolates the lowest set bit, because dual-edge sampling runs on one channel.
                // With two channels enabled (3) and none disabled, lowest is 1, the disabled mask
                // becomes 2 and the enabled mask 1. If only the second is enabled (2), it stays.
                const std::uint32_t lowest = enabled & (0u - enabled);
                m_settings.DisabledChannelMask = (m_settings.DisabledChannelMask | (enabled & ~lowest)) & all;
                m_settings.EnabledChannelMask = all & ~m_settings.DisabledChannelMask;
            }
            // With the flag clear the channel fields stay as the UI derived them for this run
            // (it derives them again before every run): the worker reads no CConfig.
        }
    }

    // 2. Header and filters.
    InitCaptureHeader(buffer);
    if (!SetupChannelFilters(buffer))
        return false;

    // 3. The transfer mode.
    BOARD_SETTINGS s = m_settings.GetRecord();
    // A stream layout gives mode 2 if bit 0 of AutoDmaReserved is set and mode 3 otherwise; a
    // buffer with Pixfold gives 1, a plain one 0. If nothing is pending and the mode is the same,
    // the steps below are skipped. Leaving mode 3, or setting it up again, first aborts the
    // running transfers.
    int mode = 0;
    if (buffer->StreamLayout)
        mode = (s.AutoDmaReserved & 1) ? 2 : 3;
    else if (buffer->PixfoldPresent)
        mode = 1;

    // 4. Nothing to do.
    if (m_settings.m_applyPending.load() == 0 && mode == m_transferMode.load())
        return true;
    // 5.
    if (m_transferMode.load() == 3 && !AbortAsync())
        return false;
    // 6.
    bool oneChannel = false;
    // Debug flag 4 leaves the board's settings alone; StartCapture then calls AssertDreq in modes
    // 0 and 1.
    if (!(snap.DebugFlags & 4) && !ApplySettings(buffer, s, snap, oneChannel))
        return false;
    // 7.
    if ((snap.DebugFlags & 8) && snap.CalibratingBoardId == m_boardId && !WriteCalibrationDacs())
        return false;
    // 8.
    if (buffer->StreamLayout && !PrepareStreaming(buffer, s, snap))
        return false;
    // Stored only after the steps above have succeeded. A failure keeps the old mode and the
    // pending mark, so the next call tries again, and with shadowing on it skips the settings the
    // driver had already accepted.
    m_transferMode.store(mode);
    m_settings.m_applyPending.store(0);
    return true;
}

// Replaces the bits under mask and keeps the others: a register holding 0x1000000F, with mask
// 0x30000000 and bits 0x20000000, becomes 0x2000000F. Bits outside the mask are ignored. With
// onlyWhenChanged an equal value costs the read but no write. Failures are returned without a log
// line.
bool CKorvelBoard::SetRegisterBits(std::uint32_t reg, std::uint32_t mask, std::uint32_t bits,
                                   bool onlyWhenChanged)
{
    std::uint32_t value = 0;
    if (theDriverApi.ReadRegister(m_handle, reg, &value) != kOk)
        return false;
    const std::uint32_t wanted = (value & ~mask) | (bits & mask);
    if (onlyWhenChanged && wanted == value)
        return true;
    return theDriverApi.WriteRegister(m_handle, reg, wanted) == kOk;
}

// Sends coupling, range and impedance channel by channel. Each channel enters m_applied right
// after its own success, so after a failure halfway the next call with shadowing resumes at the
// channel that failed.
bool CKorvelBoard::ApplyInputControls(const BOARD_SETTINGS& s, bool shadow)
{
    // Indexed by channel like kChannels, so both tables need the same 16 rows in the same order.
    static const char* const kMessages[16] = {
        "[144] KorvelInputControl (0x%p, %lu, %lu, %lu, %lu)",
        "[145] KorvelInputControl (0x%p, %lu, %lu, %lu, %lu)",
        "[1118] KorvelInputControl (0x%p, %lu, %lu, %lu, %lu)",
        "[1119] KorvelInputControl (0x%p, %lu, %lu, %lu, %lu)",
        "[1118] KorvelInputControl (0x%p, %lu, %lu, %lu, %lu)",
        "[1119] KorvelInputControl (0x%p, %lu, %lu, %lu, %lu)",
        "[1119] KorvelInputControl (0x%p, %lu, %lu, %lu, %lu)",
        "[1119] KorvelInputControl (0x%p, %lu, %lu, %lu, %lu)",
        "[1118] KorvelInputControlEx (0x%p, %lu, %lu, %lu, %lu)",
        "[1119] KorvelInputControlEx (0x%p, %lu, %lu, %lu, %lu)",
        "[1119] KorvelInputControlEx (0x%p, %lu, %lu, %lu, %lu)",
        "[1119] KorvelInputControlEx (0x%p, %lu, %lu, %lu, %lu)",
        "[1118] KorvelInputControlEx (0x%p, %lu, %lu, %lu, %lu)",
        "[1119] KorvelInputControlEx (0x%p, %lu, %lu, %lu, %lu)",
        "[1119] KorvelInputControlEx (0x%p, %lu, %lu, %lu, %lu)",
        "[1119] KorvelInputControlEx (0x%p, %lu, %lu, %lu, %lu)",
    };
    // The channel count is rounded up to 2, 4, 8 or 16: a board with 12 channels gets 16 calls,
    // one with a single channel gets two.
    int count = 2;
    if (m_channelCount > 8)
        count = 16;
    else if (m_channelCount > 4)
        count = 8;
    else if (m_channelCount > 2)
        count = 4;
    for (int c = 0; c < count; ++c) {
        const ChannelFields& f = kChannels[c];
        if (shadow && !ChannelChanged(s, m_applied, f))
            continue;
        // For the extended call, id 256 (channel I) becomes 1 and id 32768 (channel P) becomes
        // 128; the cast alone would cut them to 0.
        const std::uint32_t coupling = s.*f.coupling, range = s.*f.range, impedance = s.*f.impedance;
        // The extended entry numbers channels I to P from bit 0 of its 8-bit channel byte.
        const std::uint32_t rc =
            c < 8 ? theDriverApi.InputControl(m_handle, static_cast<std::uint8_t>(f.id), coupling, range,
                                              impedance)
                  : theDriverApi.InputControlEx(m_handle, static_cast<std::uint8_t>(f.id >> 8), coupling,
                                                range, impedance);
        if (rc != kOk) {
            LogBoardError(this, rc, kMessages[c], m_handle, f.id, coupling, range, impedance);
            return false;
        }
        m_applied.*f.coupling = coupling;
        m_applied.*f.range = range;
        m_applied.*f.impedance = impedance;
    }
    return true;
}

// Works like ApplyInputControls, with one value per channel and the shadow updated after each
// success.
bool CKorvelBoard::ApplyBandwidthLimits(const BOARD_SETTINGS& s, bool shadow)
{
    static const char* const kMessages[4] = {
        "[452] KorvelSetBWLimit (0x%p, %lu, %lu)", "[453] KorvelSetBWLimit (0x%p, %lu, %lu)",
        "[1120] KorvelSetBWLimit (0x%p, %lu, %lu)", "[1121] KorvelSetBWLimit (0x%p, %lu, %lu)"};
    // At most four, since the later rows of kChannels have a null bandwidth pointer that must not
    // be used.
    const int count = m_channelCount > 2 ? 4 : 2;
    for (int c = 0; c < count; ++c) {
        const ChannelFields& f = kChannels[c];
        const std::uint32_t value = s.*f.bandwidth;
        if (shadow && value == m_applied.*f.bandwidth)
            continue;
        const std::uint32_t rc = theDriverApi.SetBWLimit(m_handle, f.id, value);
        if (rc != kOk) {
            LogBoardError(this, rc, kMessages[c], m_handle, f.id, value);
            return false;
        }
        m_applied.*f.bandwidth = value;
    }
    return true;
}

// Walks through the settings in numbered steps. Each step compares its fields with m_applied,
// calls the driver and copies the fields over only once the call has succeeded; a failure ends the
// walk and leaves the earlier steps recorded. With shadowing off the comparisons are bypassed.
// Steps 2 and 4 raise oneChannel when the record size or the rate is possible with one channel
// only, and the end of the method turns it into m_channelSelect.
bool CKorvelBoard::ApplySettings(CCaptureBuffer* buffer, BOARD_SETTINGS& s,
                                 const CBoardSettings::Snapshot& snap, bool& oneChannel)
{
    const bool shadow = snap.EnableShadowSettings;
    BOARD_SETTINGS& a = m_applied;
    std::uint32_t rc = kOk;

    // 1. Records.
    if (!buffer->StreamLayout && (!shadow || s.RecordsPerCapture != a.RecordsPerCapture)) {
        rc = theDriverApi.SetRecordCount(m_handle, s.RecordsPerCapture);
        if (rc != kOk) {
            LogBoardError(this, rc, "[141] KorvelSetRecordCount (0x%p, %lu)", m_handle, s.RecordsPerCapture);
            return false;
        }
        a.RecordsPerCapture = s.RecordsPerCapture;
    }

    // 2. Record size.
    std::uint32_t length = s.SamplesPerRecord;
    std::uint32_t pre = s.PreTriggerSamples;
    // Transfer method 2 takes its sizes from the snapshot. Continuous auto-DMA uses the length of
    // one transfer and no pre-trigger part; the other streaming kinds keep the record length and
    // take the pre-trigger count, with negative values raised to 0.
    if (snap.TransferMethod == 2) {
        if (snap.EnableContinuousAutoDma) {
            length = snap.AutoDmaSamplesPerTransfer;
            pre = 0;
        } else if (snap.EnableFifoStreaming || snap.AutoDmaMode == 1) {
            pre = static_cast<std::uint32_t>(std::max(snap.PreTriggerSamples, 0));
        }
    } else if (buffer->EnabledChannelCount == 1) {
        // Multiplied in 64 bits, since the product of two 32-bit counts can exceed 32. The flag
        // means too long for memory shared by two channels, yet possible for one: with limits of
        // 500 and 1000, a total of 800 sets it, while 400 and 1200 do not.
        const std::uint64_t total = std::uint64_t{s.SamplesPerRecord} * s.RecordsPerCapture;
        oneChannel = total > GetCaptureSamplesPerChannel(2) && total <= GetMaxSamplesPerChannel();
    }
    if (!shadow || length != a.SamplesPerRecord || pre != a.PreTriggerSamples) {
        // The driver wants the two parts of the record: 1024 samples with 256 before the trigger
        // leave 768 after it. A pre-trigger part longer than the record gives 0 instead of
        // wrapping around.
        const std::uint32_t post = length >= pre ? length - pre : 0;
        rc = theDriverApi.SetRecordSize(m_handle, pre, post);
        if (rc != kOk) {
            LogBoardError(this, rc, "[142] KorvelSetRecordSize (0x%p, %lu, %lu)", m_handle, pre, post);
            return false;
        }
        // Records the sizes actually sent, which may come from the snapshot and not from s. A
        // change of transfer method is then noticed even if s stays the same.
        a.SamplesPerRecord = length;
        a.PreTriggerSamples = pre;
    }

    // 3. Dual-edge sampling parameter.
    if ((!shadow || s.EnabledChannelMask != a.EnabledChannelMask ||
         s.DualEdgeSamplingMode != a.DualEdgeSamplingMode) &&
        kvu::has_des_parameter(TypeOf(m_boardType), GetApiVersion().ToKvu())) {
        // The parameter is addressed by the low eight bits of the channel mask, so a changed mask
        // sends the mode again even when the mode is the same.
        const auto channel = static_cast<std::uint8_t>(s.EnabledChannelMask & 0xFF);
        rc = theDriverApi.SetParameterUL(m_handle, channel, 0x10000047, s.DualEdgeSamplingMode);
        if (rc != kOk) {
            LogBoardError(this, rc, "[1502] SetParameterUL (0x%p, %lu, 0x%x, %lu)", m_handle, channel,
                          0x10000047, s.DualEdgeSamplingMode);
            return false;
        }
        a.EnabledChannelMask = s.EnabledChannelMask;
        a.DualEdgeSamplingMode = s.DualEdgeSamplingMode;
    }

    // 4. Clock.
    if (!shadow || s.ClockSourceID != a.ClockSourceID || s.HasSampleClock != a.HasSampleClock ||
        !SameRate(s.SampleClockHz, a.SampleClockHz) || s.ClockEdgeID != a.ClockEdgeID ||
        s.Decimation != a.Decimation || s.HasBoardModeFlag != a.HasBoardModeFlag ||
        s.BoardModeFlag != a.BoardModeFlag) {
        // Written before the clock and recorded together with it. If SetCaptureClock then fails,
        // the shadow still shows a change and the whole step is repeated; the register write drops
        // out because the bit is already in place.
        if (s.HasBoardModeFlag && !SetRegisterBits(13, 1u << 29, s.BoardModeFlag ? 1u << 29 : 0, true))
            return false;
        // Source 1 sends the id of a table rate. Other sources send the frequency in Hz if a
        // sample clock is given, limited to what 32 bits hold, and otherwise this starting value.
        std::uint32_t rate = 64;
        if (s.ClockSourceID == 1) {
            kvx::sample_rate_id_t id;
            try {
                id = kvx::sample_rate_id_from_frequency(s.SampleClockHz);
            } catch (const std::exception&) {
                // No rate of the table: the board cannot be told this clock.
                LogBoardError(this, kOk, "[143] KorvelSetCaptureClock (0x%p, %lu, %lu, %lu, %lu)", m_handle,
                              s.ClockSourceID, 0u, s.ClockEdgeID, s.Decimation);
                return false;
            }
            rate = static_cast<std::uint32_t>(id);
            const auto rateId = static_cast<std::int32_t>(id);
            // A rate the board cannot reach with the enabled channels but can with one is not
            // refused; it asks for the single-channel selection instead.
            if (!IsSampleRateIdSupported(rateId, buffer->EnabledChannelCount) &&
                IsSampleRateIdSupported(rateId, 1))
                oneChannel = true;
        } else if (s.HasSampleClock) {
            rate = static_cast<std::uint32_t>(std::min(s.SampleClockHz, 4294967295.0));
        }
        // The adjustment is taken off only if something remains: decimation 10 with adjustment 1
        // sends 9, decimation 1 stays 1. A negative adjustment turns into a huge unsigned number
        // and has no effect.
        std::uint32_t decimation = s.Decimation;
        const auto adjust = static_cast<std::uint32_t>(m_decimationAdjustment);
        if (adjust != 0 && adjust < decimation)
            decimation -= adjust;
        rc = theDriverApi.SetCaptureClock(m_handle, s.ClockSourceID, rate, s.ClockEdgeID, decimation);
        if (rc != kOk) {
            LogBoardError(this, rc, "[143] KorvelSetCaptureClock (0x%p, %lu, %lu, %lu, %lu)", m_handle,
                          s.ClockSourceID, rate, s.ClockEdgeID, decimation);
            return false;
        }
        a.ClockSourceID = s.ClockSourceID;
        a.HasSampleClock = s.HasSampleClock;
        a.SampleClockHz = s.SampleClockHz;
        a.ClockEdgeID = s.ClockEdgeID;
        // The unadjusted setting is recorded, because the next comparison is made with the setting
        // and not with the value sent.
        a.Decimation = s.Decimation;
        a.HasBoardModeFlag = s.HasBoardModeFlag;
        a.BoardModeFlag = s.BoardModeFlag;
    }

    // 5. External clock level.
    if (SupportsExternalClockLevel() &&
        (s.ClockSourceID > 10 || (s.ClockSourceID != 1 && s.ClockSourceID != 7 && s.ClockSourceID != 10)) &&
        (!shadow || s.ExtClockLevel != a.ExtClockLevel)) {
        // Sent for clock sources other than 1, 7 and 10. WriteCalibrationDacs uses the same
        // parameter id and, as here, the channel byte tells which level is meant.
        rc = theDriverApi.SetParameterUL(m_handle, 7, 0x10000021, s.ExtClockLevel);
        if (rc != kOk) {
            LogBoardError(this, rc, "[658] KorvelSetParameterUL (0x%p, 0x%u, %lu, 0x%lu)", m_handle, 7u,
                          0x10000021u, s.ExtClockLevel);
            return false;
        }
        a.ExtClockLevel = s.ExtClockLevel;
    }

    // 6. Inputs.
    if (!ApplyInputControls(s, shadow))
        return false;

    // 7. Trigger operation.
    if (!shadow || s.TrigOperationID != a.TrigOperationID || s.TrigEngine1ID != a.TrigEngine1ID ||
        s.TrigEngine1SourceID != a.TrigEngine1SourceID || s.TrigEngine1SlopeID != a.TrigEngine1SlopeID ||
        s.TrigEngine1Level != a.TrigEngine1Level || s.TrigEngine2ID != a.TrigEngine2ID ||
        s.TrigEngine2SourceID != a.TrigEngine2SourceID || s.TrigEngine2SlopeID != a.TrigEngine2SlopeID ||
        s.TrigEngine2Level != a.TrigEngine2Level) {
        // The driver takes both trigger engines and the operation in one call, so a change in any
        // of the nine fields sends them all.
        rc = theDriverApi.SetTriggerOperation(m_handle, s.TrigOperationID, s.TrigEngine1ID,
                                              s.TrigEngine1SourceID, s.TrigEngine1SlopeID, s.TrigEngine1Level,
                                              s.TrigEngine2ID, s.TrigEngine2SourceID, s.TrigEngine2SlopeID,
                                              s.TrigEngine2Level);
        if (rc != kOk) {
            LogBoardError(
                this, rc,
                "[146] KorvelSetTriggerOperation (0x%p, %lu, %lu, %lu, %lu, %lu, %lu, %lu, %lu, %lu)",
                m_handle, s.TrigOperationID, s.TrigEngine1ID, s.TrigEngine1SourceID, s.TrigEngine1SlopeID,
                s.TrigEngine1Level, s.TrigEngine2ID, s.TrigEngine2SourceID, s.TrigEngine2SlopeID,
                s.TrigEngine2Level);
            return false;
        }
        a.TrigOperationID = s.TrigOperationID;
        a.TrigEngine1ID = s.TrigEngine1ID;
        a.TrigEngine1SourceID = s.TrigEngine1SourceID;
        a.TrigEngine1SlopeID = s.TrigEngine1SlopeID;
        a.TrigEngine1Level = s.TrigEngine1Level;
        a.TrigEngine2ID = s.TrigEngine2ID;
        a.TrigEngine2SourceID = s.TrigEngine2SourceID;
        a.TrigEngine2SlopeID = s.TrigEngine2SlopeID;
        a.TrigEngine2Level = s.TrigEngine2Level;
    }

    // 8. External trigger.
    if (!shadow || s.ExtTrigCouplingID != a.ExtTrigCouplingID || s.ExtTrigRangeID != a.ExtTrigRangeID) {
        rc = theDriverApi.SetExternalTrigger(m_handle, s.ExtTrigCouplingID, s.ExtTrigRangeID);
        if (rc != kOk) {
            LogBoardError(this, rc, "[464] KorvelSetExternalTrigger (0x%p, %lu, %lu)", m_handle,
                          s.ExtTrigCouplingID, s.ExtTrigRangeID);
            return false;
        }
        a.ExtTrigCouplingID = s.ExtTrigCouplingID;
        a.ExtTrigRangeID = s.ExtTrigRangeID;
    }

    // 9. Trigger time-out.
    if (!shadow || s.TrigTimeoutTicks != a.TrigTimeoutTicks) {
        rc = theDriverApi.SetTriggerTimeOut(m_handle, s.TrigTimeoutTicks);
        if (rc != kOk) {
            LogBoardError(this, rc, "[147] KorvelSetTriggerTimeOut (0x%p, %lu)", m_handle,
                          s.TrigTimeoutTicks);
            return false;
        }
        a.TrigTimeoutTicks = s.TrigTimeoutTicks;
    }

    // 10. Trigger delay.
    if (!shadow || s.TrigDelaySamples != a.TrigDelaySamples) {
        // Limited to the board's maximum; type 1 also needs a multiple of 4, so 1003 becomes 1000.
        std::uint32_t delay = std::min(s.TrigDelaySamples, m_maxTriggerDelay);
        if (m_boardType == 1)
            delay &= ~3u;
        rc = theDriverApi.SetTriggerDelay(m_handle, delay);
        if (rc != kOk) {
            LogBoardError(this, rc, "[148] KorvelSetTriggerDelay (0x%p, %lu)", m_handle, delay);
            return false;
        }
        // Records the requested delay, not the shortened one. Otherwise a request above the
        // maximum would differ from the shadow each time and be sent again.
        a.TrigDelaySamples = s.TrigDelaySamples;
    }

    // 11. OCT ignore bad clock.
    if (kvu::supports_oct_ignore_bad_clock(TypeOf(m_boardType)) &&
        (!shadow || s.OctIgnoreBadClock != a.OctIgnoreBadClock ||
         s.OctBadClockDuration != a.OctBadClockDuration ||
         s.OctGoodClockDuration != a.OctGoodClockDuration)) {
        if (s.OctIgnoreBadClock != 0) {
            if (s.TrigEngine1SourceID == 2 && s.ExtTrigRangeID == 2 &&
                (s.ClockSourceID == 2 || s.ClockSourceID == 5)) {
                double cycle = 0.0, width = 0.0;
                // The settings hold the durations as whole nanoseconds and the call takes seconds:
                // 500 becomes 5e-7.
                rc = theDriverApi.OCTIgnoreBadClock(m_handle, 1, s.OctBadClockDuration * 1e-9,
                                                    s.OctGoodClockDuration * 1e-9, &cycle, &width);
                if (rc != kOk) {
                    LogBoardError(this, rc,
                                  "[1902] KorvelOCTIgnoreBadClock(%p, %u, %u, %u, %p [%u], %p [%u]) failed",
                                  m_handle, 1u, s.OctBadClockDuration, s.OctGoodClockDuration,
                                  static_cast<void*>(&cycle), static_cast<std::uint32_t>(cycle),
                                  static_cast<void*>(&width), static_cast<std::uint32_t>(width));
                    return false;
                }
            } else {
                // The worker's question goes to the UI thread through the prompt layer.
                platform::AfxMessageBox(
                    "\nOCT Ignore Bad Clock requires the clock setting to be External and the "
                    "trigger show to be external TTL in order to work.");
            }
        }
        // Also recorded when only the message was shown, so with shadowing on it does not come up
        // again until one of the three fields changes.
        a.OctIgnoreBadClock = s.OctIgnoreBadClock;
        a.OctBadClockDuration = s.OctBadClockDuration;
        a.OctGoodClockDuration = s.OctGoodClockDuration;
    }

    // 12. Bandwidth limits.
    if (SupportsBandwidthLimit() && !ApplyBandwidthLimits(s, shadow))
        return false;

    // 13. Auxiliary I/O.
    if (!shadow || s.AuxIoInput != a.AuxIoInput || s.AuxInputMode != a.AuxInputMode ||
        s.TrigEnableSlopeID != a.TrigEnableSlopeID || s.AuxOutputMode != a.AuxOutputMode ||
        s.AuxOutputParameter != a.AuxOutputParameter || s.TrigEnableSourceID != a.TrigEnableSourceID) {
        // ApplyAuxIO uses just some of these fields, depending on direction and mode, yet a change
        // in any of the six calls it.
        if (!ApplyAuxIO(s))
            return false;
        a.AuxIoInput = s.AuxIoInput;
        a.AuxInputMode = s.AuxInputMode;
        a.TrigEnableSlopeID = s.TrigEnableSlopeID;
        a.AuxOutputMode = s.AuxOutputMode;
        a.AuxOutputParameter = s.AuxOutputParameter;
        a.TrigEnableSourceID = s.TrigEnableSourceID;
    }

    // 14. ECC.
    if ((!shadow || s.DisableEcc != a.DisableEcc) && HasECC()) {
        std::uint32_t value = 0;
        rc = theDriverApi.ReadRegister(m_handle, 13, &value);
        if (rc != kOk) {
            LogBoardError(this, rc, "[1098] KorvelReadRegister (%p, %u, %p [%u] failed", m_handle, 13u,
                          static_cast<void*>(&value), value);
            return false;
        }
        // Bit 17 switches ECC on, the reverse of the setting's sense, so DisableEcc clears it.
        value = s.DisableEcc ? value & ~(1u << 17) : value | (1u << 17);
        rc = theDriverApi.WriteRegister(m_handle, 13, value);
        if (rc != kOk) {
            LogBoardError(this, rc, "[1099] KorvelWriteRegister (%p, %u, %u) failed", m_handle, 13u, value);
            return false;
        }
        a.DisableEcc = s.DisableEcc;
    }

    // 15. Sample packing.
    if (!shadow || s.SamplePackingMode != a.SamplePackingMode) {
        const std::uint32_t mode = s.SamplePackingMode;
        // Mode 0 of a board without packing at all needs nothing.
        const bool anyPacking = SupportsDataPacking(0);
        if (mode != 0 || anyPacking) {
            // An unsupported mode fails the whole configuration. The message tells a board without
            // any packing from one that merely lacks this mode.
            if (!SupportsDataPacking(static_cast<std::int32_t>(mode))) {
                LogPrintf(anyPacking ? "[1550] Sample packing mode %u not supported"
                                     : "[1549] Data packing mode %u not supported",
                          mode);
                return false;
            }
            // Bits 28 and 29 of register 15 hold the mode: mode 1 sets bit 28, mode 2 bit 29, and
            // mode 0 clears both. The mask covers the pair, so the previous mode is removed too.
            const std::uint32_t bits = mode == 1 ? 0x10000000u : mode == 2 ? 0x20000000u : 0u;
            if (!SetRegisterBits(15, 0x30000000u, bits, true))
                return false;
        }
        a.SamplePackingMode = mode;
    }

    const kvx::board_option_set_t options = GetBoardOptions();
    const bool des = kvu::supports_dual_edge_sampling(TypeOf(m_boardType), options, GetBoardRevision());
    // Holds the buffer's channel mask if the settings work with one channel only or the board can
    // do dual-edge sampling, otherwise 0. StartCapture calls SendChannelSelect before it starts
    // modes 0 and 1.
    m_channelSelect = oneChannel || des ? static_cast<std::uint32_t>(buffer->EnabledChannelMask) : 0;
    return true;
}

// --- capture ---

bool CKorvelBoard::PrepareCapture()
{
    // Modes 2 and 3 set up their transfers ahead of the capture. Modes 0 and 1 need nothing here,
    // since TransferData reads the samples afterwards.
    switch (m_transferMode.load()) {
    case 2:
        return StartAutoDma();
    case 3:
        return StartAsync();
    default:
        return true;
    }
}

bool CKorvelBoard::StartCapture()
{
    // Bit 23 of register 13 follows flag 0x2000 of AutoDmaFlags on boards with a coprocessor. It
    // is written at each start, even if the register already has the right value.
    const BOARD_SETTINGS s = m_settings.GetRecord();
    if (HasCoprocessor() && !SetRegisterBits(13, 1u << 23, (s.AutoDmaFlags & 0x2000) ? 1u << 23 : 0, false))
        return false;
    const int mode = m_transferMode.load();
    if (mode <= 1) {
        if ((m_debugFlags & 4) && !AssertDreq())
            return false;
        if (!SendChannelSelect())
            return false;
        const std::uint32_t rc = theDriverApi.StartCapture(m_handle);
        if (rc != kOk) {
            LogBoardError(this, rc, "[149] KorvelStartCapture (0x%p)", m_handle);
            return false;
        }
        return true;
    }
    // In modes 2 and 3 the other boards report success without a driver call; the start comes from
    // the master board.
    if (!m_master)
        return true;
    const std::uint32_t rc = theDriverApi.StartCapture(m_handle);
    if (rc != kOk) {
        LogBoardError(this, rc,
                      mode == 2 ? "[1070] KorvelStartCapture (0x%p)" : "[149] KorvelStartCapture (0x%p)",
                      m_handle);
        // Lets TransferFailed report the failed start, since modes 2 and 3 judge by m_failure and
        // not by the board state.
        m_failure.store(1);
        return false;
    }
    return true;
}

bool CKorvelBoard::IsTriggered()
{
    // With stream buffers, or with flag 0x2000 on a coprocessor board, modes 2 and 3 count as
    // triggered at once and the driver is not asked.
    const int mode = m_transferMode.load();
    if (mode >= 2) {
        const BOARD_SETTINGS s = m_settings.GetRecord();
        if ((HasCoprocessor() && (s.AutoDmaFlags & 0x2000)) || StreamBuffersEnabled())
            return true;
    }
    return theDriverApi.Triggered(m_handle) != 0;
}

bool CKorvelBoard::IsBusy()
{
    // Modes 2 and 3 do not report busy here; their progress shows in IsTransferDone.
    return m_transferMode.load() <= 1 ? theDriverApi.Busy(m_handle) != 0 : false;
}

bool CKorvelBoard::AbortCapture()
{
    // In mode 3 with m_streamSignal set, the post thread runs the transfers, so it is only asked
    // to stop. FinishCapture waits for it through Stop.
    switch (m_transferMode.load()) {
    case 2:
        return AbortAutoDma();
    case 3:
        if (m_streamSignal)
            return m_poster.RequestStop();
        return AbortAsync();
    default:
        // Without the driver's abort call, forced triggers let the outstanding records fill up so
        // that the capture ends by itself.
        if (Snap().UseKorvelAbortCapture) {
            const std::uint32_t rc = theDriverApi.AbortCapture(m_handle);
            if (rc != kOk) {
                LogBoardError(this, rc, "[151] KorvelAbortCapture (0x%p)", m_handle);
                return false;
            }
            return true;
        }
        return ForceTrigger();
    }
}

bool CKorvelBoard::ForceTrigger()
{
    const int mode = m_transferMode.load();
    // One forced trigger per record: the records of a capture in modes 0 and 1, those of a
    // transfer otherwise. A negative setting counts as 0 and forces none.
    std::uint32_t count = mode <= 1 ? m_settings.GetRecord().RecordsPerCapture
                                    : static_cast<std::uint32_t>(std::max(Snap().RecordsPerTransfer, 0));
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t rc = theDriverApi.ForceTrigger(m_handle);
        if (rc != kOk) {
            LogBoardError(this, rc, "[150] KorvelForceTrigger (0x%p) %lu", m_handle, i);
            return false;
        }
    }
    return true;
}

// Reads one record of one channel. A Pixfold buffer takes it in a single call, other buffers in
// chunks that go straight into the channel's block or, for file-backed buffers, through memory
// into the file. The parameter record counts from 0 and places the data in the buffer; r is the
// same record counted from 1, as the driver wants it.
bool CKorvelBoard::ReadChannel(CCaptureBuffer* buffer, int channel, std::uint32_t record, std::uint32_t r,
                               const CBoardSettings::Snapshot& snap)
{
    const std::uint64_t B = buffer->BytesPerSample;
    const std::uint64_t S = buffer->SamplesPerRecord;
    const auto bit = static_cast<std::int32_t>(1u << channel);
    CaptureChannel& ch = buffer->Channels[channel];

    if (buffer->PixfoldPresent) {
        // The destination lies in the sample memory or the transfer is refused.
        std::uint8_t* target = ch.Samples ? ch.Samples + record * B * S : nullptr;
        const std::uint64_t bytes = B * S;
        if (!target || bytes > INT32_MAX || !FitsChannelBlock(*buffer, channel, target, bytes)) {
            LogBoardError(this, kOk, "[153] KorvelPixfold (0x%p ...) -- record %lu does not fit the buffer",
                          m_handle, record);
            return false;
        }
        std::uint32_t written = 0;
        // The start is given relative to the trigger: start sample 100 with 256 pre-trigger
        // samples gives -156.
        const std::uint32_t rc = theDriverApi.Pixfold(
            m_handle, nullptr, buffer->PixfoldPoints * buffer->PixfoldFactor, target,
            static_cast<std::int32_t>(bytes), buffer->PixfoldPoints, 1, bit, static_cast<std::int32_t>(r),
            static_cast<std::int32_t>(buffer->PixfoldStartSample) -
                static_cast<std::int32_t>(buffer->PreTriggerSamples),
            &written);
        if (rc != kOk) {
            LogBoardError(this, rc, "[153] KorvelPixfold (0x%p ...)", m_handle);
            return false;
        }
        return true;
    }

    // Read takes the offset as 32 bits, so records of more than INT32_MAX samples go through
    // ReadEx with a 64-bit offset.
    const bool wide = S > static_cast<std::uint64_t>(INT32_MAX);
    // Offset 0 is the trigger. With 256 pre-trigger samples the first chunk starts at -256, and
    // the offset then grows by the samples read.
    std::int64_t offset = -static_cast<std::int64_t>(buffer->PreTriggerSamples);
    std::uint64_t remaining = S;
    const bool file = buffer->FileBacked && buffer->BackingFile != CCaptureBuffer::kInvalidFile;
    std::uint64_t chunk;
    // A file-backed buffer has memory for SamplesInMemory samples only, which limits the chunk.
    // Otherwise the setting does, at one sample or more: 1048576 bytes at 2 bytes per sample are
    // 524288 samples. A chunk of 0 would never finish the loop and is refused below.
    if (file) {
        chunk = buffer->SamplesInMemory;
    } else {
        chunk = B ? std::max<std::uint64_t>(snap.TransferChunkBytes / B, 1) : 0;
    }
    chunk = std::min<std::uint64_t>(chunk, INT32_MAX);
    if (chunk == 0)
        return false;
    CSampleWriter writer(*buffer);
    std::uint64_t done = 0;
    while (remaining > 0) {
        // An abort is no failure: the record stays partly filled and the result is true.
        // TransferData checks the same flag and leaves its loops.
        if (m_abort.load())
            return true;
        const std::uint64_t n = std::min(chunk, remaining);
        std::uint8_t* target;
        std::uint64_t fileOffset = 0;
        // The file holds all records of one channel before those of the next. With 1000 samples of
        // 2 bytes and 10 records per capture, record 2 of channel 1 starts at 1000 x (2 + 10) x 2
        // = 24000.
        if (file) {
            // S x (record + c x RecordsPerCapture) x B, plus what this record has so far.
            fileOffset =
                S * (record + static_cast<std::uint64_t>(channel) * buffer->RecordsPerCapture) * B + done * B;
            // With a shared block, all channels pass through the memory of channel 0 on their way
            // to the file.
            CaptureChannel& block =
                (buffer->Flags & CCaptureBuffer::FlagSharedBlock) ? buffer->Channels[0] : ch;
            target = block.Samples;
            if (!target || !buffer->IsInSampleMemory(target, n * B)) {
                LogBoardError(this, kOk,
                              "[154] KorvelRead (0x%p) -- %llu samples do not fit the sample block", m_handle,
                              static_cast<unsigned long long>(n));
                return false;
            }
        } else {
            // In memory each channel has its own block, so only the record counts: record 2 of
            // 1000 samples at 2 bytes starts 4000 bytes in.
            target = ch.Samples ? ch.Samples + (record * S + done) * B : nullptr;
            if (!target || !FitsChannelBlock(*buffer, channel, target, n * B)) {
                LogBoardError(this, kOk,
                              "[154] KorvelRead (0x%p) -- %llu samples do not fit the sample block", m_handle,
                              static_cast<unsigned long long>(n));
                return false;
            }
        }
        std::uint32_t rc;
        if (wide) {
            rc = theDriverApi.ReadEx(m_handle, bit, target, static_cast<std::int32_t>(B),
                                     static_cast<std::int32_t>(r), offset, static_cast<std::int32_t>(n));
            if (rc != kOk) {
                LogBoardError(this, rc, "[154] KorvelReadEx (0x%p, %lu, 0x%p, %d, %ld, %I64d, %d)", m_handle,
                              static_cast<std::uint32_t>(bit), static_cast<void*>(target),
                              static_cast<std::int32_t>(B), r, offset, static_cast<std::int32_t>(n));
                return false;
            }
        } else {
            rc = theDriverApi.Read(m_handle, bit, target, static_cast<std::int32_t>(B),
                                   static_cast<std::int32_t>(r), static_cast<std::int32_t>(offset),
                                   static_cast<std::int32_t>(n));
            if (rc != kOk) {
                LogBoardError(this, rc, "[154] KorvelRead (0x%p, %lu, 0x%p, %d, %ld, %d, %d)", m_handle,
                              static_cast<std::uint32_t>(bit), static_cast<void*>(target),
                              static_cast<std::int32_t>(B), r, static_cast<std::int32_t>(offset),
                              static_cast<std::int32_t>(n));
                return false;
            }
        }
        // Each chunk must reach the file before the next read, which overwrites the same memory.
        if (file && !buffer->WriteBackingFile(target, n * B, fileOffset)) {
            LogBoardError(this, kOk, "[688] Write sample file size %ld offset %I64d bytes failed",
                          static_cast<std::int64_t>(n * B), static_cast<std::int64_t>(fileOffset));
            return false;
        }
        offset += static_cast<std::int64_t>(n);
        done += n;
        remaining -= n;
    }
    return true;
}

// Copies a finished capture of modes 0 and 1 from the board, record by record and within each
// record channel by channel, and fetches the over-range bits at the end. Disabled channels are
// skipped.
bool CKorvelBoard::TransferData(CCaptureBuffer* buffer)
{
    if (!buffer || !buffer->Channels)
        return false;
    const CBoardSettings::Snapshot snap = Snap();
    const std::uint32_t records = buffer->RecordsPerCapture;
    // Checked before the loop, which indexes the arrays for timestamps and trigger sources by
    // record. A negative capacity counts as 0.
    if (records > static_cast<std::uint32_t>(std::max(buffer->RecordCapacity, 0))) {
        LogBoardError(this, kOk, "[152] Transfer of %lu records into a buffer of %d", records,
                      buffer->RecordCapacity);
        return false;
    }
    // Asked once for the whole transfer. Without the capability the timestamps below are stored as
    // 0.
    const bool addresses = QueryCapability78() != 0;
    for (std::uint32_t record = 0; record < records && !m_abort.load(); ++record) {
        // The driver counts records from 1, the buffer's arrays from 0.
        const std::uint32_t r = record + 1;
        std::uint32_t address = 0, high = 0, low = 0;
        if (addresses) {
            const std::uint32_t rc = theDriverApi.GetTriggerAddress(m_handle, r, &address, &high, &low);
            if (rc != kOk) {
                LogBoardError(this, rc, "[152] KorvelGetTriggerAddress (0x%p, %lu, ...)", m_handle, r);
                return false;
            }
        }
        if (buffer->RecordTimestamps) {
            buffer->RecordTimestamps[record].TimestampHigh = high;
            buffer->RecordTimestamps[record].TimestampLow = low;
        }
        const std::uint32_t who = theDriverApi.GetWhoTriggeredBySystemID(m_systemId, m_boardId, r);
        if (buffer->TriggerSources)
            buffer->TriggerSources[record] = who;
        for (int c = 0; c < buffer->ChannelCount && !m_abort.load(); ++c) {
            if (buffer->Channels[c].Disabled)
                continue;
            if (!ReadChannel(buffer, c, record, r, snap))
                return false;
        }
    }
    // Reached after an abort as well, so an aborted transfer still returns true if this register
    // can be read.
    return ReadOverRangeBits(buffer);
}

// Ends a run according to its transfer mode. With flag set the shadow is invalidated afterwards,
// so that ApplySettings sends the settings anew, unless debug flag 0x200000 keeps it.
bool CKorvelBoard::FinishCapture(bool flag)
{
    // Debug flag 1 writes registers 0 to 31 to the log. A failed read ends the list but does not
    // change the result.
    if (m_debugFlags & 1) {
        for (std::uint32_t reg = 0; reg < 32; ++reg) {
            std::uint32_t value = 0;
            const std::uint32_t rc = theDriverApi.ReadRegister(m_handle, reg, &value);
            if (rc != kOk) {
                LogBoardError(this, rc, "[313] KorvelReadRegister (0x%p, %lu, 0x%p, %lu)", m_handle, reg,
                              static_cast<void*>(&value), theDriverApi.RegisterAccessCode());
                break;
            }
            LogPrintf("Register = %02u  Value = 0x%08X", reg, value);
        }
    }
    bool result = true;
    const int mode = m_transferMode.load();
    if (mode == 2) {
        result = AbortAutoDma();
    } else if (mode == 3 && m_streamSignal) {
        // Waits for the post thread. m_streamSignal is cleared only when that succeeds; until then
        // the other methods keep treating the thread as the owner of the transfers.
        result = m_poster.Stop();
        if (result)
            m_streamSignal = 0;
    } else if (HasCoprocessor() && (m_settings.GetRecord().AutoDmaFlags & 0x2000)) {
        result = theDriverApi.AbortCapture(m_handle) == kOk;
    }
    if (flag && !(m_debugFlags & 0x200000))
        InvalidateAppliedSettings();
    return result;
}

bool CKorvelBoard::PostTransfer(CCaptureBuffer* buffer)
{
    switch (m_transferMode.load()) {
    case 2:
        if (CurrentBuffer())
            return true;
        LogBoardError(this, kOk, "[307] NULL capture buffer for read");
        return false;
    case 3:
        // In mode 3 nothing is posted before the first buffer has completed. With stream buffers
        // the buffer is not posted here at all, because ResetTransferEvent sees to that once it is
        // free.
        if (StreamBuffersEnabled() || m_buffersCompleted.load() == 0)
            return true;
        return PostBuffer(CurrentBuffer());
    default:
        return CBoard::PostTransfer(buffer);
    }
}

bool CKorvelBoard::IsTransferDone()
{
    switch (m_transferMode.load()) {
    case 2:
        return NextAutoDmaBuffer();
    case 3: {
        CCaptureBuffer* current = CurrentBuffer();
        if (!m_streamSignal)
            return WaitBuffer(current, false);
        if (!current || !current->BufferDoneEvent)
            return false;
        // Waits 10 ms at most, so the caller has to call again until the result is true and can
        // react to an abort in between.
        const std::uint32_t w = current->BufferDoneEvent->Wait(10);
        if (w == platform::kWaitObject0) {
            // Manual reset: it stays set, and the poster skips the buffer, until ResetTransferEvent.
            m_buffersCompleted.fetch_add(1);
            m_failure.store(current->BufferFailed ? 1 : 0);
            return true;
        }
        // No buffer will come once the post thread has stopped or failed, so the transfer counts
        // as done to release the caller. Only a failure sets m_failure; a requested stop does not.
        if (w == platform::kWaitTimeout && (m_poster.StopRequested() || m_poster.Failed())) {
            m_failure.store(m_poster.Failed() ? 1 : 0);
            return true;
        }
        return false;
    }
    default:
        return m_state.load() != StateBusy;
    }
}

bool CKorvelBoard::TransferFailed()
{
    // In modes 0 and 1 any state other than StateDone is a failure, a capture still running
    // included, so IsTransferDone has to come first.
    return m_transferMode.load() <= 1 ? m_state.load() != StateDone : m_failure.load() != 0;
}

bool CKorvelBoard::RequestAbort()
{
    bool result = true;
    const int mode = m_transferMode.load();
    if (mode == 2)
        result = AbortAutoDma();
    else if (mode == 3)
        result = m_streamSignal ? m_poster.RequestStop() : AbortAsync();
    // Set even if stopping the transfer failed. ReadChannel looks at it before each chunk,
    // TransferData before each record and channel.
    m_abort.store(1);
    return result;
}

// Gives the current buffer back once its data have been used. With the post thread, resetting the
// event frees the buffer for posting, so a call before the data are read would let new samples
// overwrite them. Without the thread, a stream buffer is posted directly.
bool CKorvelBoard::ResetTransferEvent()
{
    if (m_transferMode.load() != 3)
        return true;
    CCaptureBuffer* current = CurrentBuffer();
    if (!m_streamSignal)
        return StreamBuffersEnabled() ? PostBuffer(current) : true;
    if (current && current->BufferDoneEvent)
        current->BufferDoneEvent->Reset();
    return true;
}

// --- registers and devices ---

bool CKorvelBoard::PulseControlBits()
{
    std::uint32_t value = 0;
    std::uint32_t rc = theDriverApi.ReadRegister(m_handle, 15, &value);
    if (rc != kOk) {
        LogPrintf("[1049] KorvelReadRegister failed -- %s", theDriverApi.ErrorToText(rc));
        return false;
    }
    // Raises bits 17 and 18, and the write below puts back the value read before, so the other
    // bits of the register never change.
    rc = theDriverApi.WriteRegister(m_handle, 15, value | 0x60000);
    if (rc != kOk) {
        LogPrintf("[1050] KorvelWriteRegister failed -- %s", theDriverApi.ErrorToText(rc));
        return false;
    }
    rc = theDriverApi.WriteRegister(m_handle, 15, value);
    if (rc != kOk) {
        LogPrintf("[1051] KorvelWriteRegister failed -- %s", theDriverApi.ErrorToText(rc));
        return false;
    }
    return true;
}

bool CKorvelBoard::ReadEeprom(EepromImage& image)
{
    const std::uint32_t rc = theDriverApi.PlxSerialEepromRead(m_handle, 2, image.data(), 512);
    if (rc != kOk) {
        LogPrintf("[885] Read eeprom failed -- %s", theDriverApi.ErrorToText(rc));
        return false;
    }
    return true;
}

// Writes the whole 512-byte image. To change one field, read the image first and alter it, or the
// other fields are lost.
bool CKorvelBoard::WriteEeprom(const EepromImage& image)
{
    const std::uint32_t rc = theDriverApi.PlxSerialEepromWrite(m_handle, 2, image.data(), 512);
    if (rc != kOk) {
        LogPrintf("[887] Write eeprom failed -- %s", theDriverApi.ErrorToText(rc));
        return false;
    }
    return true;
}

// Delivers the whole 32-bit register without masking, so callers keep only the bits they need. A
// failure is not logged.
bool CKorvelBoard::ReadSensorByte(std::uint32_t reg, std::uint32_t& value)
{
    value = 0;
    return theDriverApi.ReadRegister(m_handle, reg, &value) == kOk;
}

bool CKorvelBoard::GetTemperature(double& celsius)
{
    celsius = 0.0;
    if (!HasTemperatureSensor())
        return false;
    std::uint32_t high = 0, low = 0;
    if (!ReadSensorByte(0x80000208, high) || !ReadSensorByte(0x80000204, low))
        return false;
    // A 10-bit signed number in quarter degrees, with the upper eight bits in one register and the
    // lower two in the other. High 25 and low 2 make 102, which is 25.5 degrees; high 255 and low
    // 3 make 1023, which becomes -1 and so -0.25.
    std::int32_t v = static_cast<std::int32_t>((high & 0xFF) * 4 + (low & 3));
    if (v > 512)
        v -= 1024;
    celsius = v * 0.25;
    return true;
}

// Loads the alarm limits of each sensor channel that is present; measured values come from
// ReadPsuSensorChannel. The first failed read ends the loop, and entries already done keep their
// new limits.
bool CKorvelBoard::ReadPsuSensors()
{
    for (int i = 0; i < m_sensors.GetCount(); ++i) {
        CPsuSensorChannelInfo* entry = m_sensors.GetChannelInfo(i);
        if (!entry || !entry->IsPresent())
            continue;
        if (entry->chipChannel > 9) {
            LogPrintf("[1438] Invalid ADT7411 channel %d\n", entry->chipChannel);
            return false;
        }
        // The limits lie in register pairs with a gap after channel 2: channels 0 to 2 start at
        // 35, 37 and 39, channel 3 at 43 and channel 9 at 55.
        const std::uint32_t r =
            entry->chipChannel <= 2 ? 35 + 2 * entry->chipChannel : 37 + 2 * entry->chipChannel;
        // Sensor chips are reached through register numbers with bit 31 set, the device in the
        // next-to-lowest byte and the chip's register in the lowest: device 2, register 4 is
        // 0x80000204, which GetTemperature reads.
        const std::uint32_t base = 0x80000000u | static_cast<std::uint32_t>(entry->device) << 8;
        // The high limit first, the low limit at the next register.
        std::uint32_t highByte = 0, lowByte = 0;
        if (!ReadSensorByte(base | r, highByte) || !ReadSensorByte(base | (r + 1), lowByte))
            return false;
        lowByte &= 0xFF;
        highByte &= 0xFF;
        if (lowByte == 0 && highByte == 255) { // the chip's power-on values: no limits
            entry->limitLow = 0.0;
            entry->limitHigh = 0.0;
        } else {
            // Limits have 8 bits while the conversion expects 10-bit codes, hence the factor 4: a
            // limit of 200 is code 800.
            entry->CodeToValue(static_cast<std::int32_t>(lowByte * 4), &entry->limitLow);
            entry->CodeToValue(static_cast<std::int32_t>(highByte * 4), &entry->limitHigh);
        }
    }
    return true;
}

// Reads the raw 10-bit code of one channel. The code is 0 after a failure, so callers must look at
// the result to tell that from a real 0.
bool CKorvelBoard::ReadPsuSensorChannel(int index, std::int32_t& code)
{
    code = 0;
    const CPsuSensorChannelInfo* entry = m_sensors.GetChannelInfo(index);
    if (!entry || !entry->IsPresent())
        return false;
    const int c = entry->chipChannel;
    if (c < 0 || c > 9) {
        LogPrintf("[1439] Invalid ADT7411 channel %d\n", c);
        return false;
    }
    const std::uint32_t base = 0x80000000u | static_cast<std::uint32_t>(entry->device) << 8;
    // Registers 3, 4 and 5 pack the two low bits of several channels, and shift finds the
    // channel's pair; the upper eight bits have registers of their own. Channel 5, for example,
    // has its low bits in register 4 at shift 6 and its high byte in register 11.
    std::uint32_t lowReg, highReg, shift;
    if (c == 0) {
        lowReg = base + 3, shift = 2, highReg = base + 6;
    } else if (c == 1) {
        lowReg = base + 3, shift = 0, highReg = base + 7;
    } else if (c <= 5) {
        lowReg = base + 4, shift = static_cast<std::uint32_t>(2 * c - 4),
        highReg = base + static_cast<std::uint32_t>(c) + 6;
    } else {
        lowReg = base + 5, shift = static_cast<std::uint32_t>(2 * c - 12),
        highReg = base + static_cast<std::uint32_t>(c) + 6;
    }
    std::uint32_t low = 0, high = 0;
    if (!ReadSensorByte(lowReg, low) || !ReadSensorByte(highReg, high))
        return false;
    // For channel 5 with 0xC0 in the low register and 0x80 in the high one, this gives 3 + 512 =
    // 515.
    code = static_cast<std::int32_t>(((low >> shift) & 3) | (high & 0xFF) * 4);
    return true;
}

// Both limits are equal, so the board takes filters of exactly 63 or 37 taps, depending on its
// type.
bool CKorvelBoard::GetFirLengthLimit(int& minimumTaps, int& maximumTaps)
{
    const int taps = TypeIn(m_boardType, {25, 27, 29, 33, 42}) ? 63 : 37;
    minimumTaps = maximumTaps = taps;
    return true;
}

// Loads the coefficients of each active channel that has a filter on the board, then switches the
// filters on or off together. The buffer is not used. The first failure returns before the enable
// bit is touched.
bool CKorvelBoard::SetFirCoefficients(CCaptureBuffer*, int channelCount)
{
    int minimum = 0, maximum = 0;
    if (!GetFirLengthLimit(minimum, maximum))
        return false;
    // On type 9 register 29 holds both the coefficients and the enable bit; the other types use
    // register 57 for the former and 13 for the latter.
    const bool type9 = m_boardType == 9;
    const std::uint32_t coefficientReg = type9 ? 29 : 57;
    const std::uint32_t enableReg = type9 ? 29 : 13;
    const CBoardSettings::Snapshot snap = Snap();
    int own = 0;
    const int count = std::min(channelCount, CBoardSettings::kMaxChannels);
    for (int j = 0; j < count; ++j) {
        const CBoardSettings::ChannelSnapshot& record = snap.Channels[static_cast<std::size_t>(j)];
        if (record.Disabled || !(m_onBoardFirChannelMask & (1u << j)))
            continue;
        // The default filter serves channels that have no filter of their own switched on in mode
        // 1. own counts the channels that ask for one and decides the enable bit at the end.
        const CFirFilter* filter = &m_defaultFilter;
        if (!record.FilterDisabled && record.FilterMode == 1) {
            if (const CFirFilter* mine = GetChannelFirFilter(j))
                filter = mine;
            ++own;
        }
        const int taps = filter->GetTapCount();
        // A filter of the wrong length is refused before any register of this channel is written.
        if (taps < minimum || taps > maximum) {
            LogPrintf("[1436] Invalid filter length %d min %d max %d", taps, minimum, maximum);
            return false;
        }
        const std::int16_t* words = filter->GetTaps16();
        if (!words) {
            LogPrintf("[1437] Null normalized coefficients");
            return false;
        }
        std::uint32_t value = 0;
        if (theDriverApi.ReadRegister(m_handle, coefficientReg, &value) != kOk)
            return false;
        // Bit 31 selects the first channel and bit 30 the second. Both are cleared from the value
        // read, so that only one channel is selected at a time.
        const std::uint32_t select = j == 0 ? 0x80000000u : j == 1 ? 0x40000000u : 0u;
        const std::uint32_t c = (value & 0x3FFFFFFFu) | select;
        std::uint32_t last = 0;
        bool ok = true;
        for (int k = 0; k < taps; ++k) {
            // One write per tap: select bits on top, tap index from bit 16, coefficient in the low
            // 16 bits. For the first channel, tap 5 with coefficient -1 gives 0x8005FFFF if the
            // register read 0. The cast to 16 bits keeps a negative coefficient from spilling into
            // the index.
            last = ((static_cast<std::uint32_t>(k) << 16) & 0x0FFFFFFFu) |
                   static_cast<std::uint16_t>(words[k]) | (c & 0xF0000000u);
            if (theDriverApi.WriteRegister(m_handle, coefficientReg, last) != kOk) {
                ok = false;
                break;
            }
        }
        // Deselects the channel, after a failed tap too.
        if (theDriverApi.WriteRegister(m_handle, coefficientReg, last & 0x3FFFFFFFu) != kOk || !ok)
            return false;
    }
    // Bit 28 on type 9, bit 20 on the others. It is set as soon as one channel has asked for its
    // own filter and cleared if none has.
    const std::uint32_t bit = type9 ? 0x10000000u : 0x100000u;
    return SetRegisterBits(enableReg, bit, own > 0 ? bit : 0, true);
}

bool CKorvelBoard::ApplyChannelFilters(CCaptureBuffer* buffer)
{
    if (!buffer || !buffer->Channels)
        return false;
    for (int c = 0; c < buffer->ChannelCount; ++c) {
        if (buffer->Channels[c].Disabled)
            continue;
        // Here the filter runs over the samples in the buffer. A channel without a filter, or with
        // one not in use, keeps its samples as they are.
        const CFirFilter* filter = GetChannelFirFilter(c);
        if (filter && filter->IsInUse() && !buffer->ApplyFirFilter(c, *filter))
            return false;
    }
    return true;
}

bool CKorvelBoard::ConfigureAuxIO(std::uint32_t mode, std::uint32_t parameter)
{
    return theDriverApi.ConfigureAuxIO(m_handle, mode, parameter) == kOk;
}

// The level is left untouched on failure, so callers must check the result before they use it.
bool CKorvelBoard::GetAuxInput(bool& level)
{
    std::int32_t value = 0;
    if (theDriverApi.GetParameter(m_handle, 0, 0x10000049, &value) != kOk)
        return false;
    level = value != 0;
    return true;
}

bool CKorvelBoard::ApplyAuxIO(const BOARD_SETTINGS& s)
{
    // The direction picks the mode that selects the case below.
    const std::uint32_t mode = s.AuxIoInput ? s.AuxInputMode : s.AuxOutputMode;
    std::uint32_t first, second;
    const char* message;
    // Bit 4 is ignored when choosing the case but still reaches the driver: mode 0x12 is handled
    // as case 2 and sent as 0x12. A mode not listed fails without a driver call or a log line.
    switch (mode & ~0x10u) {
    case 0:
        first = s.AuxOutputMode, second = 0, message = "[757] KorvelConfigureAuxIO(0x%p, %lu, %lu)";
        break;
    case 1:
        first = s.AuxInputMode, second = s.TrigEnableSlopeID,
        message = "[755] KorvelConfigureAuxIO(0x%p, %lu, %lu)";
        break;
    case 2:
        first = s.AuxOutputMode, second = s.AuxOutputParameter,
        message = "[758] KorvelConfigureAuxIO(0x%p, %lu, %lu)";
        break;
    case 13:
        first = s.AuxInputMode, second = 0, message = "[756] KorvelConfigureAuxIO(0x%p, %lu, %lu)";
        break;
    case 14:
        first = s.AuxOutputMode, second = 0, message = "[759] KorvelConfigureAuxIO(0x%p, %lu, %lu)";
        break;
    default:
        return false;
    }
    const std::uint32_t rc = theDriverApi.ConfigureAuxIO(m_handle, first, second);
    if (rc != kOk) {
        LogBoardError(this, rc, message, m_handle, first, second);
        return false;
    }
    return true;
}

bool CKorvelBoard::AssertDreq()
{
    if (!m_dreqAssert) {
        LogBoardError(this, 533, "[744] Board does not have Assert DREQ");
        return false;
    }
    // Register 5 gets bit 10 and register 6 bits 30 and 31; the bits already set in them stay.
    for (const auto& [reg, bits] : {std::pair{5u, 0x400u}, std::pair{6u, 0xC0000000u}}) {
        std::uint32_t value = 0;
        std::uint32_t rc = theDriverApi.ReadRegister(m_handle, reg, &value);
        if (rc != kOk) {
            LogBoardError(this, rc, "[742] KorvelReadRegister (0x%p, %lu, 0x%p, %lu)", m_handle, reg,
                          static_cast<void*>(&value), theDriverApi.RegisterAccessCode());
            return false;
        }
        rc = theDriverApi.WriteRegister(m_handle, reg, value | bits);
        if (rc != kOk) {
            LogBoardError(this, rc, "[743] KorvelWriteRegister (0x%p, %lu, 0x%p, %lu)", m_handle, reg,
                          static_cast<void*>(&value), theDriverApi.RegisterAccessCode());
            return false;
        }
    }
    if (m_boardType == 28) {
        // Register 32's pulses are not checked.
        std::uint32_t v = 0;
        // Raises bit 16 for a millisecond and drops it, then clears the three lowest bits while
        // setting bit 23, and last sets bit 17. The register is read again before the later
        // writes, so they build on its current content.
        theDriverApi.ReadRegister(m_handle, 32, &v);
        theDriverApi.WriteRegister(m_handle, 32, v | 0x10000);
        platform::Sleep(1);
        theDriverApi.WriteRegister(m_handle, 32, v & ~0x10000u);
        platform::Sleep(1);
        theDriverApi.ReadRegister(m_handle, 32, &v);
        theDriverApi.WriteRegister(m_handle, 32, (v & ~7u) | 0x800000u);
        platform::Sleep(1);
        theDriverApi.ReadRegister(m_handle, 32, &v);
        theDriverApi.WriteRegister(m_handle, 32, v | 0x20000u);
    }
    return true;
}

bool CKorvelBoard::ReadOverRangeBits(CCaptureBuffer* buffer)
{
    // Boards with 16 channels report their over-range bits in register 46, the others in register
    // 2.
    const std::uint32_t reg = m_channelCount == 16 ? 46 : 2;
    std::uint32_t value = 0;
    const std::uint32_t rc = theDriverApi.ReadRegister(m_handle, reg, &value);
    if (rc != kOk) {
        LogBoardError(this, rc, "[687] KorvelReadRegister (0x%p, %lu, 0x%p, %d, %ld, %d, %d)", m_handle, reg,
                      static_cast<void*>(&value), 0, 0L, 0, 0);
        return false;
    }
    if (!buffer)
        return true;
    // Flags hold the bits from bit 12 up. Register 46 has them in bits 16 to 31, so they move down
    // by 4 and 0x00010000 becomes 0x1000; register 2 has two in bits 12 and 13, copied in place.
    // The other flags are kept.
    if (reg == 46)
        buffer->Flags = (buffer->Flags & 0xF0000FFFu) | ((value >> 4) & 0x0FFFF000u);
    else
        buffer->Flags = (buffer->Flags & ~0x3000u) | (value & 0x3000u);
    return true;
}

// Sends the pending gain, offset and position of the channel under calibration to the board. DAC
// numbers and the way to reach them differ per type, so a branch must not be reused for another
// type without checking its numbers. Boards with databases succeed without a write.
bool CKorvelBoard::WriteCalibrationDacs()
{
    if (UsesBoardDatabases())
        return true;
    const std::uint32_t ch = m_pendingCalChannel;
    const auto g = static_cast<std::uint32_t>(m_pendingCalValues[0]);
    const auto o = static_cast<std::uint32_t>(m_pendingCalValues[1]);
    const auto p = static_cast<std::uint32_t>(m_pendingCalValues[2]);
    const auto v = static_cast<std::uint32_t>(m_pendingCalValue);
    const std::uint32_t t = m_boardType;
    // Sets level n through parameter 0x10000021 and logs a failure. The message must contain a
    // single %s.
    const auto dac = [&](std::uint32_t n, std::uint32_t value, const char* message) {
        const std::uint32_t rc =
            theDriverApi.SetParameterUL(m_handle, static_cast<std::uint8_t>(n), 0x10000021, value);
        if (rc != kOk) {
            LogPrintf(message, theDriverApi.ErrorToText(rc));
            return false;
        }
        return true;
    };
    // The same logging for the SPI calls. Joined with && in the branches, the first failure skips
    // the writes after it.
    const auto check = [&](std::uint32_t rc, const char* message) {
        if (rc != kOk) {
            LogPrintf(message, theDriverApi.ErrorToText(rc));
            return false;
        }
        return true;
    };
    bool ok = true;
    if (TypeIn(t, {13, 21, 26})) {
        // Both gains share one word: a gain of 0x40 goes out as 0x4000 for the first channel and
        // as 0x0040 for the second.
        ok = check(theDriverApi.SpiWrite(m_handle, 37, 1, ch ? g : g << 8, 1000),
                   "[898] SpiWrite failed -- %s\n") &&
             dac(ch ? 4 : 2, p, "[899] Set offset failed -- %s");
    } else if (TypeIn(t, {14, 15, 19})) {
        ok = check(theDriverApi.SpiWrite(m_handle, 37, ch ? 9 : 1, g, 1000),
                   "[1179] Set gain failed -- %s\n") &&
             dac(ch ? 4 : 2, p, "[1180] KorvelSetParameterUL failed -- %s");
    } else if (TypeIn(t, {16, 17})) {
        ok = dac(ch + 8, g, "[1182] Set gain failed -- %s") &&
             dac(ch + 2, p, "[1183] Set position failed -- %s");
    } else if (t == 18) {
        ok = check(theDriverApi.SpiWrite(m_handle, 37, ch ? 9 : 1, g, 1000),
                   "[1179] Set gain failed -- %s\n") &&
             dac(ch ? 4 : 2, p, "[1180] KorvelSetParameterUL failed -- %s") &&
             dac(ch ? 5 : 3, o, "[1181] KorvelSetParameterUL failed -- %s");
    } else if (t == 22) {
        // The position is shifted by 128 and kept to 8 bits: 100 is sent as 228 and 200 as 72.
        // Register 255 is written only after register 16 has taken the value.
        ok = dac(ch ? 6 : 1, g, "[1214] KorvelSetParameterUL failed -- %s") &&
             check(theDriverApi.SpiWriteAD9467(m_handle, ch, 16, (p + 128) & 0xFF, 1000),
                   "[1215] SpiWriteAD9467 failed -- %s") &&
             check(theDriverApi.SpiWriteAD9467(m_handle, ch, 255, 1, 1000),
                   "[1216] SpiWriteAD9467 failed -- %s");
    } else if (t == 24) {
        ok = dac(ch ? 6 : 1, g, "[1214] KorvelSetParameterUL failed -- %s") &&
             dac(ch ? 4 : 2, p, "[1220] KorvelSetParameterUL failed -- %s") &&
             dac(ch ? 5 : 3, o, "[1219] KorvelSetParameterUL failed -- %s");
    } else if (TypeIn(t, {25, 27, 29, 33, 42})) {
        // Types 29 and 33 take a 15-bit gain. The others take 14 bits with bit 14 always set, so
        // 0x1234 is sent as 0x5234.
        const std::uint32_t data = TypeIn(t, {29, 33}) ? (g & 0x7FFF) : (g & 0x3FFF) + 0x4000;
        ok = check(theDriverApi.SpiWriteADC12D1800(m_handle, ch ? 11 : 3, data),
                   "[1265] SpiWriteADC12D1800 failed -- %s") &&
             dac(ch ? 4 : 2, p, "[1266] KorvelSetParameterUL failed -- %s") &&
             dac(ch ? 5 : 3, o, "[1267] KorvelSetParameterUL failed -- %s");
    } else if (t == 30) {
        // Eight channels share one gain DAC while each has its own position DAC: channel 9 uses 3
        // for the gain and 17 for the position.
        ok = dac(ch / 8 + 2, g, "[1575] Set gain failed -- %s") &&
             dac(ch + 8, p, "[1576] Set position failed -- %s");
    } else if (TypeIn(t, {1, 2, 3, 7, 8, 9, 11, 20, 28, 32, 34})) {
        // Each channel owns eight DAC numbers: channel 1 has gain 9, offset 10 and position 11.
        // Only this branch honours the mask, whose bits 0, 1, 2 and 4 pick gain, offset, position
        // and varicap. Types 1 to 3 spread the position over three DACs.
        const std::uint32_t b = 8 * ch;
        const std::uint32_t mask = m_pendingCalMask;
        if (ok && (mask & 1))
            ok = dac(b + 1, g, "[882] Set gain failed -- %s");
        if (ok && (mask & 2))
            ok = dac(b + 2, o, "[883] Set offset failed -- %s");
        if (ok && (mask & 4)) {
            ok = dac(b + 3, p, "[884] Set position failed -- %s");
            if (ok && TypeIn(t, {1, 2, 3}))
                ok = dac(b + 4, p, "[484] Set position2 failed -- %s") &&
                     dac(b + 5, p, "[485] Set position failed -- %s");
        }
        if (ok && (mask & 0x10)) {
            // The (ch + 1)-th set bit of the varicap mask names the DAC.
            std::uint32_t i = 0, seen = 0;
            // With mask 0x90, channel 0 finds bit 4 and channel 1 finds bit 7.
            for (std::uint32_t bit = 0; bit < 32; ++bit) {
                if (m_varicapDacMask & (1u << bit)) {
                    if (seen++ == ch) {
                        i = bit;
                        break;
                    }
                }
            }
            // 0 means that the mask has no bit for this channel; nothing is written then, and that
            // is not an error.
            if (i != 0)
                ok = dac(i, v, "[486] Set varicap failed -- %s");
        }
    } else {
        LogPrintf("[881] Unsupported board type %d", t);
        return false;
    }
    if (!ok)
        return false;
    // Keeps at least 10 ms between the last DAC write and whatever the caller does next.
    platform::Sleep(10);
    return true;
}
