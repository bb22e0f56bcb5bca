#pragma once

#include "board/VersionTriple.h"
#include "kvx/Calibration.h"
#include "kvx/PowerMonitor.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace platform {
class DynamicLibrary;
}

// The program's binding of the driver library. One instance, theDriverApi; it has no lock: the
// wrappers keep no state of their own and are called from every thread that talks to a board.
//
// Every driver entry is a plain function pointer in the entry table. The loader fills the table
// from the library; a test double fills it with its own functions and binds it the same way.
class CDriverApi
{
public:
    static constexpr std::uint32_t kApiSuccess = 512;
    static constexpr std::uint32_t kApiFailed = 513;
    static constexpr std::uint32_t kApiNullParam = 531;
    static constexpr std::uint32_t kApiUnsupportedFunction = 533;
    static constexpr std::uint32_t kApiInvalidHandle = 572; // the library is not loaded
    // Passed with every register read and write.
    static constexpr std::uint32_t kRegisterAccessCode = 0x32A5C0DE;
    // Found by the loader's search.
    static constexpr const char* kLibraryName = "libKVXApi.so";

    // Driver entry types: return codes are 32-bit, 512 = success; board handles are opaque.
    using GetBoardBySystemIDFn = void* (*)(std::uint32_t systemId, std::uint32_t boardId);
    using GetBoardKindFn = std::uint32_t (*)(void* board);
    using GetSDKVersionFn = std::uint32_t (*)(std::uint8_t* major, std::uint8_t* minor, std::uint8_t* patch);
    using GetDriverVersionFn = std::uint32_t (*)(std::uint8_t* major, std::uint8_t* minor,
                                                 std::uint8_t* patch);
    using ErrorToTextFn = const char* (*)(std::uint32_t code);
    using GetCalibrationInfosFn = std::uint32_t (*)(void* board, kvx::c_calibration_info* infos,
                                                    std::uint32_t capacity, std::uint32_t* count);
    using SetCalibrationValuesFn = std::uint32_t (*)(void* board, std::uint32_t store,
                                                     const kvx::c_calibration_info* infos,
                                                     const std::uint64_t* values, std::uint32_t count);
    using GetCalibrationValuesFn = std::uint32_t (*)(void* board, std::uint32_t store,
                                                     const kvx::c_calibration_info* infos,
                                                     std::uint64_t* values, std::uint32_t count);
    using GetBoardConfigInfosFn = std::uint32_t (*)(void* board, std::uint32_t* ids, std::uint32_t capacity,
                                                    std::uint32_t* count);
    using SetBoardConfigValuesFn = std::uint32_t (*)(void* board, const std::uint32_t* ids,
                                                     const std::uint64_t* values, std::uint32_t count);
    using GetBoardConfigValuesFn = std::uint32_t (*)(void* board, const std::uint32_t* ids,
                                                     std::uint64_t* values, std::uint32_t count);
    // The text belongs to the library.
    using GetChannelInfoFn = std::uint32_t (*)(void* board, std::uint32_t* samplesPerChannel,
                                               std::uint8_t* bitsPerSample);
    using GetChannelInfoExFn = std::uint32_t (*)(void* board, std::uint64_t* samplesPerChannel,
                                                 std::uint8_t* bitsPerSample);
    // Capacity 0 and no array: the count; a capacity and an array: the channels. The word
    // receives the channels' interrupt mask.
    using GetPowerMonitorChannelsFn = std::uint32_t (*)(void* board, std::uint32_t capacity,
                                                        kvx::c_power_monitor_channel* channels,
                                                        std::uint32_t* count, std::uint32_t* word);
    using GetVersionExFn = std::uint32_t (*)(void* board, std::uint8_t* major, std::uint8_t* minor,
                                             std::uint8_t* patch, const char** fullVersion);
    using NumOfSystemsFn = std::uint32_t (*)();
    using BoardsInSystemBySystemIDFn = std::uint32_t (*)(std::uint32_t systemId);
    using SetLEDFn = std::uint32_t (*)(void* board, std::int32_t state);
    using GetCPLDVersionFn = std::uint32_t (*)(void* board, std::uint8_t* major, std::uint8_t* minor);
    using QueryCapabilityFn = std::uint32_t (*)(void* board, std::uint32_t capability, std::uint32_t reserved,
                                                std::uint32_t* value);
    using SerialEepromReadFn = std::uint32_t (*)(void* board, std::int32_t eepromType, void* buffer,
                                                 std::uint32_t size);
    using SerialEepromWriteFn = std::uint32_t (*)(void* board, std::int32_t eepromType, const void* buffer,
                                                  std::uint32_t size);
    using ReadRegisterFn = std::uint32_t (*)(void* board, std::uint32_t reg, std::uint32_t* value,
                                             std::uint32_t accessCode);
    using WriteRegisterFn = std::uint32_t (*)(void* board, std::uint32_t reg, std::uint32_t value,
                                              std::uint32_t accessCode);
    using GetSerialNumberFn = std::uint32_t (*)(void* board, char* buffer, std::int32_t size);
    // An entry that is bound but not called through this binding yet; it gets its own type
    // with its wrapper.
    using AnyFn = void (*)();

    // The entry addresses, named after their entries, in the binding's field order; null until
    // bound. A null entry is one the library lacks.
    struct EntryTable
    {
        GetBoardBySystemIDFn KorvelGetBoardBySystemID = nullptr;
        GetBoardKindFn KorvelGetBoardKind = nullptr;
        GetSDKVersionFn KorvelGetSDKVersion = nullptr;
        GetDriverVersionFn KorvelGetDriverVersion = nullptr;
        ErrorToTextFn KorvelErrorToText = nullptr;
        GetCalibrationInfosFn KorvelGetCalibrationInfos = nullptr;
        SetCalibrationValuesFn KorvelSetCalibrationValues = nullptr;
        GetCalibrationValuesFn KorvelGetCalibrationValues = nullptr;
        GetBoardConfigInfosFn KorvelGetBoardConfigInfos = nullptr;
        SetBoardConfigValuesFn KorvelSetBoardConfigValues = nullptr;
        GetBoardConfigValuesFn KorvelGetBoardConfigValues = nullptr;
        GetVersionExFn KorvelGetDriverVersionEx = nullptr;
        GetVersionExFn KorvelGetKVXApiVersion = nullptr;
        GetChannelInfoFn KorvelGetChannelInfo = nullptr;
        GetChannelInfoExFn KorvelGetChannelInfoEx = nullptr;
        NumOfSystemsFn KorvelNumOfSystems = nullptr;
        BoardsInSystemBySystemIDFn KorvelBoardsInSystemBySystemID = nullptr;
        SetLEDFn KorvelSetLED = nullptr;
        GetCPLDVersionFn KorvelGetCPLDVersion = nullptr;
        QueryCapabilityFn KorvelQueryCapability = nullptr;
        SerialEepromReadFn PlxSerialEepromRead = nullptr;
        SerialEepromWriteFn PlxSerialEepromWrite = nullptr;
        ReadRegisterFn KorvelReadRegister = nullptr;
        WriteRegisterFn KorvelWriteRegister = nullptr;
        GetSerialNumberFn KorvelGetSerialNumber = nullptr;
        AnyFn KorvelQueryCapabilityLL = nullptr;
        AnyFn KorvelSetRecordCount = nullptr;
        AnyFn KorvelSetRecordSize = nullptr;
        AnyFn KorvelSetCaptureClock = nullptr;
        AnyFn KorvelInputControl = nullptr;
        AnyFn KorvelInputControlEx = nullptr;
        AnyFn KorvelSetTriggerOperation = nullptr;
        AnyFn KorvelSetTriggerTimeOut = nullptr;
        AnyFn KorvelSetTriggerDelay = nullptr;
        AnyFn KorvelStartCapture = nullptr;
        AnyFn KorvelTriggered = nullptr;
        AnyFn KorvelForceTrigger = nullptr;
        AnyFn KorvelBusy = nullptr;
        AnyFn KorvelAbortCapture = nullptr;
        AnyFn KorvelGetTriggerAddress = nullptr;
        AnyFn KorvelPixfold = nullptr;
        AnyFn KorvelRead = nullptr;
        AnyFn KorvelReadEx = nullptr;
        AnyFn KorvelGetSystemHandle = nullptr;
        AnyFn KorvelStartAutoDMA = nullptr;
        AnyFn KorvelGetNextAutoDMABuffer = nullptr;
        AnyFn KorvelCloseAUTODma = nullptr;
        AnyFn KorvelAbortAutoDMA = nullptr;
        AnyFn KorvelEvents = nullptr;
        AnyFn KorvelWaitForBufferReady = nullptr;
        AnyFn KorvelSetBWLimit = nullptr;
        AnyFn KorvelSetExternalTrigger = nullptr;
        AnyFn KorvelBeforeAsyncRead = nullptr;
        AnyFn KorvelAsyncRead = nullptr;
        AnyFn KorvelAbortAsyncRead = nullptr;
        AnyFn KorvelSetParameter = nullptr;
        AnyFn KorvelSetParameterUL = nullptr;
        AnyFn KorvelSetParameterLL = nullptr;
        AnyFn PlxDmaStatus = nullptr;
        AnyFn PlxDmaControl = nullptr;
        AnyFn KorvelGetWhoTriggeredBySystemID = nullptr;
        AnyFn KorvelCoprocessorDownloadA = nullptr;
        AnyFn KorvelCoprocessorDownloadW = nullptr;
        AnyFn KorvelCoprocessorRegisterRead = nullptr;
        AnyFn KorvelCoprocessorRegisterWrite = nullptr;
        AnyFn KorvelGetParameter = nullptr;
        AnyFn KorvelGetParameterUL = nullptr;
        AnyFn KorvelGetParameterLL = nullptr;
        AnyFn KorvelConfigureAuxIO = nullptr;
        AnyFn KorvelWaitAsyncBufferComplete = nullptr;
        AnyFn KorvelPostAsyncBuffer = nullptr;
        AnyFn KorvelExtractTimeDomainNPTFooters = nullptr;
        GetPowerMonitorChannelsFn KorvelGetPowerMonitorChannels = nullptr;
        AnyFn KorvelGetBoardRevision = nullptr;
        AnyFn KorvelOCTIgnoreBadClock = nullptr;
    };

    // How the loader asks for one entry by name: its address, or null with the system's text
    // of the failure in error.
    using EntryResolver = std::function<void*(const char* name, std::string& error)>;

    // One row of the load table, in load order.
    struct EntryInfo
    {
        const char* name;
        bool required;
        // Logged when an optional entry is missing; null: nothing is logged.
        const char* missingMessage;
        void (*store)(EntryTable& table, void* address);
        void* (*fetch)(const EntryTable& table);
    };
    static const EntryInfo* LoadTable(std::size_t& count);

    CDriverApi() = default;
    ~CDriverApi();
    CDriverApi(const CDriverApi&) = delete;
    CDriverApi& operator=(const CDriverApi&) = delete;

    // Loads the library (the loader's search for its name, or the path given) and binds the
    // entry table; true when every required entry is bound. A missing library or required
    // entry is logged and leaves the binding unloaded. A failed version query unloads the
    // library and throws std::runtime_error to the caller.
    bool Load();
    bool Load(const std::filesystem::path& library);
    // The loader's steps after the library is open: asks for every entry in load order
    // through resolve. A test double stands in for a library here by name.
    bool BindByName(void* module, const EntryResolver& resolve);
    // Puts a module and a whole entry table in place at once: a test double's way in. A null
    // module counts as not loaded.
    void Bind(void* module, const EntryTable& entries) noexcept;
    // Releases the library and forgets the module and every entry; the trace switch keeps
    // its value. Harmless when nothing is loaded.
    void Unload() noexcept;
    bool IsLoaded() const noexcept { return m_module != nullptr; }
    const EntryTable& Entries() const noexcept { return m_entries; }

    // Nonzero: every traced wrapper writes one log line per call.
    void SetTrace(std::int32_t on) noexcept { m_trace.store(on, std::memory_order_relaxed); }
    std::int32_t GetTrace() const noexcept { return m_trace.load(std::memory_order_relaxed); }

    // Wrappers: the entry's arguments in its order, its result unchanged. Without a library,
    // GetBoardBySystemID gives null, GetBoardKind 0 and GetDriverVersion 572; the database
    // wrappers give 533 whenever their entry is missing, the library included.
    void* GetBoardBySystemID(std::uint32_t systemId, std::uint32_t boardId) const;
    std::uint32_t GetBoardKind(void* board) const;
    std::uint32_t GetDriverVersion(std::uint8_t* major, std::uint8_t* minor, std::uint8_t* patch) const;
    std::uint32_t GetBoardConfigInfos(void* board, std::uint32_t* ids, std::uint32_t capacity,
                                      std::uint32_t* count) const;
    std::uint32_t GetBoardConfigValues(void* board, const std::uint32_t* ids, std::uint64_t* values,
                                       std::uint32_t count) const;
    std::uint32_t SetBoardConfigValues(void* board, const std::uint32_t* ids, const std::uint64_t* values,
                                       std::uint32_t count) const;
    std::uint32_t GetCalibrationInfos(void* board, kvx::c_calibration_info* infos, std::uint32_t capacity,
                                      std::uint32_t* count) const;
    std::uint32_t GetCalibrationValues(void* board, std::uint32_t store, const kvx::c_calibration_info* infos,
                                       std::uint64_t* values, std::uint32_t count) const;
    // The extended entry when the library has it, else the 32-bit one widened; 572 without a
    // library.
    std::uint32_t GetChannelInfo(void* board, std::uint64_t* samplesPerChannel,
                                 std::uint8_t* bitsPerSample) const;
    std::uint32_t GetPowerMonitorChannels(void* board, std::uint32_t capacity,
                                          kvx::c_power_monitor_channel* channels, std::uint32_t* count,
                                          std::uint32_t* word) const;
    std::uint32_t SetCalibrationValues(void* board, std::uint32_t store, const kvx::c_calibration_info* infos,
                                       const std::uint64_t* values, std::uint32_t count) const;
    // Without a library: 0 systems, 0 boards, 572 for the others.
    std::uint32_t NumOfSystems() const;
    std::uint32_t BoardsInSystemBySystemID(std::uint32_t systemId) const;
    std::uint32_t SetLED(void* board, std::int32_t state) const;
    std::uint32_t GetCPLDVersion(void* board, std::uint8_t* major, std::uint8_t* minor) const;
    std::uint32_t QueryCapability(void* board, std::uint32_t capability, std::uint32_t reserved,
                                  std::uint32_t* value) const;
    // 572 without a library, 533 when it lacks the entry.
    std::uint32_t PlxSerialEepromRead(void* board, std::int32_t eepromType, void* buffer,
                                      std::uint32_t size) const;
    // The caller makes sure the library is loaded.
    std::uint32_t ReadRegister(void* board, std::uint32_t reg, std::uint32_t* value) const;
    std::uint32_t WriteRegister(void* board, std::uint32_t reg, std::uint32_t value) const;
    // 531 for a null buffer or a size below 4; 533 when the library lacks the entry.
    std::uint32_t GetSerialNumber(void* board, char* buffer, std::int32_t size) const;

    // The library's text of a return code unless it says "Unknown"; else the built-in name, or
    // "Error %u" for a code without one.
    std::string ErrorToText(std::uint32_t code) const;
    // Asks the library once per process; throws std::runtime_error naming the failed query.
    VersionTriple GetApiVersion();
    // Not cached; throws std::runtime_error naming the failed query.
    VersionTriple GetDriverVersionTriple(void* board) const;
    std::string GetDriverVersionText(void* board) const;

    // The library version is kept across loads; a test that swaps libraries forgets it here.
    void ForgetApiVersion() noexcept { m_apiVersionFilled.store(false, std::memory_order_release); }

private:
    bool Tracing() const noexcept { return m_trace.load(std::memory_order_relaxed) != 0; }

    void* m_module = nullptr;
    std::unique_ptr<platform::DynamicLibrary> m_library;
    std::atomic<std::int32_t> m_trace{0};
    EntryTable m_entries;
    std::atomic<bool> m_apiVersionFilled{false};
    VersionTriple m_apiVersion;
};

// Constant-initialised: no constructor work before main.
extern CDriverApi theDriverApi;
