#include "board/DriverApi.h"

#include "core/LogFile.h"

#include <cstring>
#include <stdexcept>
#include <string_view>

constinit CDriverApi theDriverApi;

namespace {

struct CodeName
{
    std::uint32_t code;
    const char* name;
};

// Ascending; the sentinel row ends the walk and its text is never returned.
constexpr CodeName kCodeNames[] = {
    {512, "ApiSuccess"},
    {513, "ApiFailed"},
    {514, "ApiAccessDenied"},
    {515, "ApiDmaChannelUnavailable"},
    {516, "ApiDmaChannelInvalid"},
    {517, "ApiDmaChannelTypeError"},
    {518, "ApiDmaInProgress"},
    {519, "ApiDmaDone"},
    {520, "ApiDmaPaused"},
    {521, "ApiDmaNotPaused"},
    {522, "ApiDmaCommandInvalid"},
    {523, "ApiDmaManReady"},
    {524, "ApiDmaManNotReady"},
    {525, "ApiDmaInvalidChannelPriority"},
    {526, "ApiDmaManCorrupted"},
    {527, "ApiDmaInvalidElementIndex"},
    {528, "ApiDmaNoMoreElements"},
    {529, "ApiDmaSglInvalid"},
    {530, "ApiDmaSglQueueFull"},
    {531, "ApiNullParam"},
    {532, "ApiInvalidBusIndex"},
    {533, "ApiUnsupportedFunction"},
    {534, "ApiInvalidPciSpace"},
    {535, "ApiInvalidIopSpace"},
    {536, "ApiInvalidSize"},
    {537, "ApiInvalidAddress"},
    {538, "ApiInvalidAccessType"},
    {539, "ApiInvalidIndex"},
    {540, "ApiMuNotReady"},
    {541, "ApiMuFifoEmpty"},
    {542, "ApiMuFifoFull"},
    {543, "ApiInvalidRegister"},
    {544, "ApiDoorbellClearFailed"},
    {545, "ApiInvalidUserPin"},
    {546, "ApiInvalidUserState"},
    {547, "ApiEepromNotPresent"},
    {548, "ApiEepromTypeNotSupported"},
    {549, "ApiEepromBlank"},
    {550, "ApiConfigAccessFailed"},
    {551, "ApiInvalidDeviceInfo"},
    {552, "ApiNoActiveDriver"},
    {553, "ApiInsufficientResources"},
    {554, "ApiObjectAlreadyAllocated"},
    {555, "ApiAlreadyInitialized"},
    {556, "ApiNotInitialized"},
    {557, "ApiBadConfigRegEndianMode"},
    {558, "ApiInvalidPowerState"},
    {559, "ApiPowerDown"},
    {560, "ApiFlybyNotSupported"},
    {561, "ApiNotSupportThisChannel"},
    {562, "ApiNoAction"},
    {563, "ApiHSNotSupported"},
    {564, "ApiVPDNotSupported"},
    {565, "ApiVpdNotEnabled"},
    {566, "ApiNoMoreCap"},
    {567, "ApiInvalidOffset"},
    {568, "ApiBadPinDirection"},
    {569, "ApiPciTimeout"},
    {570, "ApiDmaChannelClosed"},
    {571, "ApiDmaChannelError"},
    {572, "ApiInvalidHandle"},
    {573, "ApiBufferNotReady"},
    {574, "ApiInvalidData"},
    {575, "ApiDoNothing"},
    {576, "ApiDmaSglBuildFailed"},
    {577, "ApiPMNotSupported"},
    {578, "ApiInvalidDriverVersion"},
    {579, "ApiWaitTimeout"},
    {580, "ApiWaitCanceled"},
    {581, "ApiBufferTooSmall"},
    {582, "ApiBufferOverflow"},
    {583, "ApiInvalidBuffer"},
    {584, "ApiInvalidRecordsPerBuffer"},
    {585, "ApiDmaPending"},
    {586, "ApiLockAndProbePagesFailed"},
    {589, "ApiTransferComplete"},
    {590, "ApiPllNotLocked"},
    {591, "ApiNotSupportedInDualChannelMode"},
    {592, "ApiNotSupportedInQuadChannelMode"},
    {593, "ApiFileIoError"},
    {594, "ApiInvalidClockFrequency"},
    {595, "ApiInvalidSkipTable"},
    {596, "ApiInvalidDspModule"},
    {597, "ApiDESOnlySupportedInSingleChannelMode"},
    {598, "ApiInconsistentChannel"},
    {599, "ApiDspFiniteRecordsPerAcquisition"},
    {600, "ApiNotEnoughNptFooters"},
    {601, "ApiInvalidNptFooter"},
    {602, "ApiOCTIgnoreBadClockNotSupported"},
    {605, "ApiOCTNoTriggerDetected"},
    {606, "ApiOCTTriggerTooFast"},
    {607, "ApiNetworkError"},
    {608, "ApiFftSizeTooLarge"},
    {616, "ApiInvalidInputRange"},
    {629, nullptr},
};

[[noreturn]] void ThrowVersionError(const char* query, std::uint32_t code)
{
    throw std::runtime_error(std::string("Error: ") + query + " failed with error " + std::to_string(code));
}

} // namespace

void CDriverApi::Bind(void* module, const EntryTable& entries) noexcept
{
    m_entries = entries;
    m_module = module;
}

void CDriverApi::Unload() noexcept
{
    m_module = nullptr;
    m_entries = EntryTable{};
}

void* CDriverApi::GetBoardBySystemID(std::uint32_t systemId, std::uint32_t boardId) const
{
    if (!IsLoaded())
        return nullptr;
    void* board = m_entries.KorvelGetBoardBySystemID(systemId, boardId);
    if (Tracing())
        LogPrintf("KorvelGetBoardBySystemID (%u, %u) = 0x%p", systemId, boardId, board);
    return board;
}

std::uint32_t CDriverApi::GetBoardKind(void* board) const
{
    if (!IsLoaded())
        return 0;
    const std::uint32_t kind = m_entries.KorvelGetBoardKind(board);
    if (Tracing())
        LogPrintf("KorvelGetBoardKind (0x%p) = %d", board, kind);
    return kind;
}

std::uint32_t CDriverApi::GetDriverVersion(std::uint8_t* major, std::uint8_t* minor,
                                           std::uint8_t* patch) const
{
    if (!IsLoaded())
        return kApiInvalidHandle;
    const std::uint32_t rc = m_entries.KorvelGetDriverVersion(major, minor, patch);
    if (Tracing())
        LogPrintf("KorvelGetDriverVersion (0x%p [%d], 0x%p [%d], 0x%p [%d]) = %s", major, *major, minor,
                  *minor, patch, *patch, ErrorToText(rc));
    return rc;
}

std::uint32_t CDriverApi::GetBoardConfigInfos(void* board, std::uint32_t* ids, std::uint32_t capacity,
                                              std::uint32_t* count) const
{
    const auto entry = m_entries.KorvelGetBoardConfigInfos;
    return entry ? entry(board, ids, capacity, count) : kApiUnsupportedFunction;
}

std::uint32_t CDriverApi::GetBoardConfigValues(void* board, const std::uint32_t* ids, std::uint64_t* values,
                                               std::uint32_t count) const
{
    const auto entry = m_entries.KorvelGetBoardConfigValues;
    return entry ? entry(board, ids, values, count) : kApiUnsupportedFunction;
}

std::uint32_t CDriverApi::SetBoardConfigValues(void* board, const std::uint32_t* ids,
                                               const std::uint64_t* values, std::uint32_t count) const
{
    const auto entry = m_entries.KorvelSetBoardConfigValues;
    return entry ? entry(board, ids, values, count) : kApiUnsupportedFunction;
}

std::uint32_t CDriverApi::GetCalibrationInfos(void* board, kvx::c_calibration_info* infos,
                                              std::uint32_t capacity, std::uint32_t* count) const
{
    const auto entry = m_entries.KorvelGetCalibrationInfos;
    return entry ? entry(board, infos, capacity, count) : kApiUnsupportedFunction;
}

std::uint32_t CDriverApi::GetCalibrationValues(void* board, std::uint32_t store,
                                               const kvx::c_calibration_info* infos, std::uint64_t* values,
                                               std::uint32_t count) const
{
    const auto entry = m_entries.KorvelGetCalibrationValues;
    return entry ? entry(board, store, infos, values, count) : kApiUnsupportedFunction;
}

std::uint32_t CDriverApi::SetCalibrationValues(void* board, std::uint32_t store,
                                               const kvx::c_calibration_info* infos,
                                               const std::uint64_t* values, std::uint32_t count) const
{
    const auto entry = m_entries.KorvelSetCalibrationValues;
    return entry ? entry(board, store, infos, values, count) : kApiUnsupportedFunction;
}

std::uint32_t CDriverApi::GetChannelInfo(void* board, std::uint64_t* samplesPerChannel,
                                         std::uint8_t* bitsPerSample) const
{
    if (!IsLoaded())
        return kApiInvalidHandle;
    std::uint32_t rc;
    if (m_entries.KorvelGetChannelInfoEx) {
        rc = m_entries.KorvelGetChannelInfoEx(board, samplesPerChannel, bitsPerSample);
    } else if (m_entries.KorvelGetChannelInfo) {
        std::uint32_t samples = 0;
        rc = m_entries.KorvelGetChannelInfo(board, &samples, bitsPerSample);
        if (samplesPerChannel)
            *samplesPerChannel = samples;
    } else {
        rc = kApiUnsupportedFunction;
    }
    if (Tracing())
        LogPrintf("KorvelGetChannelInfo (0x%p, 0x%p [%lld], 0x%p [%d]) = %s", board, samplesPerChannel,
                  samplesPerChannel ? static_cast<std::int64_t>(*samplesPerChannel) : 0, bitsPerSample,
                  bitsPerSample ? *bitsPerSample : 0, ErrorToText(rc));
    return rc;
}

std::uint32_t CDriverApi::GetPowerMonitorChannels(void* board, std::uint32_t capacity,
                                                  kvx::c_power_monitor_channel* channels,
                                                  std::uint32_t* count, std::uint32_t* word) const
{
    const auto entry = m_entries.KorvelGetPowerMonitorChannels;
    return entry ? entry(board, capacity, channels, count, word) : kApiUnsupportedFunction;
}

std::string CDriverApi::ErrorToText(std::uint32_t code) const
{
    if (const auto entry = m_entries.KorvelErrorToText) {
        // The library's narrow text is UTF-8 here.
        if (const char* text = entry(code); text && std::strcmp(text, "Unknown") != 0)
            return text;
    }
    const CodeName* row = kCodeNames;
    while (row->name && row->code != code)
        ++row;
    if (row->name)
        return row->name;
    return platform::Format("Error %u", code);
}

VersionTriple CDriverApi::GetApiVersion()
{
    if (m_apiVersionFilled.load(std::memory_order_acquire))
        return m_apiVersion;
    std::uint8_t major = 0, minor = 0, patch = 0;
    if (const auto entry = m_entries.KorvelGetKVXApiVersion) {
        const char* full = nullptr;
        const std::uint32_t rc = entry(nullptr, &major, &minor, &patch, &full);
        if (rc != kApiSuccess)
            ThrowVersionError("GetKVXApiVersion(nullptr, &major, &minor, &patch, &full_version)", rc);
        m_apiVersion = VersionTriple(major, minor, patch, full ? full : "");
    } else {
        if (!IsLoaded())
            ThrowVersionError("GetSDKVersion(&major, &minor, &patch)", kApiInvalidHandle);
        const std::uint32_t rc = m_entries.KorvelGetSDKVersion(&major, &minor, &patch);
        if (Tracing())
            LogPrintf("KorvelGetSDKVersion (0x%p [%d], 0x%p [%d], 0x%p [%d]) = %s", &major, major, &minor,
                      minor, &patch, patch, ErrorToText(rc));
        if (rc != kApiSuccess)
            ThrowVersionError("GetSDKVersion(&major, &minor, &patch)", rc);
        m_apiVersion = VersionTriple(major, minor, patch);
    }
    m_apiVersionFilled.store(true, std::memory_order_release);
    return m_apiVersion;
}

VersionTriple CDriverApi::GetDriverVersionTriple(void* board) const
{
    std::uint8_t major = 0, minor = 0, patch = 0;
    if (const auto entry = m_entries.KorvelGetDriverVersionEx) {
        const char* full = nullptr;
        const std::uint32_t rc = entry(board, &major, &minor, &patch, &full);
        if (rc != kApiSuccess)
            ThrowVersionError("GetDriverVersionEx(hBoard, &major, &minor, &patch, &full_version)", rc);
        return VersionTriple(major, minor, patch, full ? full : "");
    }
    if (!IsLoaded())
        ThrowVersionError("GetDriverVersion(&major, &minor, &patch)", kApiInvalidHandle);
    const std::uint32_t rc = GetDriverVersion(&major, &minor, &patch);
    if (rc != kApiSuccess)
        ThrowVersionError("GetDriverVersion(&major, &minor, &patch)", rc);
    return VersionTriple(major, minor, patch);
}

std::string CDriverApi::GetDriverVersionText(void* board) const
{
    VersionTriple version = GetDriverVersionTriple(board);
    if (!version.text.empty())
        return std::move(version.text);
    return VersionTriple(version.major, version.minor, version.patch).text;
}
