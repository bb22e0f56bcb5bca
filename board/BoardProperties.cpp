// CBoard's per-model properties and capability queries.

#include "board/Board.h"

#include "board/BoardImpedances.h"
#include "board/BoardModelProperties.h"
#include "board/BoardTypeRules.h"
#include "board/DriverApi.h"
#include "core/Global.h"
#include "core/LogFile.h"
#include "core/Tchar_exception.h"
#include "kvx/Acquisition.h"
#include "kvx/BoardCapabilities.h"
#include "kvx/KvxError.h"
#include "kvx/SampleRateCapabilities.h"

#include <algorithm>
#include <fmt/format.h>
#include <optional>
#include <stdexcept>
#include <string_view>

namespace {

// Accepts any number without a check, unlike kvx::from_c, which HasECC uses because it throws on
// an unknown type. Callers that go on to the generation tables must test KnownType first.
kvx::board_type_t TypeOf(std::uint32_t boardType)
{
    return static_cast<kvx::board_type_t>(boardType);
}

// The generation tables know types 1..58 only; other types have no acquisition architecture.
bool KnownType(std::uint32_t boardType)
{
    // This range is wider than the model table: type 4, for instance, passes here although it has
    // no row there.
    return boardType >= 1 && boardType <= 58;
}

// An empty result means that the type is unknown, which is distinct from generation 0, a real
// answer of the library.
std::optional<int> Generation(std::uint32_t boardType, kvu::version_pair_t fpga)
{
    if (!KnownType(boardType))
        return std::nullopt;
    return kvu::get_generation(TypeOf(boardType), fpga);
}

bool ModeSupported(std::uint32_t boardType, kvu::version_pair_t fpga, kvx::autodma_mode_t mode)
{
    // The short circuit keeps a type outside the tables from reaching the library.
    return KnownType(boardType) && kvu::acquisition_mode_supported(TypeOf(boardType), fpga, mode);
}

// "ADC" followed by a decimal number of MHz; none without "ADC" or for the number 0.
std::optional<double> AdcLimitHz(std::string_view text)
{
    // The match is case-sensitive, takes the first occurrence, and needs the digits right after
    // it: "ADC500" gives 5e8 Hz, while "ADC 500" gives no limit.
    const auto at = text.find("ADC");
    if (at == std::string_view::npos)
        return std::nullopt;
    std::uint64_t mhz = 0;
    // Capping at 1,000,000,000 on every digit keeps the next multiplication by ten far inside 64
    // bits, so a long run of digits cannot wrap round to a small limit.
    for (std::size_t i = at + 3; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        mhz = std::min<std::uint64_t>(mhz * 10 + static_cast<std::uint64_t>(text[i] - '0'), 1'000'000'000);
    if (mhz == 0)
        return std::nullopt;
    return static_cast<double>(mhz) * 1e6;
}

} // namespace

// Needs m_boardType to be set already. It overwrites every property, so corrections taken from the
// driver have to be applied after this call, and again if it is repeated.
void CBoard::InitBoardProperties()
{
    // Only the row of type 29 depends on the revision, so other boards are not asked for theirs.
    const kvu::version_pair_t revision = m_boardType == 29 ? GetBoardRevision() : kvu::version_pair_t{};
    const BoardModelProperties p = GetBoardModelProperties(m_boardType, revision);

    m_bitsPerSample = p.bitsPerSample;
    m_bytesPerSample = p.bytesPerSample;
    m_constantA = p.constantA;
    m_channelCount = p.channelCount;
    m_constantB = p.constantB;
    m_minClockMHz = p.minClockMHz;
    m_maxClockMHz = p.maxClockMHz;
    m_constantC = p.constantC;
    m_constantD = p.constantD;
    m_maxTriggerDelay = p.maxTriggerDelay;
    m_recordLimit = p.recordLimit;
    m_samplesPerTimestampTick = p.samplesPerTimestampTick;
    m_auxIo = p.auxIo;
    m_dreqAssert = p.dreqAssert;
    m_sampleLimit = p.sampleLimit;
    m_constantF = p.constantF;
    m_gainDacBits = p.gainDacBits;
    m_positionDacBits = p.positionDacBits;
    m_varicapDacMask = p.varicapDacMask;
    m_constantH = p.constantH;
    m_capabilityBitFlag = 0;
    m_flagJ = p.flagJ;
    m_extendedAuxOutput = p.extendedAuxOutput;
    m_decimationAdjustment = p.decimationAdjustment;
    m_maxRateHz = p.maxRateHz;
    m_pcieLinkWidth = p.pcieLinkWidth;
    m_perCouplingFlag = p.perCouplingFlag;
    m_oldApiFlag = 0;
    m_revisionFlag = p.revisionFlag;
    m_flagO = p.flagO;
    // Starts cleared because the model table does not supply it. The input range and impedance
    // queries pass this flag to the library, so their answers can change once it is set.
    m_boardOption64 = 0;
    m_boardOption128 = p.boardOption128;
    m_fastRateFlag = p.fastRateFlag;
    m_pllInternalClock = p.pllInternalClock;
    m_referenceInputRange = p.referenceInputRange;
    m_onBoardFirChannelMask = p.onBoardFirChannelMask;
    try {
        m_modelName = fmt::format("{}", TypeOf(m_boardType));
    } catch (const std::exception&) {
        // A type the driver support library cannot name is no model.
        m_modelName = fmt::format("Board type {}", m_boardType);
    }
    // The comparison is strict: exactly 1048576 samples per channel still gives 0.
    m_pixfoldCapable = GetMaxSamplesPerChannel() > 1048576 ? 1 : 0;
}

bool CBoard::HasECC()
{
    try {
        // from_c throws for a number that is no board type; that case is logged and answered with
        // false instead of reaching the caller.
        return kvu::has_ecc(kvx::from_c<kvx::board_type_t>(static_cast<std::int32_t>(m_boardType)));
    } catch (const kvx::kvx_error&) {
        LogPrintf("CBoard::HasECC: board is in an invalid state");
        return false;
    }
}

bool CBoard::HasInternalClock()
{
    // IsSampleRateIdSupported makes the same query first, so a board without an internal clock
    // supports no sample rate id.
    return kvu::has_internal_sample_rates(TypeOf(m_boardType));
}

bool CBoard::HasCoprocessor()
{
    return kvu::has_coprocessor(TypeOf(m_boardType));
}

bool CBoard::SupportsBandwidthLimit()
{
    return kvu::has_bw_limit(TypeOf(m_boardType));
}

bool CBoard::SupportsExternalClockLevel()
{
    return kvu::has_external_clock_level(TypeOf(m_boardType));
}

bool CBoard::SupportsSampleInterleave()
{
    return kvu::supports_sample_interleave(TypeOf(m_boardType));
}

bool CBoard::SupportsOctIgnoreBadClock()
{
    return kvu::supports_oct_ignore_bad_clock(TypeOf(m_boardType));
}

bool CBoard::SupportsTriggeredStreaming()
{
    return kvu::supports_triggered_streaming(TypeOf(m_boardType));
}

bool CBoard::SupportsDataFormatSelection()
{
    return kvu::supports_data_format_selection(TypeOf(m_boardType), GetFpgaVersion());
}

bool CBoard::SupportsDataPacking(std::int32_t packMode)
{
    // Modes 0 and 1 share one answer, so mode 0 is not taken for granted. A mode other than 0, 1
    // or 2 is refused without asking for the FPGA version.
    if (packMode == 0 || packMode == 1)
        return kvu::supports_sample_packing(TypeOf(m_boardType), GetFpgaVersion());
    if (packMode == 2)
        return kvu::supports_pack_mode_2(TypeOf(m_boardType), GetFpgaVersion());
    return false;
}

bool CBoard::IsStreamingCapable()
{
    const auto g = Generation(m_boardType, GetFpgaVersion());
    // Both an unknown type and generation 0 count as not capable. The bus plays no part here,
    // unlike in SupportsStreaming.
    return g && *g != 0;
}

bool CBoard::IsGeneration2()
{
    // An empty optional compares unequal to any number, so an unknown type gives false without a
    // separate test.
    return Generation(m_boardType, GetFpgaVersion()) == 2;
}

bool CBoard::IsGeneration4()
{
    return Generation(m_boardType, GetFpgaVersion()) == 4;
}

bool CBoard::IsAcquisitionModeSupported(std::uint32_t autoDmaMode)
{
    const auto value = static_cast<std::int32_t>(autoDmaMode);
    const auto& modes = kvx::valid_autodma_modes();
    // The number comes from the caller unchecked, and the cast below would accept anything, so it
    // must first equal a listed mode. The word is compared whole; one that combines a mode with
    // flags belongs in AreAdmaFlagsSupported.
    if (std::none_of(modes.begin(), modes.end(),
                     [&](kvx::autodma_mode_t m) { return static_cast<std::int32_t>(m) == value; }))
        return false;
    return ModeSupported(m_boardType, GetFpgaVersion(), static_cast<kvx::autodma_mode_t>(value));
}

bool CBoard::AreAdmaFlagsSupported(std::uint32_t autoDmaFlags)
{
    if (!KnownType(m_boardType))
        return false;
    try {
        // from_c splits the word into mode and flags, and the library then judges the combination.
        // GetFpgaVersion is called inside the try block too, so a standard exception from it also
        // reads as unsupported.
        const auto settings = kvx::from_c<kvx::autodma_settings_t>(static_cast<std::int32_t>(autoDmaFlags));
        return kvu::acquisition_mode_supported(TypeOf(m_boardType), GetFpgaVersion(), settings);
    } catch (const std::exception&) {
        return false; // a word that holds no mode or an unknown flag
    }
}

bool CBoard::SupportsAutoDma()
{
    const auto fpga = GetFpgaVersion();
    using kvx::autodma_mode_t;
    // One supported mode is enough, and the search stops at the first.
    for (const autodma_mode_t mode :
         {autodma_mode_t::traditional, autodma_mode_t::continuous, autodma_mode_t::npt})
        if (ModeSupported(m_boardType, fpga, mode))
            return true;
    // Goes through the checked path because this value is a plain number: if the library does not
    // list it as a mode, the answer is false.
    return IsAcquisitionModeSupported(0x400);
}

bool CBoard::SupportsStreaming()
{
    const auto bus = kvu::get_bus_type(TypeOf(m_boardType));
    const bool link = bus == kvx::bus_type_t::pcie || bus == kvx::bus_type_t::thunderbolt ||
                      bus == kvx::bus_type_t::oculink;
    // The bus is tested first, so boards on other buses are not asked for their FPGA version.
    return link && SupportsAutoDma();
}

bool CBoard::HasTemperatureSensor()
{
    const auto bus = kvu::get_bus_type(TypeOf(m_boardType));
    // USB boards answer true whatever their type; the three excluded types matter only for the
    // PCIe and Thunderbolt buses. OcuLink, which SupportsStreaming accepts, gives false here.
    if (bus == kvx::bus_type_t::usb)
        return true;
    const bool link = bus == kvx::bus_type_t::pcie || bus == kvx::bus_type_t::thunderbolt;
    return link && m_boardType != 31 && m_boardType != 40 && m_boardType != 41;
}

bool CBoard::SupportsPixfold()
{
    // The order decides the answer: without on-board memory it is no, an early generation is yes
    // whatever the library version, and the rest need library 6.2.0 or later. Types unknown to the
    // generation tables skip the second step and depend on the version alone.
    if (!HasOnBoardMemory())
        return false;
    if (KnownType(m_boardType) && kvu::is_early_generation(TypeOf(m_boardType), GetFpgaVersion()))
        return true;
    return GetApiVersion().AtLeast(VersionTriple(6, 2, 0));
}

bool CBoard::IsInputRangeIdSupported(std::int32_t rangeId, std::int32_t impedanceId)
{
    // The supported set depends on the type, impedance, option flag and revision together, so an
    // answer must not be kept across a change of m_boardOption64. A range id that is not in the
    // set, valid or not, gives false.
    const auto ranges =
        kvu::supported_input_ranges(TypeOf(m_boardType), static_cast<kvx::impedance_t>(impedanceId),
                                    m_boardOption64 != 0, GetBoardRevision());
    return std::any_of(ranges.begin(), ranges.end(),
                       [&](kvx::input_range_t r) { return static_cast<std::int32_t>(r) == rangeId; });
}

bool CBoard::IsInputRangeSupported(kvx::input_range_t range, kvx::impedance_t impedance)
{
    return IsInputRangeIdSupported(static_cast<std::int32_t>(range), static_cast<std::int32_t>(impedance));
}

bool CBoard::IsImpedanceSupported(std::int32_t impedanceId)
{
    // An impedance counts as supported when at least one input range exists at it. AllowsImpedance
    // is a separate rule that looks at the board type only.
    return !kvu::supported_input_ranges(TypeOf(m_boardType), static_cast<kvx::impedance_t>(impedanceId),
                                        m_boardOption64 != 0, GetBoardRevision())
                .empty();
}

bool CBoard::IsSampleRateIdSupported(std::int32_t rateId, std::int32_t activeChannels)
{
    // Refusing here avoids a read of the configuration database for boards that have no internal
    // rates at all.
    if (!KnownType(m_boardType) || !kvu::has_internal_sample_rates(TypeOf(m_boardType)))
        return false;
    // Stays empty, meaning no limit, unless the database text names one. A text with "ADC500"
    // passes 5e8 Hz to the library.
    std::optional<double> limit;
    if (m_configDatabase) {
        try {
            const auto entry = m_databaseHandle.find_board_config_value(kvx::config_db_id_t::miscellaneous);
            if (entry)
                if (const auto* text = boost::get<std::string>(&entry->value))
                    limit = AdcLimitHz(*text);
        } catch (const Tchar_exception& e) {
            // Only Tchar_exception is absorbed here; other exceptions reach the caller.
            LogPrintf("%s", e.Message()); // read without a limit
        }
    }
    const auto rates = kvu::supported_internal_sample_rates(TypeOf(m_boardType), activeChannels,
                                                            GetBoardOptions(), GetBoardRevision(), limit);
    return std::any_of(rates.begin(), rates.end(),
                       [&](kvx::sample_rate_id_t r) { return static_cast<std::int32_t>(r) == rateId; });
}

bool CBoard::HasBoardOption(kvx::board_option_t option)
{
    return GetBoardOptions().count(option) != 0;
}

bool CBoard::ApiSupportsDatabases()
{
    try {
        return board_handle::api_supports_databases();
    } catch (const std::runtime_error&) {
        return false; // no library, or one that cannot tell its version
    }
}

std::int32_t CBoard::GetPsuSensorDeviceCount()
{
    // Types with a fixed count are answered before the handle is needed, so they work without a
    // driver.
    if (const auto fixed = board_rules::FixedPsuSensorDeviceCount(m_boardType))
        return *fixed;
    void* handle = GetHandle();
    if (!handle)
        return 0;
    std::uint32_t count = 0;
    // Null is passed for the other pointers because only the count is wanted. A refusal by the
    // driver reads as no devices.
    if (theDriverApi.GetPowerMonitorChannels(handle, 0, nullptr, &count, nullptr) != kSuccess)
        return 0;
    // Rounds up to groups of ten channels: 10 channels give 1 device, 11 give 2, and 0 give 0.
    return static_cast<std::int32_t>((count + 9) / 10);
}

// The const queries from here to GetCalTriggerFrequency hand m_boardType and their arguments to
// board_rules and read no other member, so a change of FPGA version or board options does not
// affect them.
std::uint32_t CBoard::GetMinSamplesPerRecord() const
{
    return board_rules::MinSamplesPerRecord(m_boardType);
}

std::uint32_t CBoard::GetRecordSizeAlignment(bool flag) const
{
    return board_rules::RecordSizeAlignment(m_boardType, flag);
}

std::uint32_t CBoard::GetMaxDecimation(std::int32_t clockSource) const
{
    return board_rules::MaxDecimation(m_boardType, clockSource);
}

bool CBoard::IsDecimationSupported(std::int32_t clockSource, std::uint32_t decimation) const
{
    return board_rules::IsDecimationSupported(m_boardType, clockSource, decimation);
}

bool CBoard::HasSelectableExternalClockTypes() const
{
    return board_rules::HasSelectableExternalClockTypes(m_boardType);
}

bool CBoard::SupportsAcCoupling() const
{
    return board_rules::SupportsAcCoupling(m_boardType);
}

bool CBoard::AllowsImpedance(std::int32_t impedanceId) const
{
    return board_rules::AllowsImpedance(m_boardType, impedanceId);
}

bool CBoard::AllowsImpedanceEnum(kvx::impedance_t impedance) const
{
    return AllowsImpedance(static_cast<std::int32_t>(impedance));
}

bool CBoard::HasOffsetCalibration() const
{
    return board_rules::HasOffsetCalibration(m_boardType);
}

double CBoard::GetCalTriggerFrequency() const
{
    return board_rules::CalTriggerFrequency(m_boardType);
}

bool CBoard::GetInputCapacitance(std::int32_t rangeId, double& nominal, double& minimum, double& maximum)
{
    // The outputs are cleared first, so a refused range leaves zeros and not the caller's old
    // values.
    nominal = minimum = maximum = 0;
    // The range has to be supported at 1 MOhm, whatever impedance the caller is using.
    if (!IsInputRangeIdSupported(rangeId, static_cast<std::int32_t>(kvx::impedance_t::ohm_1M)))
        return false;
    const auto c = board_rules::InputCapacitance(rangeId);
    nominal = c.nominal;
    minimum = c.minimum;
    maximum = c.maximum;
    return true;
}

bool CBoard::GetExtClockRangeByType(std::int32_t clockType, double& minimumMHz, double& maximumMHz,
                                    bool& integersOnly)
{
    const auto range = board_rules::ExtClockRangeByType(m_boardType, clockType);
    // On failure the three outputs keep the caller's values, unlike in GetInputCapacitance, so the
    // return value must be checked before they are used.
    if (!range) {
        LogPrintf("[%s] Board does not support external clock range %u\n", "GetExtClockRangeByType",
                  static_cast<std::uint32_t>(clockType));
        return false;
    }
    minimumMHz = range->minimumMHz;
    maximumMHz = range->maximumMHz;
    integersOnly = range->integersOnly;
    return true;
}

bool CBoard::GetExtClockRange(double& minimumMHz, double& maximumMHz, bool& integersOnly)
{
    return GetExtClockRangeByType(static_cast<std::int32_t>(kvx::clock_source_t::pll_10MHz), minimumMHz,
                                  maximumMHz, integersOnly);
}

bool CBoard::GetExtClockLimits(std::int32_t s, std::int32_t t, std::int32_t k, bool f, bool o, std::int32_t v,
                               double& minimumHz, double& maximumHz)
{
    // As in InitBoardProperties, the revision is fetched for type 29 only.
    const kvu::version_pair_t revision = m_boardType == 29 ? GetBoardRevision() : kvu::version_pair_t{};
    const auto limits = board_rules::GetExtClockLimits(m_boardType, s, t, k, f, o, v, revision);
    // Both limits are written even when the combination is unsupported; only the return value
    // tells whether they apply.
    minimumHz = limits.minimumHz;
    maximumHz = limits.maximumHz;
    return limits.supported;
}

CArrayIdValue<double> CBoard::GetSampleRateTable()
{
    std::vector<std::pair<std::int32_t, double>> rows;
    // An unrecognized board is logged but is no error: the table is built from whatever rows were
    // filled in, in their order.
    if (!board_rules::SampleRateTable(m_boardType, GetBoardOptions(), GetFpgaVersion(), rows))
        LogPrintf("[123] Board not recognized");
    CArrayIdValue<double> table;
    table.reserve(rows.size());
    for (const auto& [id, hz] : rows)
        table.emplace_back(id, hz);
    return table;
}

bool CBoard::IsPllSampleRateSupported(std::int32_t mhz)
{
    return board_rules::IsPllSampleRateSupported(m_boardType, mhz);
}

std::vector<kvx::impedance_t> GetSupportedImpedances(CBoard& board)
{
    std::vector<kvx::impedance_t> impedances;
    for (const kvx::impedance_t impedance : kvx::valid_impedances()) {
        const auto& ranges = kvx::valid_input_ranges();
        // The search stops at the first matching range. Each probe makes the board ask the library
        // for its supported ranges again, so callers that need the list often should keep it.
        if (std::any_of(ranges.begin(), ranges.end(), [&](kvx::input_range_t range) {
                return board.IsInputRangeIdSupported(static_cast<std::int32_t>(kvx::to_c(range)),
                                                     static_cast<std::int32_t>(kvx::to_c(impedance)));
            }))
            impedances.push_back(impedance);
    }
    return impedances;
}

std::map<double, CIdValue<double>> GetImpedanceChoices(CBoard& board)
{
    std::map<double, CIdValue<double>> choices;
    const auto& ranges = kvx::valid_input_ranges();
    for (const CIdValue<double>& row : CGlobal::Instance().ImpedanceTable) {
        // Looks only at rows already chosen. A row without any input range is not stored, so it
        // does not block a later row with the same ohms.
        if (choices.count(row.m_value))
            continue;
        if (std::any_of(ranges.begin(), ranges.end(), [&](kvx::input_range_t range) {
                // The test uses the row's impedance id, while the map is keyed by its ohms; the
                // choices therefore come out in ascending ohms and not in table order.
                return board.IsInputRangeIdSupported(static_cast<std::int32_t>(range), row.m_id);
            }))
            choices.emplace(row.m_value, row);
    }
    return choices;
}
