#include "board/DriverApi.h"

#include "core/LogFile.h"
#include "platform/DynamicLibrary.h"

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

#define KV_ENTRY(field, required, message)                                                                   \
    CDriverApi::EntryInfo                                                                                    \
    {                                                                                                        \
#field, required, message,                                                                             \
            [](CDriverApi::EntryTable& t, void* p) { t.field = reinterpret_cast<decltype(t.field)>(p); },      \
            [](const CDriverApi::EntryTable& t) { return reinterpret_cast<void*>(t.field); }     \
    }

// In load order. Rows 44 to 46 (the asynchronous reads) form a chain and row 32 (KorvelReadEx)
// is reported only for old libraries: Load knows them by name.
const CDriverApi::EntryInfo kLoadTable[] = {
    KV_ENTRY(KorvelGetSDKVersion, true, nullptr),
    KV_ENTRY(KorvelGetKVXApiVersion, false, "[536] KorvelGetKVXApiVersion not found."),
    KV_ENTRY(KorvelNumOfSystems, true, nullptr),
    KV_ENTRY(KorvelBoardsInSystemBySystemID, true, nullptr),
    KV_ENTRY(KorvelGetBoardBySystemID, true, nullptr),
    KV_ENTRY(KorvelGetBoardKind, true, nullptr),
    KV_ENTRY(KorvelGetChannelInfo, true, nullptr),
    KV_ENTRY(KorvelGetChannelInfoEx, false, nullptr),
    KV_ENTRY(KorvelSetLED, true, nullptr),
    KV_ENTRY(KorvelGetDriverVersion, true, nullptr),
    KV_ENTRY(KorvelGetCPLDVersion, true, nullptr),
    KV_ENTRY(KorvelQueryCapability, true, nullptr),
    KV_ENTRY(KorvelQueryCapabilityLL, false, nullptr),
    KV_ENTRY(PlxSerialEepromRead, false, "[524] PlxSerialEepromRead not exported by KVXApi.dll"),
    KV_ENTRY(PlxSerialEepromWrite, false, "[880] PlxSerialEepromWrite not exported by KVXApi.dll\n"),
    KV_ENTRY(KorvelSetRecordCount, true, nullptr),
    KV_ENTRY(KorvelSetRecordSize, true, nullptr),
    KV_ENTRY(KorvelSetCaptureClock, true, nullptr),
    KV_ENTRY(KorvelInputControl, true, nullptr),
    KV_ENTRY(KorvelInputControlEx, false, nullptr),
    KV_ENTRY(KorvelSetTriggerOperation, true, nullptr),
    KV_ENTRY(KorvelSetTriggerTimeOut, true, nullptr),
    KV_ENTRY(KorvelSetTriggerDelay, true, nullptr),
    KV_ENTRY(KorvelStartCapture, true, nullptr),
    KV_ENTRY(KorvelTriggered, true, nullptr),
    KV_ENTRY(KorvelForceTrigger, true, nullptr),
    KV_ENTRY(KorvelBusy, true, nullptr),
    KV_ENTRY(KorvelAbortCapture, true, nullptr),
    KV_ENTRY(KorvelGetTriggerAddress, true, nullptr),
    KV_ENTRY(KorvelPixfold, true, nullptr),
    KV_ENTRY(KorvelRead, true, nullptr),
    KV_ENTRY(KorvelReadEx, false, "[375] KorvelReadEx not found in KVXApi.dll"),
    KV_ENTRY(KorvelGetSystemHandle, true, nullptr),
    KV_ENTRY(KorvelStartAutoDMA, true, nullptr),
    KV_ENTRY(KorvelGetNextAutoDMABuffer, true, nullptr),
    KV_ENTRY(KorvelCloseAUTODma, true, nullptr),
    KV_ENTRY(KorvelAbortAutoDMA, true, nullptr),
    KV_ENTRY(KorvelEvents, true, nullptr),
    KV_ENTRY(KorvelWaitForBufferReady, true, nullptr),
    KV_ENTRY(KorvelReadRegister, true, nullptr),
    KV_ENTRY(KorvelWriteRegister, true, nullptr),
    KV_ENTRY(KorvelSetBWLimit, true, nullptr),
    KV_ENTRY(KorvelSetExternalTrigger, true, nullptr),
    KV_ENTRY(KorvelBeforeAsyncRead, false, "[531] KorvelBeforeAsyncRead not found in KVXApi.dll"),
    KV_ENTRY(KorvelAbortAsyncRead, false, "[532] KorvelAbortAsyncRead not found in KVXApi.dll"),
    KV_ENTRY(KorvelAsyncRead, false, "[535] KorvelAsyncRead not found in KVXApi.dll"),
    KV_ENTRY(PlxDmaStatus, true, nullptr),
    KV_ENTRY(PlxDmaControl, true, nullptr),
    KV_ENTRY(KorvelSetParameter, true, nullptr),
    KV_ENTRY(KorvelSetParameterUL, true, nullptr),
    KV_ENTRY(KorvelSetParameterLL, false, nullptr),
    KV_ENTRY(KorvelGetWhoTriggeredBySystemID, true, nullptr),
    KV_ENTRY(KorvelCoprocessorDownloadA, false, nullptr),
    KV_ENTRY(KorvelCoprocessorDownloadW, false, nullptr),
    KV_ENTRY(KorvelCoprocessorRegisterRead, false, nullptr),
    KV_ENTRY(KorvelCoprocessorRegisterWrite, false, nullptr),
    KV_ENTRY(KorvelErrorToText, false, nullptr),
    KV_ENTRY(KorvelGetParameter, true, nullptr),
    KV_ENTRY(KorvelGetParameterUL, true, nullptr),
    KV_ENTRY(KorvelGetParameterLL, false, nullptr),
    KV_ENTRY(KorvelConfigureAuxIO, false, nullptr),
    KV_ENTRY(KorvelWaitAsyncBufferComplete, true, nullptr),
    KV_ENTRY(KorvelPostAsyncBuffer, true, nullptr),
    KV_ENTRY(KorvelExtractTimeDomainNPTFooters, false, "[536] KorvelExtractTimeDomainNPTFooters not found."),
    KV_ENTRY(KorvelGetPowerMonitorChannels, false, "[536] KorvelGetPowerMonitorChannels not found."),
    KV_ENTRY(KorvelGetBoardRevision, false, nullptr),
    KV_ENTRY(KorvelGetBoardConfigInfos, false, "[536] KorvelGetBoardConfigInfos not found."),
    KV_ENTRY(KorvelSetBoardConfigValues, false, "[536] KorvelSetBoardConfigValues not found."),
    KV_ENTRY(KorvelGetBoardConfigValues, false, "[536] KorvelGetBoardConfigValues not found."),
    KV_ENTRY(KorvelGetCalibrationInfos, false, "[536] KorvelGetCalibrationInfos not found."),
    KV_ENTRY(KorvelSetCalibrationValues, false, "[536] KorvelSetCalibrationValues not found."),
    KV_ENTRY(KorvelGetCalibrationValues, false, "[536] KorvelGetCalibrationValues not found."),
    KV_ENTRY(KorvelOCTIgnoreBadClock, false, "[536] KorvelOCTIgnoreBadClock not found."),
    KV_ENTRY(KorvelGetSerialNumber, false, "[536] KorvelGetSerialNumber not found."),
    KV_ENTRY(KorvelGetDriverVersionEx, false, "[536] KorvelGetDriverVersionEx not found."),
};
#undef KV_ENTRY

static_assert(std::size(kLoadTable) == 75);
static_assert(sizeof(CDriverApi::EntryTable) == 75 * sizeof(void*), "every entry has its field");

[[noreturn]] void ThrowVersionError(const char* query, std::uint32_t code)
{
    throw std::runtime_error(std::string("Error: ") + query + " failed with error " + std::to_string(code));
}

} // namespace

CDriverApi::~CDriverApi()
{
    Unload();
}

const CDriverApi::EntryInfo* CDriverApi::LoadTable(std::size_t& count)
{
    count = std::size(kLoadTable);
    return kLoadTable;
}

bool CDriverApi::Load()
{
    return Load(kLibraryName);
}

bool CDriverApi::Load(const std::filesystem::path& library)
{
    Unload();
    auto opened = std::make_unique<platform::DynamicLibrary>();
    if (!opened->Open(library)) {
        LogPrintf("[169] LoadLibrary KVXApi.dll failed -- %s", opened->LastError());
        return false;
    }
    m_library = std::move(opened);
    const platform::DynamicLibrary* lib = m_library.get();
    return BindByName(lib->Handle(), [lib](const char* name, std::string& error) {
        void* address = lib->Symbol(name);
        if (!address)
            error = lib->LastError();
        return address;
    });
}

bool CDriverApi::BindByName(void* module, const EntryResolver& resolve)
{
    m_entries = EntryTable{};
    m_module = module;
    if (!module)
        return false;

    std::string error;
    auto missingRequired = [&](const EntryInfo& row) {
        LogPrintf("[161] GetProcAddress %s Module 0x%p failed -- %s", row.name, module, error);
        Unload();
        return false;
    };
    auto ask = [&](const EntryInfo& row) {
        error.clear();
        void* address = resolve(row.name, error);
        row.store(m_entries, address);
        return address != nullptr;
    };

    // Rows 1 and 2, then the version. KorvelGetSDKVersion is tested at once: the version query
    // would call it.
    if (!ask(kLoadTable[0]))
        return missingRequired(kLoadTable[0]);
    if (!ask(kLoadTable[1]))
        LogPrintf("%s", kLoadTable[1].missingMessage);
    VersionTriple version;
    try {
        version = GetApiVersion();
    } catch (...) {
        // Half a binding would send later calls through unbound entries.
        Unload();
        throw;
    }
    LogPrintf("KVXApi.DLL v%hs", version.text);

    bool chainBroken = false;
    for (std::size_t i = 2; i < std::size(kLoadTable); ++i) {
        const EntryInfo& row = kLoadTable[i];
        const std::string_view name = row.name;
        const bool inChain =
            name == "KorvelBeforeAsyncRead" || name == "KorvelAbortAsyncRead" || name == "KorvelAsyncRead";
        if (inChain && chainBroken)
            continue;
        if (ask(row))
            continue;
        if (row.required)
            return missingRequired(row);
        if (inChain)
            chainBroken = true;
        if (!row.missingMessage)
            continue;
        if (name == "KorvelReadEx" && version >= VersionTriple(5, 7, 2))
            continue;
        LogPrintf("%s", row.missingMessage);
    }
    return true;
}

void CDriverApi::Bind(void* module, const EntryTable& entries) noexcept
{
    m_entries = entries;
    m_module = module;
}

void CDriverApi::Unload() noexcept
{
    m_module = nullptr;
    m_entries = EntryTable{};
    if (m_library) {
        m_library->Close();
        m_library.reset();
    }
}

std::uint32_t CDriverApi::NumOfSystems() const
{
    if (!IsLoaded() || !m_entries.KorvelNumOfSystems)
        return 0;
    const std::uint32_t count = m_entries.KorvelNumOfSystems();
    if (Tracing())
        LogPrintf("KorvelNumOfSystems () = %u", count);
    return count;
}

std::uint32_t CDriverApi::BoardsInSystemBySystemID(std::uint32_t systemId) const
{
    if (!IsLoaded() || !m_entries.KorvelBoardsInSystemBySystemID)
        return 0;
    const std::uint32_t count = m_entries.KorvelBoardsInSystemBySystemID(systemId);
    if (Tracing())
        LogPrintf("KorvelBoardsInSystemBySystemID (%u) = %u", systemId, count);
    return count;
}

std::uint32_t CDriverApi::SetLED(void* board, std::int32_t state) const
{
    if (!IsLoaded())
        return kApiInvalidHandle;
    const auto entry = m_entries.KorvelSetLED;
    const std::uint32_t rc = entry ? entry(board, state) : kApiUnsupportedFunction;
    if (Tracing())
        LogPrintf("KorvelSetLED (0x%p, %d) = %s", board, state, ErrorToText(rc));
    return rc;
}

std::uint32_t CDriverApi::GetCPLDVersion(void* board, std::uint8_t* major, std::uint8_t* minor) const
{
    if (!IsLoaded())
        return kApiInvalidHandle;
    const auto entry = m_entries.KorvelGetCPLDVersion;
    const std::uint32_t rc = entry ? entry(board, major, minor) : kApiUnsupportedFunction;
    if (Tracing())
        LogPrintf("KorvelGetCPLDVersion (0x%p, 0x%p [%d], 0x%p [%d]) = %s", board, major, major ? *major : 0,
                  minor, minor ? *minor : 0, ErrorToText(rc));
    return rc;
}

std::uint32_t CDriverApi::QueryCapability(void* board, std::uint32_t capability, std::uint32_t reserved,
                                          std::uint32_t* value) const
{
    if (!IsLoaded())
        return kApiInvalidHandle;
    const auto entry = m_entries.KorvelQueryCapability;
    const std::uint32_t rc = entry ? entry(board, capability, reserved, value) : kApiUnsupportedFunction;
    if (Tracing())
        LogPrintf("KorvelQueryCapability (0x%p, %d, %d, 0x%p [%u]) = %s", board, capability, reserved, value,
                  value ? *value : 0, ErrorToText(rc));
    return rc;
}

std::uint32_t CDriverApi::PlxSerialEepromRead(void* board, std::int32_t eepromType, void* buffer,
                                              std::uint32_t size) const
{
    if (!IsLoaded())
        return kApiInvalidHandle;
    const auto entry = m_entries.PlxSerialEepromRead;
    const std::uint32_t rc = entry ? entry(board, eepromType, buffer, size) : kApiUnsupportedFunction;
    if (Tracing())
        LogPrintf("PlxSerialEepromRead (0x%p, %d, 0x%p, %u) = %s", board, eepromType, buffer, size,
                  ErrorToText(rc));
    return rc;
}

std::uint32_t CDriverApi::ReadRegister(void* board, std::uint32_t reg, std::uint32_t* value) const
{
    const auto entry = m_entries.KorvelReadRegister;
    const std::uint32_t rc = entry ? entry(board, reg, value, kRegisterAccessCode) : kApiInvalidHandle;
    if (Tracing())
        LogPrintf("KorvelReadRegister (0x%p, %u, 0x%p [0x%08X]) = %s", board, reg, value, value ? *value : 0,
                  ErrorToText(rc));
    return rc;
}

std::uint32_t CDriverApi::WriteRegister(void* board, std::uint32_t reg, std::uint32_t value) const
{
    const auto entry = m_entries.KorvelWriteRegister;
    const std::uint32_t rc = entry ? entry(board, reg, value, kRegisterAccessCode) : kApiInvalidHandle;
    if (Tracing())
        LogPrintf("KorvelWriteRegister (0x%p, %u, 0x%08X) = %s", board, reg, value, ErrorToText(rc));
    return rc;
}

std::uint32_t CDriverApi::GetSerialNumber(void* board, char* buffer, std::int32_t size) const
{
    if (!buffer || size < 4)
        return kApiNullParam;
    const auto entry = m_entries.KorvelGetSerialNumber;
    return entry ? entry(board, buffer, size) : kApiUnsupportedFunction;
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
