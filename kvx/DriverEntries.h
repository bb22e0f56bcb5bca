#pragma once

#include "kvx/Calibration.h"
#include "kvx/PowerMonitor.h"

#include <cstdint>

// The driver library's C entries that the program binds at run time, with their types. Return
// codes are 32-bit, 512 = success; board and system handles are opaque pointers; a channel
// identifier is 8-bit. Where no caller fixes an entry's arguments (the bound but uncalled
// entries QueryCapabilityLL, SetParameterLL, CoprocessorDownloadA, GetParameterLL,
// WaitAsyncBufferComplete, PostAsyncBuffer, GetBoardRevision, and the footer extraction) the
// types are this program's own.
//
// KVX_BINDING_ENTRIES(X) lists the binding's 75 entries in load order as
// X(name, required, result, parameters); it drives the binding's entry table and the stand-in
// driver's exports.
namespace kvx::driver {

using u8 = std::uint8_t;
using u32 = std::uint32_t;
using i32 = std::int32_t;
using u64 = std::uint64_t;
using i64 = std::int64_t;
using handle = void*;

} // namespace kvx::driver

// clang-format off
#define KVX_BINDING_ENTRIES(X)                                                                              \
    X(KorvelGetSDKVersion, true, u32, (u8* major, u8* minor, u8* patch))                                    \
    X(KorvelGetKVXApiVersion, false, u32, (handle board, u8* major, u8* minor, u8* patch, const char** full)) \
    X(KorvelNumOfSystems, true, u32, ())                                                                    \
    X(KorvelBoardsInSystemBySystemID, true, u32, (u32 systemId))                                            \
    X(KorvelGetBoardBySystemID, true, handle, (u32 systemId, u32 boardId))                                  \
    X(KorvelGetBoardKind, true, u32, (handle board))                                                        \
    X(KorvelGetChannelInfo, true, u32, (handle board, u32* samplesPerChannel, u8* bitsPerSample))           \
    X(KorvelGetChannelInfoEx, false, u32, (handle board, u64* samplesPerChannel, u8* bitsPerSample))        \
    X(KorvelSetLED, true, u32, (handle board, i32 state))                                                   \
    X(KorvelGetDriverVersion, true, u32, (u8* major, u8* minor, u8* patch))                                 \
    X(KorvelGetCPLDVersion, true, u32, (handle board, u8* major, u8* minor))                                \
    X(KorvelQueryCapability, true, u32, (handle board, u32 capability, u32 reserved, u32* value))           \
    X(KorvelQueryCapabilityLL, false, u32, (handle board, u32 capability, u32 reserved, i64* value))        \
    X(PlxSerialEepromRead, false, u32, (handle board, i32 eepromType, void* buffer, u32 size))              \
    X(PlxSerialEepromWrite, false, u32, (handle board, i32 eepromType, const void* buffer, u32 size))       \
    X(KorvelSetRecordCount, true, u32, (handle board, u32 count))                                           \
    X(KorvelSetRecordSize, true, u32, (handle board, u32 preTrigger, u32 postTrigger))                      \
    X(KorvelSetCaptureClock, true, u32, (handle board, u32 source, u32 rate, u32 edge, u32 decimation))     \
    X(KorvelInputControl, true, u32, (handle board, u8 channel, u32 coupling, u32 range, u32 impedance))    \
    X(KorvelInputControlEx, false, u32, (handle board, u8 channel, u32 coupling, u32 range, u32 impedance)) \
    X(KorvelSetTriggerOperation, true, u32, (handle board, u32 operation, u32 engine1, u32 source1,         \
                                             u32 slope1, u32 level1, u32 engine2, u32 source2, u32 slope2,  \
                                             u32 level2))                                                   \
    X(KorvelSetTriggerTimeOut, true, u32, (handle board, u32 ticks))                                        \
    X(KorvelSetTriggerDelay, true, u32, (handle board, u32 delay))                                          \
    X(KorvelStartCapture, true, u32, (handle board))                                                        \
    X(KorvelTriggered, true, i32, (handle board))                                                           \
    X(KorvelForceTrigger, true, u32, (handle board))                                                        \
    X(KorvelBusy, true, i32, (handle board))                                                                \
    X(KorvelAbortCapture, true, u32, (handle board))                                                        \
    X(KorvelGetTriggerAddress, true, u32, (handle board, u32 record, u32* address, u32* timestampHigh,      \
                                           u32* timestampLow))                                              \
    X(KorvelPixfold, true, u32, (handle board, void* buffer, u32 channel, void* output, i32 bytesPerSample, \
                                 u32 points, i32 samplesPerPoint, i32 mode, i32 offset, i32 length,         \
                                 u32* written))                                                             \
    X(KorvelRead, true, u32, (handle board, i32 channel, void* buffer, i32 elementSize, i32 record,         \
                              i32 transferOffset, i32 transferLength))                                      \
    X(KorvelReadEx, false, u32, (handle board, i32 channel, void* buffer, i32 elementSize, i32 record,      \
                                 i64 transferOffset, i32 transferLength))                                   \
    X(KorvelGetSystemHandle, true, handle, (u32 systemId))                                                  \
    X(KorvelStartAutoDMA, true, u32, (handle board, void* header, u32 channel, u32 flags, i32 triggerDelay, \
                                      u32 records, u32 preTrigger, u32 postTrigger, u32* error, u32 cflags, \
                                      u32 inRecordsPerBuffer, u32* recordsPerBuffer, u32* bytesPerBuffer))  \
    X(KorvelGetNextAutoDMABuffer, true, u32, (handle board, void* bufferA, void* bufferB, i32* whichOne,    \
                                              u32* recordsTransferred, i32* error, u32 triggersOccurred,    \
                                              u32 channelMode, i32* inRecordsInBuffer, u32* bytesPerBuffer)) \
    X(KorvelCloseAUTODma, true, u32, (handle board))                                                        \
    X(KorvelAbortAutoDMA, true, u32, (handle board, void* buffer, i32* error, u32 r1, u32 r2, u32* w1,     \
                                      u32* w2))                                                             \
    X(KorvelEvents, true, u32, (handle board, u32 enable))                                                  \
    X(KorvelWaitForBufferReady, true, u32, (handle board, u32 timeout_ms))                                  \
    X(KorvelReadRegister, true, u32, (handle board, u32 reg, u32* value, u32 accessCode))                   \
    X(KorvelWriteRegister, true, u32, (handle board, u32 reg, u32 value, u32 accessCode))                   \
    X(KorvelSetBWLimit, true, u32, (handle board, u32 channel, u32 enable))                                 \
    X(KorvelSetExternalTrigger, true, u32, (handle board, u32 coupling, u32 range))                         \
    X(KorvelBeforeAsyncRead, false, u32, (handle board, u32 channels, i32 offset, u32 samplesPerRecord,     \
                                          u32 recordsPerBuffer, u32 recordsPerAcquisition, u32 flags))      \
    X(KorvelAbortAsyncRead, false, u32, (handle board))                                                     \
    X(KorvelAsyncRead, false, u32, (handle board, void* buffer, u32 bytes, void* overlapped))               \
    X(PlxDmaStatus, true, u32, (handle board, i32 channel))                                                 \
    X(PlxDmaControl, true, u32, (handle board, i32 channel, i32 command))                                   \
    X(KorvelSetParameter, true, u32, (handle board, u8 channel, u32 parameter, i32 value))                  \
    X(KorvelSetParameterUL, true, u32, (handle board, u8 channel, u32 parameter, u32 value))                \
    X(KorvelSetParameterLL, false, u32, (handle board, u8 channel, u32 parameter, i64 value))               \
    X(KorvelGetWhoTriggeredBySystemID, true, u32, (u32 systemId, u32 boardId, u32 record))                  \
    X(KorvelCoprocessorDownloadA, false, u32, (handle board, const char* path, u32 options))                \
    X(KorvelCoprocessorDownloadW, false, u32, (handle board, const char16_t* path, u32 options))            \
    X(KorvelCoprocessorRegisterRead, false, u32, (handle board, u32 offset, u32* value))                    \
    X(KorvelCoprocessorRegisterWrite, false, u32, (handle board, u32 offset, u32 value))                    \
    X(KorvelErrorToText, false, const char*, (u32 code))                                                    \
    X(KorvelGetParameter, true, u32, (handle board, u8 channel, u32 parameter, i32* value))                 \
    X(KorvelGetParameterUL, true, u32, (handle board, u8 channel, u32 parameter, u32* value))               \
    X(KorvelGetParameterLL, false, u32, (handle board, u8 channel, u32 parameter, i64* value))              \
    X(KorvelConfigureAuxIO, false, u32, (handle board, u32 mode, u32 parameter))                            \
    X(KorvelWaitAsyncBufferComplete, true, u32, (handle board, void* buffer, u32 timeout_ms))               \
    X(KorvelPostAsyncBuffer, true, u32, (handle board, void* buffer, u32 bytes))                            \
    X(KorvelExtractTimeDomainNPTFooters, false, u32, (const void* buffer, u64 bytes, u64* footers,          \
                                                      u32 footerCount))                                     \
    X(KorvelGetPowerMonitorChannels, false, u32, (handle board, u32 capacity,                               \
                                                  kvx::c_power_monitor_channel* channels, u32* count,       \
                                                  u32* word))                                               \
    X(KorvelGetBoardRevision, false, u32, (handle board, u8* major, u8* minor))                             \
    X(KorvelGetBoardConfigInfos, false, u32, (handle board, u32* ids, u32 capacity, u32* count))            \
    X(KorvelSetBoardConfigValues, false, u32, (handle board, const u32* ids, const u64* values, u32 count)) \
    X(KorvelGetBoardConfigValues, false, u32, (handle board, const u32* ids, u64* values, u32 count))       \
    X(KorvelGetCalibrationInfos, false, u32, (handle board, kvx::c_calibration_info* infos, u32 capacity,   \
                                              u32* count))                                                  \
    X(KorvelSetCalibrationValues, false, u32, (handle board, u32 store, const kvx::c_calibration_info* infos, \
                                               const u64* values, u32 count))                               \
    X(KorvelGetCalibrationValues, false, u32, (handle board, u32 store, const kvx::c_calibration_info* infos, \
                                               u64* values, u32 count))                                     \
    X(KorvelOCTIgnoreBadClock, false, u32, (handle board, u32 enable, double goodClockDuration,             \
                                            double badClockDuration, double* triggerCycleTime,              \
                                            double* triggerPulseWidth))                                     \
    X(KorvelGetSerialNumber, false, u32, (handle board, char* buffer, i32 size))                            \
    X(KorvelGetDriverVersionEx, false, u32, (handle board, u8* major, u8* minor, u8* patch, const char** full))
// clang-format on

namespace kvx::driver {

// One function type per entry: kvx::driver::KorvelBusy_fn is `i32 (*)(handle board)`.
#define KVX_ENTRY_TYPE(name, required, result, params) using name##_fn = result(*) params;
KVX_BINDING_ENTRIES(KVX_ENTRY_TYPE)
#undef KVX_ENTRY_TYPE

#define KVX_ENTRY_COUNT(name, required, result, params) +1
inline constexpr int kBindingEntryCount = 0 KVX_BINDING_ENTRIES(KVX_ENTRY_COUNT);
#undef KVX_ENTRY_COUNT
static_assert(kBindingEntryCount == 75);

} // namespace kvx::driver
