#pragma once

#include "board/VersionTriple.h"
#include "kvx/Calibration.h"
#include "kvx/DriverEntries.h"
#include "kvx/PowerMonitor.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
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
    static constexpr std::uint32_t kApiInvalidAddress = 537;
    static constexpr std::uint32_t kApiInvalidHandle = 572; // the library is not loaded
    static constexpr std::uint32_t kApiWaitTimeout = 579;
    // Passed with every register read and write unless the settings name another code
    // (SetRegisterAccessCode).
    static constexpr std::uint32_t kRegisterAccessCode = 0x32A5C0DE;
    // The driver parameters of its own call trace, and the capability that offers clearing it.
    static constexpr std::uint32_t kParamApiTrace = 0x10000090;
    static constexpr std::uint32_t kParamClearApiLog = 0x10000102;
    static constexpr std::uint32_t kCapClearApiLog = 0x10000084;
    // The driver's trace switch in the user's registry.
    static constexpr const char* kTraceKey = "SOFTWARE\\KorvelTech\\KVXApi";
    static constexpr const char* kTraceValue = "EnableApiTrace";
    // The setting under kTraceKey that overrides kRegisterAccessCode.
    static constexpr const char* kRegisterAccessCodeValue = "RegisterAccessCode";
    // Found by the loader's search.
    static constexpr const char* kLibraryName = "libKVXApi.so";

    // The entry addresses, named after their entries, in load order; null until bound. A null
    // entry is one the library lacks.
    struct EntryTable
    {
#define KVX_TABLE_FIELD(name, required, result, params, args, stub) kvx::driver::name##_fn name = nullptr;
        KVX_BINDING_ENTRIES(KVX_TABLE_FIELD)
#undef KVX_TABLE_FIELD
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
    bool IsLoaded() const noexcept
    {
        return m_module != nullptr;
    }
    // The file version of the bound library, else of the one Load would find ("?" when it
    // gives none); empty when there is none. Looked up without keeping the library loaded.
    std::optional<std::string> FindLibraryVersion() const;
    const EntryTable& Entries() const noexcept
    {
        return m_entries;
    }

    // Nonzero: every traced wrapper writes one log line per call.
    void SetTrace(std::int32_t on) noexcept
    {
        m_trace.store(on, std::memory_order_relaxed);
    }
    std::int32_t GetTrace() const noexcept
    {
        return m_trace.load(std::memory_order_relaxed);
    }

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
    void* GetSystemHandle(std::uint32_t systemId) const;
    std::uint32_t SetLED(void* board, std::int32_t state) const;
    std::uint32_t GetCPLDVersion(void* board, std::uint8_t* major, std::uint8_t* minor) const;
    std::uint32_t QueryCapability(void* board, std::uint32_t capability, std::uint32_t reserved,
                                  std::uint32_t* value) const;
    // 572 without a library, 533 when it lacks the entry.
    std::uint32_t PlxSerialEepromRead(void* board, std::int32_t eepromType, void* buffer,
                                      std::uint32_t size) const;
    std::uint32_t PlxSerialEepromWrite(void* board, std::int32_t eepromType, const void* buffer,
                                       std::uint32_t size) const;
    std::uint32_t SetRecordCount(void* board, std::uint32_t count) const;
    std::uint32_t SetRecordSize(void* board, std::uint32_t preTrigger, std::uint32_t postTrigger) const;
    std::uint32_t SetCaptureClock(void* board, std::uint32_t source, std::uint32_t rate, std::uint32_t edge,
                                  std::uint32_t decimation) const;
    std::uint32_t InputControl(void* board, std::uint8_t channel, std::uint32_t coupling, std::uint32_t range,
                               std::uint32_t impedance) const;
    // 533 with "[1574]" logged when the library lacks the entry.
    std::uint32_t InputControlEx(void* board, std::uint8_t channel, std::uint32_t coupling,
                                 std::uint32_t range, std::uint32_t impedance) const;
    std::uint32_t SetTriggerOperation(void* board, std::uint32_t operation, std::uint32_t engine1,
                                      std::uint32_t source1, std::uint32_t slope1, std::uint32_t level1,
                                      std::uint32_t engine2, std::uint32_t source2, std::uint32_t slope2,
                                      std::uint32_t level2) const;
    std::uint32_t SetTriggerTimeOut(void* board, std::uint32_t ticks) const;
    std::uint32_t SetTriggerDelay(void* board, std::uint32_t delay) const;
    std::uint32_t SetBWLimit(void* board, std::uint32_t channel, std::uint32_t enable) const;
    std::uint32_t SetExternalTrigger(void* board, std::uint32_t coupling, std::uint32_t range) const;
    std::uint32_t PlxDmaStatus(void* board, std::int32_t channel) const;
    std::uint32_t PlxDmaControl(void* board, std::int32_t channel, std::int32_t command) const;
    // A wide file path.
    std::uint32_t CoprocessorDownload(void* board, const char16_t* path, std::uint32_t options) const;

    // The wrappers below make no load test of their own in their callers' eyes: their callers
    // hold a loaded library. Unloaded they still answer without calling: 572 (0 or null for
    // the entries that return a number or handle); 533 for an entry the library lacks.
    std::uint32_t StartCapture(void* board) const;
    std::int32_t Triggered(void* board) const;
    std::uint32_t ForceTrigger(void* board) const;
    std::int32_t Busy(void* board) const;
    std::uint32_t AbortCapture(void* board) const;
    std::uint32_t GetTriggerAddress(void* board, std::uint32_t record, std::uint32_t* address,
                                    std::uint32_t* timestampHigh, std::uint32_t* timestampLow) const;
    std::uint32_t Pixfold(void* board, void* buffer, std::uint32_t channel, void* output,
                          std::int32_t bytesPerSample, std::uint32_t points, std::int32_t samplesPerPoint,
                          std::int32_t mode, std::int32_t offset, std::int32_t length,
                          std::uint32_t* written) const;
    std::uint32_t Read(void* board, std::int32_t channel, void* buffer, std::int32_t elementSize,
                       std::int32_t record, std::int32_t transferOffset, std::int32_t transferLength) const;
    // 533 with "[412]" logged when the library lacks the entry.
    std::uint32_t ReadEx(void* board, std::int32_t channel, void* buffer, std::int32_t elementSize,
                         std::int32_t record, std::int64_t transferOffset, std::int32_t transferLength) const;
    std::uint32_t StartAutoDMA(void* board, void* header, std::uint32_t channel, std::uint32_t flags,
                               std::int32_t triggerDelay, std::uint32_t records, std::uint32_t preTrigger,
                               std::uint32_t postTrigger, std::uint32_t* error, std::uint32_t cflags,
                               std::uint32_t inRecordsPerBuffer, std::uint32_t* recordsPerBuffer,
                               std::uint32_t* bytesPerBuffer) const;
    std::uint32_t GetNextAutoDMABuffer(void* board, void* bufferA, void* bufferB, std::int32_t* whichOne,
                                       std::uint32_t* recordsTransferred, std::int32_t* error,
                                       std::uint32_t triggersOccurred, std::uint32_t channelMode,
                                       std::int32_t* inRecordsInBuffer, std::uint32_t* bytesPerBuffer) const;
    std::uint32_t CloseAUTODma(void* board) const;
    std::uint32_t AbortAutoDMA(void* board, void* buffer, std::int32_t* error, std::uint32_t r1,
                               std::uint32_t r2, std::uint32_t* w1, std::uint32_t* w2) const;
    std::uint32_t Events(void* board, std::uint32_t enable) const;
    std::uint32_t WaitForBufferReady(void* board, std::uint32_t timeout_ms) const;
    std::uint32_t ReadRegister(void* board, std::uint32_t reg, std::uint32_t* value) const;
    std::uint32_t WriteRegister(void* board, std::uint32_t reg, std::uint32_t value) const;
    std::uint32_t BeforeAsyncRead(void* board, std::uint32_t channels, std::int32_t offset,
                                  std::uint32_t samplesPerRecord, std::uint32_t recordsPerBuffer,
                                  std::uint32_t recordsPerAcquisition, std::uint32_t flags) const;
    std::uint32_t AbortAsyncRead(void* board) const;
    // 531, logged, for a null buffer or overlapped record.
    std::uint32_t AsyncRead(void* board, void* buffer, std::uint32_t bytes, void* overlapped) const;
    std::uint32_t SetParameter(void* board, std::uint8_t channel, std::uint32_t parameter,
                               std::int32_t value) const;
    std::uint32_t SetParameterUL(void* board, std::uint8_t channel, std::uint32_t parameter,
                                 std::uint32_t value) const;
    std::uint32_t GetParameter(void* board, std::uint8_t channel, std::uint32_t parameter,
                               std::int32_t* value) const;
    std::uint32_t GetWhoTriggeredBySystemID(std::uint32_t systemId, std::uint32_t boardId,
                                            std::uint32_t record) const;
    // These three log their "not found" message when the library lacks the entry.
    std::uint32_t CoprocessorRegisterRead(void* board, std::uint32_t offset, std::uint32_t* value) const;
    std::uint32_t CoprocessorRegisterWrite(void* board, std::uint32_t offset, std::uint32_t value) const;
    std::uint32_t ConfigureAuxIO(void* board, std::uint32_t mode, std::uint32_t parameter) const;
    // Untraced.
    std::uint32_t ExtractTimeDomainNPTFooters(const void* buffer, std::uint64_t bytes, std::uint64_t* footers,
                                              std::uint32_t footerCount) const;
    std::uint32_t GetBoardRevision(void* board, std::uint8_t* major, std::uint8_t* minor) const;
    // 531 when either result address is null.
    std::uint32_t OCTIgnoreBadClock(void* board, std::uint32_t enable, double goodClockDuration,
                                    double badClockDuration, double* triggerCycleTime,
                                    double* triggerPulseWidth) const;
    // 531 for a null buffer or a size below 4; 533 when the library lacks the entry.
    std::uint32_t GetSerialNumber(void* board, char* buffer, std::int32_t size) const;

    // The register-access code every register read and write passes.
    void SetRegisterAccessCode(std::uint32_t code) noexcept
    {
        m_registerAccessCode.store(code, std::memory_order_relaxed);
    }
    std::uint32_t RegisterAccessCode() const noexcept
    {
        return m_registerAccessCode.load(std::memory_order_relaxed);
    }

    // Polls the register every 10 ms until its bit 31 is set: 512, or 579 once timeout_ms have
    // passed, or the first failed read's code.
    std::uint32_t WaitRegisterReady(void* board, std::uint32_t reg, std::uint32_t timeout_ms) const;
    // Writes one serial word to the register and waits for it to be taken.
    std::uint32_t SpiWrite(void* board, std::uint32_t reg, std::uint32_t device, std::uint32_t data,
                           std::uint32_t timeout_ms) const;
    // Bit-banged 24-bit frames through register 37. 537 before any register access for an
    // address or converter chip out of range.
    std::uint32_t SpiWriteAD9467(void* board, std::uint32_t chip, std::uint32_t address, std::uint32_t data,
                                 std::uint32_t timeout_ms) const;
    std::uint32_t SpiWriteADC12D1800(void* board, std::uint32_t address, std::uint32_t data) const;
    // Whether the board reports power-monitor channels and its type has them.
    bool HasPowerMonitor(void* board) const;

    // The driver's own call trace. ApplyApiTrace switches it on the first board; false only
    // when the driver refused.
    bool ApplyApiTrace(bool on) const;
    // The driver's log file, KVXApi.log in the temporary folder (driver_stubs::ApiLogPath): cleared through
    // the driver when it offers that, else deleted (512; 513 when there is none or no board).
    std::uint32_t ClearApiLog() const;
    // The log's path; whether the file exists.
    bool GetApiLogPath(std::filesystem::path& path) const;

    // The library's text of a return code unless it says "Unknown"; else the built-in name, or
    // "Error %u" for a code without one.
    std::string ErrorToText(std::uint32_t code) const;
    // Asks the library once per process; throws std::runtime_error naming the failed query.
    VersionTriple GetApiVersion();
    // Not cached; throws std::runtime_error naming the failed query.
    VersionTriple GetDriverVersionTriple(void* board) const;
    std::string GetDriverVersionText(void* board) const;

    // The library version is kept across loads; a test that swaps libraries forgets it here.
    void ForgetApiVersion() noexcept
    {
        m_apiVersionFilled.store(false, std::memory_order_release);
    }

private:
    // An entry the binding lacks: 572 while nothing is loaded, else 533.
    std::uint32_t Absent() const noexcept;
    bool Tracing() const noexcept
    {
        return m_trace.load(std::memory_order_relaxed) != 0;
    }

    void* m_module = nullptr;
    std::unique_ptr<platform::DynamicLibrary> m_library;
    std::atomic<std::int32_t> m_trace{0};
    std::atomic<std::uint32_t> m_registerAccessCode{kRegisterAccessCode};
    EntryTable m_entries;
    std::atomic<bool> m_apiVersionFilled{false};
    VersionTriple m_apiVersion;
};

// Constant-initialised: no constructor work before main.
extern CDriverApi theDriverApi;

// Writes the driver's trace switch EnableApiTrace (1 or 0) into the user's registry; false,
// logged, when the store could not be written. Both registry views are one store here.
bool SetApiTraceRegistry(bool on);
// The same into another store file: a test's.
bool SetApiTraceRegistry(bool on, const std::filesystem::path& registryFile);
