/*
 * Binds the entry points of a driver library by name into a table of function pointers and wraps
 * them in methods that answer with an error code, or with zero or null, when a pointer is absent.
 * Load opens the library and hands it to BindByName, which fills the table in row order, asks for
 * the library version after the first two rows and unloads again when a required row is missing;
 * Bind takes a ready table instead. Wrappers with a trace log after the call, so that out-values
 * appear in the line. The register wait, the serial writes and the API log handling build on these
 * wrappers.
 */
#include "board/DriverApi.h"

#include "platform/VersionInfo.h"

#include "board/DriverCodeNames.h"
#include "board/stubs/DriverStubLayer.h"
#include "core/LogFile.h"
#include "platform/DynamicLibrary.h"
#include "platform/Paths.h"
#include "platform/RegistryStore.h"
#include "platform/Tick.h"
#include "platform/VersionInfo.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

// Constant initialization lets other globals' constructors find an unloaded object whatever the
// order of dynamic initialization.
constinit CDriverApi theDriverApi;

namespace {

// What the load logs when an optional entry is missing; null: nothing.
constexpr const char* MissingMessage(std::string_view name)
{
    // Names are matched whole, case included. An optional entry without a line here goes
    // unreported, since the loop in BindByName logs only a message that is not null.
    constexpr std::pair<std::string_view, const char*> kMessages[] = {
        {"KorvelGetKVXApiVersion", "[536] KorvelGetKVXApiVersion not found."},
        {"PlxSerialEepromRead", "[524] PlxSerialEepromRead not exported by KVXApi.dll"},
        {"PlxSerialEepromWrite", "[880] PlxSerialEepromWrite not exported by KVXApi.dll\n"},
        {"KorvelReadEx", "[375] KorvelReadEx not found in KVXApi.dll"},
        {"KorvelBeforeAsyncRead", "[531] KorvelBeforeAsyncRead not found in KVXApi.dll"},
        {"KorvelAbortAsyncRead", "[532] KorvelAbortAsyncRead not found in KVXApi.dll"},
        {"KorvelAsyncRead", "[535] KorvelAsyncRead not found in KVXApi.dll"},
        {"KorvelExtractTimeDomainNPTFooters", "[536] KorvelExtractTimeDomainNPTFooters not found."},
        {"KorvelGetPowerMonitorChannels", "[536] KorvelGetPowerMonitorChannels not found."},
        {"KorvelGetBoardConfigInfos", "[536] KorvelGetBoardConfigInfos not found."},
        {"KorvelSetBoardConfigValues", "[536] KorvelSetBoardConfigValues not found."},
        {"KorvelGetBoardConfigValues", "[536] KorvelGetBoardConfigValues not found."},
        {"KorvelGetCalibrationInfos", "[536] KorvelGetCalibrationInfos not found."},
        {"KorvelSetCalibrationValues", "[536] KorvelSetCalibrationValues not found."},
        {"KorvelGetCalibrationValues", "[536] KorvelGetCalibrationValues not found."},
        {"KorvelOCTIgnoreBadClock", "[536] KorvelOCTIgnoreBadClock not found."},
        {"KorvelGetSerialNumber", "[536] KorvelGetSerialNumber not found."},
        {"KorvelGetDriverVersionEx", "[536] KorvelGetDriverVersionEx not found."},
    };
    for (const auto& [entry, message] : kMessages)
        if (entry == name)
            return message;
    return nullptr;
}

// The captureless lambdas give every row the same pair of accessors whatever the entry's own type,
// so that the binding code can store and read any field as void*. The result, params, args and
// stub arguments are not used in this expansion.
#define KV_ENTRY(field, required, result, params, args, stub)                                                \
    CDriverApi::EntryInfo{                                                                                   \
        #field, required, MissingMessage(#field),                                                            \
        [](CDriverApi::EntryTable& t, void* p) { t.field = reinterpret_cast<decltype(t.field)>(p); },        \
        [](const CDriverApi::EntryTable& t) { return reinterpret_cast<void*>(t.field); }},

// In load order. Rows 44 to 46 (the asynchronous reads) form a chain and row 32 (KorvelReadEx)
// is reported only for old libraries: Load knows them by name.
const CDriverApi::EntryInfo kLoadTable[] = {KVX_BINDING_ENTRIES(KV_ENTRY)};
#undef KV_ENTRY

// Row order matters as well as the count: BindByName handles the first two rows by index and
// starts its loop at the third. A row added or dropped must be matched here.
static_assert(std::size(kLoadTable) == 75);
static_assert(sizeof(CDriverApi::EntryTable) == 75 * sizeof(void*), "every entry has its field");

// Version queries report failure by exception instead of a code. Without a library the text reads
// "Error: GetSDKVersion(&major, &minor, &patch) failed with error 572".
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

std::optional<std::string> CDriverApi::FindLibraryVersion() const
{
    // A bound module is asked directly; otherwise the library is opened just for this question. No
    // result means that it could not be opened, "?" that it opened but gave no usable version
    // record.
    platform::DynamicLibrary probe;
    void* module = m_module;
    if (!module) {
        if (!probe.Open(kLibraryName))
            return std::nullopt;
        module = probe.Handle();
    }
    const auto info = reinterpret_cast<KorvelGetVersionInfoFn>(
        platform::DynamicLibrary::SymbolOf(module, kKorvelVersionInfoEntry));
    const KorvelVersionInfo* record = info ? info() : nullptr;
    // The size is checked before fileVersion is read, because a shorter record may not contain
    // that field.
    if (!record || record->size < sizeof(KorvelVersionInfo) || !record->fileVersion || !*record->fileVersion)
        return std::string("?");
    // The copy is made before probe goes out of scope, so the result does not point into the
    // module.
    return std::string(record->fileVersion);
}

bool CDriverApi::Load()
{
    return Load(kLibraryName);
}

bool CDriverApi::Load(const std::filesystem::path& library)
{
    // A reload starts from nothing: the old library is let go before the new one is opened, so a
    // failed Load leaves the object unloaded rather than on the former binding.
    Unload();
    auto opened = std::make_unique<platform::DynamicLibrary>();
    if (!opened->Open(library)) {
        LogPrintf("[169] LoadLibrary KVXApi.dll failed -- %s", opened->LastError());
        return false;
    }
    // Ownership moves to the object before binding, so that the Unload inside BindByName also
    // closes the library when a required entry is missing.
    m_library = std::move(opened);
    const platform::DynamicLibrary* lib = m_library.get();
    // The lambda holds a plain pointer that an Unload during binding invalidates; BindByName does
    // not call it again after that.
    return BindByName(lib->Handle(), [lib](const char* name, std::string& error) {
        void* address = lib->Symbol(name);
        if (!address)
            error = lib->LastError();
        return address;
    });
}

bool CDriverApi::BindByName(void* module, const EntryResolver& resolve)
{
    // Every field starts at null, which is what rows skipped later in the load keep.
    m_entries = EntryTable{};
    m_module = module;
    if (!module)
        return false;

    std::string error;
    // Logs before Unload, while the module is still open, and returns false so that the result can
    // be passed straight on.
    auto missingRequired = [&](const EntryInfo& row) {
        LogPrintf("[161] GetProcAddress %s Module 0x%p failed -- %s", row.name, module, error);
        Unload();
        return false;
    };
    auto ask = [&](const EntryInfo& row) {
        error.clear();
        void* address = resolve(row.name, error);
        // Null is stored as well: the wrappers recognize an absent entry by its null field.
        row.store(m_entries, address);
        return address != nullptr;
    };

    // Rows 1 and 2, then the version. KorvelGetSDKVersion is tested at once: the version query
    // would call it.
    if (!ask(kLoadTable[0]))
        return missingRequired(kLoadTable[0]);
    // The second row may be absent: the version query falls back on the first row's entry.
    if (!ask(kLoadTable[1]))
        LogPrintf("%s", kLoadTable[1].missingMessage);
    VersionTriple version;
    try {
        // Queried in mid-load because the loop below needs the version to decide whether a missing
        // KorvelReadEx is worth a line.
        version = GetApiVersion();
    } catch (...) {
        // Half a binding would send later calls through unbound entries.
        Unload();
        throw;
    }
    LogPrintf("KVXApi.DLL v%hs", version.text);

    // Once one of the three asynchronous read entries is missing, those after it are neither
    // looked up nor reported: their fields stay null and the log holds a single line for the
    // chain.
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
        // A missing KorvelReadEx is reported for 5.7.1 but passed over from 5.7.2 on; the field is
        // null in both cases and ReadEx answers for it.
        if (name == "KorvelReadEx" && version >= VersionTriple(5, 7, 2))
            continue;
        LogPrintf("%s", row.missingMessage);
    }
    return true;
}

void CDriverApi::Bind(void* module, const EntryTable& entries) noexcept
{
    // Takes a ready table without looking anything up or checking it. m_library is not set, so
    // Unload will not close a module handed in this way.
    m_entries = entries;
    m_module = module;
}

void CDriverApi::Unload() noexcept
{
    // The pointers go first and the library last, so that the table never refers to code already
    // unmapped. Calling it again, or on an object that was never loaded, does nothing more than
    // clear empty fields.
    m_module = nullptr;
    m_entries = EntryTable{};
    if (m_library) {
        m_library->Close();
        m_library.reset();
    }
}

namespace {

// The value an out-address holds after the call; 0 for a null address.
template <class T> T At(const T* address)
{
    // For trace lines, where it runs after the entry has returned and shows what the call wrote.
    return address ? *address : T{};
}

} // namespace

std::uint32_t CDriverApi::Absent() const noexcept
{
    // Tells the two reasons for a null entry apart: 533 when the library is there but does not
    // export it, 572 when no library is loaded.
    return IsLoaded() ? kApiUnsupportedFunction : kApiInvalidHandle;
}

std::uint32_t CDriverApi::NumOfSystems() const
{
    // There is no room for an error code in the result, so 0 covers no library, no such entry and
    // no system found alike.
    const auto entry = m_entries.KorvelNumOfSystems;
    if (!IsLoaded() || !entry)
        return 0;
    const std::uint32_t count = entry();
    if (Tracing())
        LogPrintf("KorvelNumOfSystems () = %u", count);
    return count;
}

std::uint32_t CDriverApi::BoardsInSystemBySystemID(std::uint32_t systemId) const
{
    // Returns 0 also when the entry is absent, so a loop over the boards simply does not run.
    const auto entry = m_entries.KorvelBoardsInSystemBySystemID;
    if (!IsLoaded() || !entry)
        return 0;
    const std::uint32_t count = entry(systemId);
    if (Tracing())
        LogPrintf("KorvelBoardsInSystemBySystemID (%u) = %u", systemId, count);
    return count;
}

void* CDriverApi::GetBoardBySystemID(std::uint32_t systemId, std::uint32_t boardId) const
{
    // Null covers an unloaded library as well; callers such as ApplyApiTrace test for it before
    // using the handle.
    const auto entry = m_entries.KorvelGetBoardBySystemID;
    if (!IsLoaded() || !entry)
        return nullptr;
    void* board = entry(systemId, boardId);
    if (Tracing())
        LogPrintf("KorvelGetBoardBySystemID (%u, %u) = 0x%p", systemId, boardId, board);
    return board;
}

void* CDriverApi::GetSystemHandle(std::uint32_t systemId) const
{
    const auto entry = m_entries.KorvelGetSystemHandle;
    if (!IsLoaded() || !entry)
        return nullptr;
    void* system = entry(systemId);
    if (Tracing())
        LogPrintf("KorvelGetSystemHandle (%u) = 0x%p", systemId, system);
    return system;
}

std::uint32_t CDriverApi::GetBoardKind(void* board) const
{
    // 0 stands for an unknown kind. HasPowerMonitor does not list it among the types without a
    // monitor.
    const auto entry = m_entries.KorvelGetBoardKind;
    if (!IsLoaded() || !entry)
        return 0;
    const std::uint32_t kind = entry(board);
    if (Tracing())
        LogPrintf("KorvelGetBoardKind (0x%p) = %d", board, kind);
    return kind;
}

std::uint32_t CDriverApi::GetDriverVersion(std::uint8_t* major, std::uint8_t* minor,
                                           std::uint8_t* patch) const
{
    const auto entry = m_entries.KorvelGetDriverVersion;
    if (!IsLoaded())
        return kApiInvalidHandle;
    // An absent entry still produces a trace line with its code; the bytes shown are then the
    // caller's own, as nothing was written.
    const std::uint32_t rc = entry ? entry(major, minor, patch) : kApiUnsupportedFunction;
    if (Tracing())
        LogPrintf("KorvelGetDriverVersion (0x%p [%d], 0x%p [%d], 0x%p [%d]) = %s", major, At(major), minor,
                  At(minor), patch, At(patch), ErrorToText(rc));
    return rc;
}

std::uint32_t CDriverApi::SetLED(void* board, std::int32_t state) const
{
    // Unloaded returns before the trace, so a log shows no SetLED line for it; an unsupported
    // entry is logged.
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
        LogPrintf("KorvelGetCPLDVersion (0x%p, 0x%p [%d], 0x%p [%d]) = %s", board, major, At(major), minor,
                  At(minor), ErrorToText(rc));
    return rc;
}

std::uint32_t CDriverApi::QueryCapability(void* board, std::uint32_t capability, std::uint32_t reserved,
                                          std::uint32_t* value) const
{
    if (!IsLoaded())
        return kApiInvalidHandle;
    // value is left as the caller set it when the entry is absent. ClearApiLog therefore starts it
    // at 0 and tests both the code and the value.
    const auto entry = m_entries.KorvelQueryCapability;
    const std::uint32_t rc = entry ? entry(board, capability, reserved, value) : kApiUnsupportedFunction;
    if (Tracing())
        LogPrintf("KorvelQueryCapability (0x%p, %d, %d, 0x%p [%u]) = %s", board, capability, reserved, value,
                  At(value), ErrorToText(rc));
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

std::uint32_t CDriverApi::PlxSerialEepromWrite(void* board, std::int32_t eepromType, const void* buffer,
                                               std::uint32_t size) const
{
    if (!IsLoaded())
        return kApiInvalidHandle;
    const auto entry = m_entries.PlxSerialEepromWrite;
    const std::uint32_t rc = entry ? entry(board, eepromType, buffer, size) : kApiUnsupportedFunction;
    if (Tracing())
        LogPrintf("PlxSerialEepromWrite (0x%p, %d, 0x%p, %u) = %s\n", board, eepromType, buffer, size,
                  ErrorToText(rc));
    return rc;
}

// A wrapper of a required entry with a load test: 572 unloaded, the entry's code, the trace.
#define KV_LOADED_CALL(entryName, ...)                                                                       \
    if (!IsLoaded())                                                                                         \
        return kApiInvalidHandle;                                                                            \
    const auto entry = m_entries.entryName;                                                                  \
    const std::uint32_t rc = entry ? entry(__VA_ARGS__) : kApiUnsupportedFunction

// A wrapper without a load test in its callers' eyes: unloaded 572, missing 533.
#define KV_CALL(entryName, ...)                                                                              \
    const auto entry = m_entries.entryName;                                                                  \
    const std::uint32_t rc = entry ? entry(__VA_ARGS__) : Absent()

std::uint32_t CDriverApi::SetRecordCount(void* board, std::uint32_t count) const
{
    // The macro declares entry and rc in this scope, so a method can use it once and must not
    // reuse those names. It returns 572 by itself when unloaded; the trace below therefore runs
    // only with a library, also when the entry is missing.
    KV_LOADED_CALL(KorvelSetRecordCount, board, count);
    if (Tracing())
        LogPrintf("KorvelSetRecordCount (0x%p, %lu) = %s", board, count, ErrorToText(rc));
    return rc;
}

std::uint32_t CDriverApi::SetRecordSize(void* board, std::uint32_t preTrigger,
                                        std::uint32_t postTrigger) const
{
    KV_LOADED_CALL(KorvelSetRecordSize, board, preTrigger, postTrigger);
    if (Tracing())
        LogPrintf("KorvelSetRecordSize (0x%p, %lu, %lu) = %s", board, preTrigger, postTrigger,
                  ErrorToText(rc));
    return rc;
}

std::uint32_t CDriverApi::SetCaptureClock(void* board, std::uint32_t source, std::uint32_t rate,
                                          std::uint32_t edge, std::uint32_t decimation) const
{
    KV_LOADED_CALL(KorvelSetCaptureClock, board, source, rate, edge, decimation);
    if (Tracing())
        LogPrintf("KorvelSetCaptureClock (0x%p, %lu, %lu, %lu, %lu) = %s", board, source, rate, edge,
                  decimation, ErrorToText(rc));
    return rc;
}

std::uint32_t CDriverApi::InputControl(void* board, std::uint8_t channel, std::uint32_t coupling,
                                       std::uint32_t range, std::uint32_t impedance) const
{
    KV_LOADED_CALL(KorvelInputControl, board, channel, coupling, range, impedance);
    if (Tracing())
        LogPrintf("KorvelInputControl (0x%p, %lu, %lu, %lu, %lu) = %s", board, std::uint32_t{channel},
                  coupling, range, impedance, ErrorToText(rc));
    return rc;
}

std::uint32_t CDriverApi::InputControlEx(void* board, std::uint8_t channel, std::uint32_t coupling,
                                         std::uint32_t range, std::uint32_t impedance) const
{
    if (!IsLoaded())
        return kApiInvalidHandle;
    const auto entry = m_entries.KorvelInputControlEx;
    // Unlike in the macros, a missing entry is reported on each call, trace on or off.
    std::uint32_t rc = kApiUnsupportedFunction;
    if (entry)
        rc = entry(board, channel, coupling, range, impedance);
    else
        LogPrintf("[1574] KorvelInputControlEx not found in KVXApi.dll");
    if (Tracing())
        LogPrintf("KorvelInputControlEx (0x%p, %lu, %lu, %lu, %lu) = %s", board, std::uint32_t{channel},
                  coupling, range, impedance, ErrorToText(rc));
    return rc;
}

std::uint32_t CDriverApi::SetTriggerOperation(void* board, std::uint32_t operation, std::uint32_t engine1,
                                              std::uint32_t source1, std::uint32_t slope1,
                                              std::uint32_t level1, std::uint32_t engine2,
                                              std::uint32_t source2, std::uint32_t slope2,
                                              std::uint32_t level2) const
{
    // Both engines are set by one call, so a caller that changes one has to pass the other's
    // settings along with it.
    KV_LOADED_CALL(KorvelSetTriggerOperation, board, operation, engine1, source1, slope1, level1, engine2,
                   source2, slope2, level2);
    if (Tracing())
        LogPrintf("KorvelSetTriggerOperation (0x%p, %lu, %lu, %lu, %lu, %lu, %lu, %lu, %lu, %lu) = %s", board,
                  operation, engine1, source1, slope1, level1, engine2, source2, slope2, level2,
                  ErrorToText(rc));
    return rc;
}

std::uint32_t CDriverApi::SetTriggerTimeOut(void* board, std::uint32_t ticks) const
{
    KV_LOADED_CALL(KorvelSetTriggerTimeOut, board, ticks);
    if (Tracing())
        LogPrintf("KorvelSetTriggerTimeOut (0x%p, %lu) = %s", board, ticks, ErrorToText(rc));
    return rc;
}

std::uint32_t CDriverApi::SetTriggerDelay(void* board, std::uint32_t delay) const
{
    KV_LOADED_CALL(KorvelSetTriggerDelay, board, delay);
    if (Tracing())
        LogPrintf("KorvelSetTriggerDelay (0x%p, %lu) = %s", board, delay, ErrorToText(rc));
    return rc;
}

std::uint32_t CDriverApi::SetBWLimit(void* board, std::uint32_t channel, std::uint32_t enable) const
{
    KV_LOADED_CALL(KorvelSetBWLimit, board, channel, enable);
    if (Tracing())
        LogPrintf("KorvelSetBWLimit (0x%p, %lu, %lu) = %s", board, channel, enable, ErrorToText(rc));
    return rc;
}

std::uint32_t CDriverApi::SetExternalTrigger(void* board, std::uint32_t coupling, std::uint32_t range) const
{
    KV_LOADED_CALL(KorvelSetExternalTrigger, board, coupling, range);
    if (Tracing())
        LogPrintf("KorvelSetExternalTrigger (0x%p, %lu, %lu) = %s", board, coupling, range, ErrorToText(rc));
    return rc;
}

std::uint32_t CDriverApi::PlxDmaStatus(void* board, std::int32_t channel) const
{
    KV_LOADED_CALL(PlxDmaStatus, board, channel);
    if (Tracing())
        LogPrintf("PlxDmaStatus (0x%p, %d) = %s", board, channel, ErrorToText(rc));
    return rc;
}

std::uint32_t CDriverApi::PlxDmaControl(void* board, std::int32_t channel, std::int32_t command) const
{
    KV_LOADED_CALL(PlxDmaControl, board, channel, command);
    if (Tracing())
        LogPrintf("PlxDmaControl (0x%p, %d, %d) = %s", board, channel, command, ErrorToText(rc));
    return rc;
}

std::uint32_t CDriverApi::CoprocessorDownload(void* board, const char16_t* path, std::uint32_t options) const
{
    // A null path reaches the entry as null and is only shown as empty text in the trace, which
    // also drops the W of the entry's name.
    KV_LOADED_CALL(KorvelCoprocessorDownloadW, board, path, options);
    if (Tracing())
        LogPrintf("KorvelCoprocessorDownload (0x%p, %s, %u) = %s", board, path ? path : u"", options,
                  ErrorToText(rc));
    return rc;
}

std::uint32_t CDriverApi::StartCapture(void* board) const
{
    // This macro does not return early: without a library the entry is null, rc becomes Absent()
    // and the trace line is still written. The loaded-call wrappers above leave no line in that
    // case.
    KV_CALL(KorvelStartCapture, board);
    if (Tracing())
        LogPrintf("KorvelStartCapture (0x%p) = %s", board, ErrorToText(rc));
    return rc;
}

std::int32_t CDriverApi::Triggered(void* board) const
{
    // A null entry also covers the unloaded state, because Unload clears the table. The 0 then
    // looks like a trigger that has not come, so a polling caller needs a limit of its own.
    const auto entry = m_entries.KorvelTriggered;
    if (!entry)
        return 0;
    const std::int32_t result = entry(board);
    if (Tracing())
        LogPrintf("KorvelTriggered (0x%p) = %d", board, result);
    return result;
}

std::uint32_t CDriverApi::ForceTrigger(void* board) const
{
    KV_CALL(KorvelForceTrigger, board);
    if (Tracing())
        LogPrintf("KorvelForceTrigger (0x%p) = %s", board, ErrorToText(rc));
    return rc;
}

std::int32_t CDriverApi::Busy(void* board) const
{
    // An absent entry reads as idle, which ends a caller's wait for the capture instead of
    // prolonging it.
    const auto entry = m_entries.KorvelBusy;
    if (!entry)
        return 0;
    const std::int32_t result = entry(board);
    if (Tracing())
        LogPrintf("KorvelBusy (0x%p) = %d", board, result);
    return result;
}

std::uint32_t CDriverApi::AbortCapture(void* board) const
{
    KV_CALL(KorvelAbortCapture, board);
    if (Tracing())
        LogPrintf("KorvelAbortCapture (0x%p) = %s", board, ErrorToText(rc));
    return rc;
}

std::uint32_t CDriverApi::GetTriggerAddress(void* board, std::uint32_t record, std::uint32_t* address,
                                            std::uint32_t* timestampHigh, std::uint32_t* timestampLow) const
{
    KV_CALL(KorvelGetTriggerAddress, board, record, address, timestampHigh, timestampLow);
    if (Tracing())
        LogPrintf("KorvelGetTriggerAddress (0x%p, %lu, 0x%p [%u], 0x%p [%u], 0x%p [%u]) = %s", board, record,
                  address, At(address), timestampHigh, At(timestampHigh), timestampLow, At(timestampLow),
                  ErrorToText(rc));
    return rc;
}

std::uint32_t CDriverApi::Pixfold(void* board, void* buffer, std::uint32_t channel, void* output,
                                  std::int32_t bytesPerSample, std::uint32_t points,
                                  std::int32_t samplesPerPoint, std::int32_t mode, std::int32_t offset,
                                  std::int32_t length, std::uint32_t* written) const
{
    KV_CALL(KorvelPixfold, board, buffer, channel, output, bytesPerSample, points, samplesPerPoint, mode,
            offset, length, written);
    if (Tracing())
        LogPrintf("KorvelPixfold (0x%p, 0x%p, %lu, 0x%p, %d, %lu, %d, %d, %d, %ld, 0x%p [%u]) = %s", board,
                  buffer, channel, output, bytesPerSample, points, samplesPerPoint, mode, offset, length,
                  written, At(written), ErrorToText(rc));
    return rc;
}

std::uint32_t CDriverApi::Read(void* board, std::int32_t channel, void* buffer, std::int32_t elementSize,
                               std::int32_t record, std::int32_t transferOffset,
                               std::int32_t transferLength) const
{
    // The offset has 32 bits here; offsets beyond 2147483647 need ReadEx.
    KV_CALL(KorvelRead, board, channel, buffer, elementSize, record, transferOffset, transferLength);
    if (Tracing())
        LogPrintf("KorvelRead (0x%p, %ld, 0x%p, %d, %ld, %d, %d) = %s", board, channel, buffer, elementSize,
                  record, transferOffset, transferLength, ErrorToText(rc));
    return rc;
}

std::uint32_t CDriverApi::ReadEx(void* board, std::int32_t channel, void* buffer, std::int32_t elementSize,
                                 std::int32_t record, std::int64_t transferOffset,
                                 std::int32_t transferLength) const
{
    const auto entry = m_entries.KorvelReadEx;
    // Both unloaded and unsupported end here with 533 and a log line, as there is no fallback to
    // Read with its 32-bit offset.
    if (!entry) {
        LogPrintf("[412] KorvelReadEx not found in KVXApi.dll");
        return kApiUnsupportedFunction;
    }
    const std::uint32_t rc =
        entry(board, channel, buffer, elementSize, record, transferOffset, transferLength);
    if (Tracing())
        LogPrintf("KorvelReadEx (0x%p, %ld, 0x%p, %d, %ld, %I64d, %d) = %s", board, channel, buffer,
                  elementSize, record, transferOffset, transferLength, ErrorToText(rc));
    return rc;
}

std::uint32_t CDriverApi::StartAutoDMA(void* board, void* header, std::uint32_t channel, std::uint32_t flags,
                                       std::int32_t triggerDelay, std::uint32_t records,
                                       std::uint32_t preTrigger, std::uint32_t postTrigger,
                                       std::uint32_t* error, std::uint32_t cflags,
                                       std::uint32_t inRecordsPerBuffer, std::uint32_t* recordsPerBuffer,
                                       std::uint32_t* bytesPerBuffer) const
{
    // error, recordsPerBuffer and bytesPerBuffer are read for the trace after the call; as far as
    // the trace is concerned they may be null.
    KV_CALL(KorvelStartAutoDMA, board, header, channel, flags, triggerDelay, records, preTrigger, postTrigger,
            error, cflags, inRecordsPerBuffer, recordsPerBuffer, bytesPerBuffer);
    if (Tracing()) {
        // clang-format off
        LogPrintf("KorvelStartAutoDMA (0x%p, 0x%p, %lu, %lu, %ld, %lu, %lu, %lu, 0x%p [%lu], %lu, %lu, 0x%p [%lu], 0x%p [%lu]) = %s",
                  board, header, channel, flags, triggerDelay, records, preTrigger, postTrigger, error,
                  At(error), cflags, inRecordsPerBuffer, recordsPerBuffer, At(recordsPerBuffer),
                  bytesPerBuffer, At(bytesPerBuffer), ErrorToText(rc));
        // clang-format on
    }
    return rc;
}

std::uint32_t CDriverApi::GetNextAutoDMABuffer(void* board, void* bufferA, void* bufferB,
                                               std::int32_t* whichOne, std::uint32_t* recordsTransferred,
                                               std::int32_t* error, std::uint32_t triggersOccurred,
                                               std::uint32_t channelMode, std::int32_t* inRecordsInBuffer,
                                               std::uint32_t* bytesPerBuffer) const
{
    // The trace calls it KorvelGetNextAutoDmaBuffer, so a case-sensitive search of a log for the
    // entry's own spelling finds nothing.
    KV_CALL(KorvelGetNextAutoDMABuffer, board, bufferA, bufferB, whichOne, recordsTransferred, error,
            triggersOccurred, channelMode, inRecordsInBuffer, bytesPerBuffer);
    if (Tracing()) {
        // clang-format off
        LogPrintf("KorvelGetNextAutoDmaBuffer (0x%p, 0x%p, 0x%p, 0x%p [%ld], 0x%p [%lu], 0x%p [%d], %lu, %lu, 0x%p [%ld], 0x%p [%u]) = %s",
                  board, bufferA, bufferB, whichOne, At(whichOne), recordsTransferred, At(recordsTransferred),
                  error, At(error), triggersOccurred, channelMode, inRecordsInBuffer, At(inRecordsInBuffer),
                  bytesPerBuffer, At(bytesPerBuffer), ErrorToText(rc));
        // clang-format on
    }
    return rc;
}

std::uint32_t CDriverApi::CloseAUTODma(void* board) const
{
    KV_CALL(KorvelCloseAUTODma, board);
    if (Tracing())
        LogPrintf("KorvelCloseAutoDMA (0x%p) = %s", board, ErrorToText(rc));
    return rc;
}

std::uint32_t CDriverApi::AbortAutoDMA(void* board, void* buffer, std::int32_t* error, std::uint32_t r1,
                                       std::uint32_t r2, std::uint32_t* w1, std::uint32_t* w2) const
{
    KV_CALL(KorvelAbortAutoDMA, board, buffer, error, r1, r2, w1, w2);
    if (Tracing())
        LogPrintf("KorvelAbortAutoDma (0x%p, 0x%p, 0x%p [%d], %lu, %lu, 0x%p [%u], 0x%p [%u]) = %s", board,
                  buffer, error, At(error), r1, r2, w1, At(w1), w2, At(w2), ErrorToText(rc));
    return rc;
}

std::uint32_t CDriverApi::Events(void* board, std::uint32_t enable) const
{
    KV_CALL(KorvelEvents, board, enable);
    if (Tracing())
        LogPrintf("KorvelEvents (0x%p, %lu) = %s", board, enable, ErrorToText(rc));
    return rc;
}

std::uint32_t CDriverApi::WaitForBufferReady(void* board, std::uint32_t timeout_ms) const
{
    KV_CALL(KorvelWaitForBufferReady, board, timeout_ms);
    if (Tracing())
        LogPrintf("KorvelWaitForBufferReady (0x%p, %lu) = %s", board, timeout_ms, ErrorToText(rc));
    return rc;
}

std::uint32_t CDriverApi::ReadRegister(void* board, std::uint32_t reg, std::uint32_t* value) const
{
    // Each register access carries RegisterAccessCode() as an extra argument, so callers need not
    // supply it; it does not appear in the trace.
    KV_CALL(KorvelReadRegister, board, reg, value, RegisterAccessCode());
    if (Tracing())
        LogPrintf("KorvelReadRegister (0x%p, %u, 0x%p [0x%08X]) = %s", board, reg, value, At(value),
                  ErrorToText(rc));
    return rc;
}

std::uint32_t CDriverApi::WriteRegister(void* board, std::uint32_t reg, std::uint32_t value) const
{
    // Writes the whole 32-bit register. To change single bits a caller has to read it first, as
    // the serial writers below do.
    KV_CALL(KorvelWriteRegister, board, reg, value, RegisterAccessCode());
    if (Tracing())
        LogPrintf("KorvelWriteRegister (0x%p, %u, 0x%08X) = %s", board, reg, value, ErrorToText(rc));
    return rc;
}

std::uint32_t CDriverApi::BeforeAsyncRead(void* board, std::uint32_t channels, std::int32_t offset,
                                          std::uint32_t samplesPerRecord, std::uint32_t recordsPerBuffer,
                                          std::uint32_t recordsPerAcquisition, std::uint32_t flags) const
{
    // The three asynchronous wrappers use a fixed 533 for a null entry instead of Absent(), so
    // they answer 533 even when no library is loaded.
    const auto entry = m_entries.KorvelBeforeAsyncRead;
    const std::uint32_t rc = entry ? entry(board, channels, offset, samplesPerRecord, recordsPerBuffer,
                                           recordsPerAcquisition, flags)
                                   : kApiUnsupportedFunction;
    if (Tracing())
        LogPrintf("KorvelBeforeAsyncRead (0x%p, %lu, %ld, %lu, %lu, %lu, %lu) = %s", board, channels, offset,
                  samplesPerRecord, recordsPerBuffer, recordsPerAcquisition, flags, ErrorToText(rc));
    return rc;
}

std::uint32_t CDriverApi::AbortAsyncRead(void* board) const
{
    const auto entry = m_entries.KorvelAbortAsyncRead;
    const std::uint32_t rc = entry ? entry(board) : kApiUnsupportedFunction;
    if (Tracing())
        LogPrintf("KorvelAbortAysncRead (0x%p) = %s", board, ErrorToText(rc));
    return rc;
}

std::uint32_t CDriverApi::AsyncRead(void* board, void* buffer, std::uint32_t bytes, void* overlapped) const
{
    // Tested before the entry, so null arguments give kApiNullParam whatever the state of the
    // library. The line is logged without asking Tracing().
    if (!buffer || !overlapped) {
        LogPrintf("KorvelAsyncRead (0x%p, 0x%p, %lu, 0x%p) has NULL parameters", board, buffer, bytes,
                  overlapped);
        return kApiNullParam;
    }
    const auto entry = m_entries.KorvelAsyncRead;
    const std::uint32_t rc = entry ? entry(board, buffer, bytes, overlapped) : kApiUnsupportedFunction;
    if (Tracing())
        LogPrintf("KorvelAsyncRead (0x%p, 0x%p, %lu, 0x%p) = %s", board, buffer, bytes, overlapped,
                  ErrorToText(rc));
    return rc;
}

std::uint32_t CDriverApi::SetParameter(void* board, std::uint8_t channel, std::uint32_t parameter,
                                       std::int32_t value) const
{
    KV_CALL(KorvelSetParameter, board, channel, parameter, value);
    if (Tracing())
        LogPrintf("KorvelSetParameter (0x%p, 0x%u, %lu, %ld) = %s", board, std::uint32_t{channel}, parameter,
                  value, ErrorToText(rc));
    return rc;
}

std::uint32_t CDriverApi::SetParameterUL(void* board, std::uint8_t channel, std::uint32_t parameter,
                                         std::uint32_t value) const
{
    // For values above 2147483647, which the signed SetParameter cannot carry.
    KV_CALL(KorvelSetParameterUL, board, channel, parameter, value);
    if (Tracing())
        LogPrintf("KorvelSetParameterUL (0x%p, 0x%u, %lu, %lu) = %s", board, std::uint32_t{channel},
                  parameter, value, ErrorToText(rc));
    return rc;
}

std::uint32_t CDriverApi::GetParameter(void* board, std::uint8_t channel, std::uint32_t parameter,
                                       std::int32_t* value) const
{
    KV_CALL(KorvelGetParameter, board, channel, parameter, value);
    if (Tracing())
        LogPrintf("KorvelGetParameter (0x%p, 0x%u, %lu, 0x%p [%ld]) = %s", board, std::uint32_t{channel},
                  parameter, value, At(value), ErrorToText(rc));
    return rc;
}

std::uint32_t CDriverApi::GetWhoTriggeredBySystemID(std::uint32_t systemId, std::uint32_t boardId,
                                                    std::uint32_t record) const
{
    const auto entry = m_entries.KorvelGetWhoTriggeredBySystemID;
    if (!entry)
        return 0;
    const std::uint32_t who = entry(systemId, boardId, record);
    if (Tracing())
        LogPrintf("KorvelGetWhoTriggeredBySystemID (%u, %u, %u) = %u", systemId, boardId, record, who);
    return who;
}

std::uint32_t CDriverApi::CoprocessorRegisterRead(void* board, std::uint32_t offset,
                                                  std::uint32_t* value) const
{
    const auto entry = m_entries.KorvelCoprocessorRegisterRead;
    // Reported on each call even without tracing, and left before the trace; unloaded gives the
    // same 533 as a missing export.
    if (!entry) {
        LogPrintf("[1186] KorvelCoprocessorRegisterRead not found in KVXApi.dll");
        return kApiUnsupportedFunction;
    }
    const std::uint32_t rc = entry(board, offset, value);
    if (Tracing())
        LogPrintf("KorvelCoprocessorRegisterRead (0x%p, %lu, 0x%p [0x%08X]) = %s", board, offset, value,
                  At(value), ErrorToText(rc));
    return rc;
}

std::uint32_t CDriverApi::CoprocessorRegisterWrite(void* board, std::uint32_t offset,
                                                   std::uint32_t value) const
{
    const auto entry = m_entries.KorvelCoprocessorRegisterWrite;
    if (!entry) {
        LogPrintf("[1187] KorvelCoprocessorRegisterWrite not found in KVXApi.dll");
        return kApiUnsupportedFunction;
    }
    const std::uint32_t rc = entry(board, offset, value);
    if (Tracing())
        LogPrintf("KorvelCoprocessorRegisterWrite (0x%p, %lu, 0x%08X) = %s", board, offset, value,
                  ErrorToText(rc));
    return rc;
}

std::uint32_t CDriverApi::ConfigureAuxIO(void* board, std::uint32_t mode, std::uint32_t parameter) const
{
    const auto entry = m_entries.KorvelConfigureAuxIO;
    if (!entry) {
        LogPrintf("[1511] KorvelConfigureAuxIO not found in KVXApi.dll");
        return kApiUnsupportedFunction;
    }
    const std::uint32_t rc = entry(board, mode, parameter);
    if (Tracing())
        LogPrintf("KorvelConfigureAuxIO (0x%p, %lu, %lu) = %s", board, mode, parameter, ErrorToText(rc));
    return rc;
}

#undef KV_LOADED_CALL
#undef KV_CALL

std::uint32_t CDriverApi::ExtractTimeDomainNPTFooters(const void* buffer, std::uint64_t bytes,
                                                      std::uint64_t* footers, std::uint32_t footerCount) const
{
    // The thin wrappers from here to SetCalibrationValues write no trace and do not test for a
    // loaded library: a null entry of either cause gives 533. This one works on a plain buffer and
    // takes no board.
    const auto entry = m_entries.KorvelExtractTimeDomainNPTFooters;
    return entry ? entry(buffer, bytes, footers, footerCount) : kApiUnsupportedFunction;
}

std::uint32_t CDriverApi::GetBoardRevision(void* board, std::uint8_t* major, std::uint8_t* minor) const
{
    const auto entry = m_entries.KorvelGetBoardRevision;
    return entry ? entry(board, major, minor) : kApiUnsupportedFunction;
}

std::uint32_t CDriverApi::OCTIgnoreBadClock(void* board, std::uint32_t enable, double goodClockDuration,
                                            double badClockDuration, double* triggerCycleTime,
                                            double* triggerPulseWidth) const
{
    // Both result addresses are required, and they are tested before the entry, so null addresses
    // are reported first even by an unsupported library.
    if (!triggerCycleTime || !triggerPulseWidth)
        return kApiNullParam;
    const auto entry = m_entries.KorvelOCTIgnoreBadClock;
    return entry ? entry(board, enable, goodClockDuration, badClockDuration, triggerCycleTime,
                         triggerPulseWidth)
                 : kApiUnsupportedFunction;
}

std::uint32_t CDriverApi::GetSerialNumber(void* board, char* buffer, std::int32_t size) const
{
    // A buffer of 3 bytes is refused with the same code as a null one.
    if (!buffer || size < 4)
        return kApiNullParam;
    const auto entry = m_entries.KorvelGetSerialNumber;
    return entry ? entry(board, buffer, size) : kApiUnsupportedFunction;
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
    // One count serves both arrays, so ids and values must have the same length.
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
    // The 64-bit entry is preferred. The older one counts in 32 bits, so its result is taken in a
    // local variable and widened for the caller.
    if (m_entries.KorvelGetChannelInfoEx) {
        rc = m_entries.KorvelGetChannelInfoEx(board, samplesPerChannel, bitsPerSample);
    } else if (m_entries.KorvelGetChannelInfo) {
        // Starts at 0 so that a failing call that writes nothing gives the caller 0 instead of an
        // undefined number.
        std::uint32_t samples = 0;
        rc = m_entries.KorvelGetChannelInfo(board, &samples, bitsPerSample);
        if (samplesPerChannel)
            *samplesPerChannel = samples;
    } else {
        rc = kApiUnsupportedFunction;
    }
    // The trace carries the name KorvelGetChannelInfo for both entries and does not tell which one
    // answered.
    if (Tracing())
        LogPrintf("KorvelGetChannelInfo (0x%p, 0x%p [%lld], 0x%p [%d]) = %s", board, samplesPerChannel,
                  static_cast<std::int64_t>(At(samplesPerChannel)), bitsPerSample, At(bitsPerSample),
                  ErrorToText(rc));
    return rc;
}

std::uint32_t CDriverApi::GetPowerMonitorChannels(void* board, std::uint32_t capacity,
                                                  kvx::c_power_monitor_channel* channels,
                                                  std::uint32_t* count, std::uint32_t* word) const
{
    // Capacity 0 with null channels asks for the count alone, as HasPowerMonitor does.
    const auto entry = m_entries.KorvelGetPowerMonitorChannels;
    return entry ? entry(board, capacity, channels, count, word) : kApiUnsupportedFunction;
}

std::string CDriverApi::ErrorToText(std::uint32_t code) const
{
    // Three sources in turn: the library's text, the built-in name, then the bare number, for
    // example "Error 9999" if neither knows 9999. The library's literal answer "Unknown" counts as
    // no answer. The method needs no loaded library, so a 572 can be described as well.
    if (const auto entry = m_entries.KorvelErrorToText) {
        // The library's narrow text is UTF-8 here.
        if (const char* text = entry(code); text && std::strcmp(text, "Unknown") != 0)
            return text;
    }
    if (const char* name = DriverCodeName(code))
        return name;
    return platform::Format("Error %u", code);
}

VersionTriple CDriverApi::GetApiVersion()
{
    // Acquire pairs with the release store below: a thread that sees the flag set also sees the
    // finished m_apiVersion. After the first success, later calls stay away from the library.
    if (m_apiVersionFilled.load(std::memory_order_acquire))
        return m_apiVersion;
    std::uint8_t major = 0, minor = 0, patch = 0;
    // Preferred, since it can supply a full version text beside the numbers. A null text becomes
    // an empty one, because a string cannot be built from a null pointer.
    if (const auto entry = m_entries.KorvelGetKVXApiVersion) {
        const char* full = nullptr;
        const std::uint32_t rc = entry(nullptr, &major, &minor, &patch, &full);
        if (rc != kApiSuccess)
            ThrowVersionError("GetKVXApiVersion(nullptr, &major, &minor, &patch, &full_version)", rc);
        m_apiVersion = VersionTriple(major, minor, patch, full ? full : "");
    } else {
        if (!IsLoaded())
            ThrowVersionError("GetSDKVersion(&major, &minor, &patch)", kApiInvalidHandle);
        // Called without a null test: BindByName refuses a library without its first row, and a
        // table given to Bind must supply this entry or KorvelGetKVXApiVersion.
        const std::uint32_t rc = m_entries.KorvelGetSDKVersion(&major, &minor, &patch);
        if (Tracing())
            LogPrintf("KorvelGetSDKVersion (0x%p [%d], 0x%p [%d], 0x%p [%d]) = %s", &major, major, &minor,
                      minor, &patch, patch, ErrorToText(rc));
        if (rc != kApiSuccess)
            ThrowVersionError("GetSDKVersion(&major, &minor, &patch)", rc);
        m_apiVersion = VersionTriple(major, minor, patch);
    }
    // Set last and only on success, so a failed query throws and is tried again by the next call.
    m_apiVersionFilled.store(true, std::memory_order_release);
    return m_apiVersion;
}

VersionTriple CDriverApi::GetDriverVersionTriple(void* board) const
{
    std::uint8_t major = 0, minor = 0, patch = 0;
    // The extended entry is given the board; the fallback takes no board, so its version does not
    // depend on the argument.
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
    // The text is moved out of the local object, as a returned member would otherwise be copied.
    if (!version.text.empty())
        return std::move(version.text);
    // Reached when the text came back empty; the three-number constructor is used for the text it
    // builds.
    return VersionTriple(version.major, version.minor, version.patch).text;
}

namespace {

// WaitRegisterReady polls for this bit; the other 31 are ignored.
constexpr std::uint32_t kReadyBit = 0x80000000u;
constexpr std::uint32_t kPollInterval_ms = 10;
// Used by both bit-by-bit writers below, each with its own line positions, so their frames must
// not overlap in time.
constexpr std::uint32_t kSerialRegister = 37;

} // namespace

std::uint32_t CDriverApi::WaitRegisterReady(void* board, std::uint32_t reg, std::uint32_t timeout_ms) const
{
    std::uint32_t value = 0;
    // The first read comes before the clock starts: a register already ready returns at once even
    // with a timeout of 0, and a read failure ends the wait with its own code.
    std::uint32_t rc = ReadRegister(board, reg, &value);
    if (rc != kApiSuccess)
        return rc;
    // Elapsed ticks, so that the wait also holds across the 32-bit wrap of the tick.
    const std::uint32_t start = platform::GetTickCount();
    while (!(value & kReadyBit)) {
        // Unsigned subtraction gives 0x10 - 0xFFFFFFF0 = 32 ms across the wrap. The limit is
        // tested once per poll, so the wait can overrun it by about one interval.
        if (platform::GetTickCount() - start > timeout_ms)
            return kApiWaitTimeout;
        platform::Sleep(kPollInterval_ms);
        rc = ReadRegister(board, reg, &value);
        if (rc != kApiSuccess)
            return rc;
    }
    return kApiSuccess;
}

std::uint32_t CDriverApi::SpiWrite(void* board, std::uint32_t reg, std::uint32_t device, std::uint32_t data,
                                   std::uint32_t timeout_ms) const
{
    // Register 36 takes the device above 8 data bits, other registers above 16: device 2 with data
    // 0x1AB gives 0x2AB there, device 0x12 with data 0x3456 gives 0x123456 elsewhere. Surplus data
    // bits are cut off so that they cannot run into the device field.
    const std::uint32_t word = reg == 36 ? (device << 8) | (data & 0xFF) : (device << 16) | (data & 0xFFFF);
    const std::uint32_t rc = WriteRegister(board, reg, word);
    if (rc != kApiSuccess)
        return rc;
    // The register that took the word also reports completion through its ready bit, so the call
    // returns only after that bit, a timeout or a failed read.
    return WaitRegisterReady(board, reg, timeout_ms);
}

std::uint32_t CDriverApi::SpiWriteAD9467(void* board, std::uint32_t chip, std::uint32_t address,
                                         std::uint32_t data, std::uint32_t /*timeout_ms*/) const
{
    // Four lines per chip in the 32-bit register: chips 0 to 3.
    if (address > 0x1FFF || chip > 3)
        return kApiInvalidAddress;
    // Each chip owns a byte of the register and uses its low four bits: chip 2 has clock at bit
    // 16, select at 17, third at 18 and data at 19.
    const std::uint32_t clock = 1u << (8 * chip);
    const std::uint32_t select = 1u << (8 * chip + 1);
    const std::uint32_t third = 1u << (8 * chip + 2);
    const std::uint32_t dataBit = 1u << (8 * chip + 3);
    // 24 bits go out: address 0x14 with data 0x05 makes 0x001405. The 13 address bits end at bit
    // 20, so the top three bits are zero.
    const std::uint32_t frame = ((address & 0x1FFF) << 8) | (data & 0xFF);

    std::uint32_t value = 0;
    // Read, change, write; any failure ends the frame with its code.
    auto update = [&](auto change) {
        // Read anew for each change, so that the other chips' bits are written back as they are at
        // that moment. A full frame takes 3 + 24 x 3 + 1 = 76 such read and write pairs.
        std::uint32_t rc = ReadRegister(board, kSerialRegister, &value);
        if (rc != kApiSuccess)
            return rc;
        value = change(value);
        return WriteRegister(board, kSerialRegister, value);
    };
    std::uint32_t rc;
    // Clock and third line go low before select does, so the chip is selected with the clock at
    // rest.
    if ((rc = update([&](std::uint32_t v) { return v & ~clock; })) != kApiSuccess)
        return rc;
    if ((rc = update([&](std::uint32_t v) { return v & ~third; })) != kApiSuccess)
        return rc;
    if ((rc = update([&](std::uint32_t v) { return v & ~select; })) != kApiSuccess)
        return rc;
    platform::Sleep(1);
    // Highest bit first. The data line changes while the clock is low and holds through a pause
    // before the rising edge; swapping the two steps would move the data while the clock is high.
    // The three 1 ms pauses per bit add up to 72 ms over the frame.
    for (int bit = 23; bit >= 0; --bit) {
        const bool one = (frame >> bit) & 1u;
        if ((rc = update([&](std::uint32_t v) { return one ? v | dataBit : v & ~dataBit; })) != kApiSuccess)
            return rc;
        platform::Sleep(1);
        if ((rc = update([&](std::uint32_t v) { return v | clock; })) != kApiSuccess)
            return rc;
        platform::Sleep(1);
        if ((rc = update([&](std::uint32_t v) { return v & ~clock; })) != kApiSuccess)
            return rc;
        platform::Sleep(1);
    }
    // Raising select ends the frame; the pause after it keeps the next frame's falling select at a
    // distance.
    if ((rc = update([&](std::uint32_t v) { return v | select; })) != kApiSuccess)
        return rc;
    platform::Sleep(1);
    return kApiSuccess;
}

std::uint32_t CDriverApi::SpiWriteADC12D1800(void* board, std::uint32_t address, std::uint32_t data) const
{
    if (address > 15)
        return kApiInvalidAddress;
    // Line positions differ from those in SpiWriteAD9467: data sits at bit 1 and select at bit 2,
    // with no per-chip shift.
    constexpr std::uint32_t kClock = 1u << 0, kData = 1u << 1, kSelect = 1u << 2;
    // Address 3 with data 0x1234 gives 0x23 << 17 = 0x460000, then 0x461234. The fixed 0x20 ends
    // up at bit 22; bits 23 and 16 stay zero.
    const std::uint32_t frame = (((address & 0xF) | 0x20) << 17) | (data & 0xFFFF);
    std::uint32_t value = 0;
    // The register is read once and the whole frame works on the local copy, unlike in
    // SpiWriteAD9467. Every write puts back the other bits as read here, so nothing else may
    // change the register during the frame.
    std::uint32_t rc = ReadRegister(board, kSerialRegister, &value);
    if (rc != kApiSuccess)
        return rc;
    auto write = [&](std::uint32_t next) {
        value = next;
        return WriteRegister(board, kSerialRegister, value);
    };
    if ((rc = write(value & ~kClock)) != kApiSuccess)
        return rc;
    if ((rc = write(value & ~kSelect)) != kApiSuccess)
        return rc;
    platform::Sleep(1);
    for (int bit = 23; bit >= 0; --bit) {
        const bool one = (frame >> bit) & 1u;
        if ((rc = write(one ? value | kData : value & ~kData)) != kApiSuccess)
            return rc;
        platform::Sleep(1);
        if ((rc = write(value | kClock)) != kApiSuccess)
            return rc;
        platform::Sleep(1);
        if ((rc = write(value & ~kClock)) != kApiSuccess)
            return rc;
        platform::Sleep(1);
    }
    return write(value | kSelect);
}

bool CDriverApi::HasPowerMonitor(void* board) const
{
    const auto entry = m_entries.KorvelGetPowerMonitorChannels;
    if (!entry)
        return false;
    std::uint32_t count = 0;
    // Capacity 0 and a null array ask for the count alone; a failed query and a count of 0 both
    // mean no monitor.
    if (entry(board, 0, nullptr, &count, nullptr) != kApiSuccess || count == 0)
        return false;
    // Without a loaded library the type cannot be asked, and the count alone decides.
    if (!IsLoaded())
        return true;
    // A positive count is not enough: types such as 28 are refused despite it, while 27, 29 and an
    // unknown 0 pass.
    const std::uint32_t type = GetBoardKind(board);
    // The board types without a power monitor.
    const bool without = (type >= 1 && type <= 26) || type == 28 || type == 30 || type == 42;
    return !without;
}

bool CDriverApi::ApplyApiTrace(bool on) const
{
    // Nothing to switch counts as success, as does a system without boards; false means that
    // setting the parameter failed.
    if (!IsLoaded() || !m_entries.KorvelSetParameter)
        return true;
    // The setting goes through the first board of the first system, since SetParameter needs a
    // handle.
    void* board = GetBoardBySystemID(1, 1);
    if (!board)
        return true;
    return SetParameter(board, 0, kParamApiTrace, on ? 1 : 0) == kApiSuccess;
}

std::uint32_t CDriverApi::ClearApiLog() const
{
    // An unloaded library counts as success, while a missing board is a failure here, unlike in
    // ApplyApiTrace.
    if (!IsLoaded() || !m_entries.KorvelSetParameter)
        return kApiSuccess;
    void* board = GetBoardBySystemID(1, 1);
    if (!board)
        return kApiFailed;
    std::uint32_t offered = 0;
    // The driver clears its own log if it offers the capability; otherwise the file is deleted
    // directly.
    if (QueryCapability(board, kCapClearApiLog, 0, &offered) == kApiSuccess && offered != 0)
        return SetParameter(board, 0, kParamClearApiLog, 1);
    std::error_code error;
    // remove returns false without an error when no file exists, so clearing an absent log also
    // gives kApiFailed.
    return std::filesystem::remove(driver_stubs::ApiLogPath(), error) ? kApiSuccess : kApiFailed;
}

bool CDriverApi::GetApiLogPath(std::filesystem::path& path) const
{
    // path is filled in either way; the result tells only whether a file is there now.
    path = driver_stubs::ApiLogPath();
    std::error_code error;
    return std::filesystem::exists(path, error);
}

bool SetApiTraceRegistry(bool on)
{
    return SetApiTraceRegistry(on, platform::RegistryStore::DefaultPath());
}

bool SetApiTraceRegistry(bool on, const std::filesystem::path& registryFile)
{
    const platform::RegistryStore store(registryFile);
    // The key is created first so that the value has a place to go; a nonzero code from either
    // step is logged and ends the call.
    if (const int rc = store.CreateKey(CDriverApi::kTraceKey); rc != 0) {
        LogPrintf("[1574] RegCreateKeyEx failed -- %d", rc);
        return false;
    }
    // The registry's two views are one store here: one write serves both.
    if (const int rc = store.SetDword(CDriverApi::kTraceKey, CDriverApi::kTraceValue, on ? 1u : 0u);
        rc != 0) {
        LogPrintf("[1575] RegSetValueEx failed -- %u", static_cast<std::uint32_t>(rc));
        return false;
    }
    return true;
}
