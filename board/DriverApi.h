#pragma once

#include "board/VersionTriple.h"
#include "kvx/Calibration.h"
#include "kvx/PowerMonitor.h"

#include <atomic>
#include <cstdint>
#include <string>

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
    static constexpr std::uint32_t kApiUnsupportedFunction = 533;
    static constexpr std::uint32_t kApiInvalidHandle = 572; // the library is not loaded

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
        GetPowerMonitorChannelsFn KorvelGetPowerMonitorChannels = nullptr;
    };

    // Life cycle. Bind puts a module and its entry table in place: the loader's last step, and
    // the way a test double stands in for the library. A null module counts as not loaded.
    void Bind(void* module, const EntryTable& entries) noexcept;
    // Forgets the module and every entry; the trace switch keeps its value.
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
    std::atomic<std::int32_t> m_trace{0};
    EntryTable m_entries;
    std::atomic<bool> m_apiVersionFilled{false};
    VersionTriple m_apiVersion;
};

// Constant-initialised: no constructor work before main.
extern CDriverApi theDriverApi;
