/*
 * Keeps the driver's entry points as macro tables and builds its declarations from them, so that a
 * name and its signature are written once. A user of a table passes in a macro, which the table
 * calls once per row; here the passes make function pointer types, a row count, numbered lookup
 * rows and function declarations. Control runs in one direction: the pointer types must exist
 * before the declarations at the end, which take their signatures from them. The lookup table
 * holds names without types, in an order that carries meaning, so its rows are counted at compile
 * time.
 */
#pragma once

#include "kvx/Calibration.h"
#include "kvx/PowerMonitor.h"

#include <cstdint>
#include <type_traits>

// The driver library's C entries that the program binds at run time, with their types. Return
// codes are 32-bit, 512 = success; board and system handles are opaque pointers; a channel
// identifier is 8-bit. Where no caller fixes an entry's arguments (the bound but uncalled
// entries QueryCapabilityLL, SetParameterLL, CoprocessorDownloadA, GetParameterLL,
// WaitAsyncBufferComplete, PostAsyncBuffer, GetBoardRevision, and the footer extraction) the
// types are this program's own.
//
// KVX_BINDING_ENTRIES(X) lists the binding's 75 entries in load order as
// X(name, required, result, parameters, argument names, stub),
// stub telling whether the stub layer exports it ("export") or only looks it up ("lookup"); it drives the
// binding's entry table and the stand-in driver's exports.
namespace kvx::driver {

using u8 = std::uint8_t;
using u32 = std::uint32_t;
using i32 = std::int32_t;
using u64 = std::uint64_t;
using i64 = std::int64_t;
using handle = void*;

} // namespace kvx::driver

// clang-format off
#define KVX_BINDING_ENTRIES(X) \
    X(KorvelGetSDKVersion, true, u32, (u8* major, u8* minor, u8* patch), (major, minor, patch), export) \
    X(KorvelGetKVXApiVersion, false, u32, (handle board, u8* major, u8* minor, u8* patch, const char** full), (board, major, minor, patch, full), export) \
    X(KorvelNumOfSystems, true, u32, (), (), export) \
    X(KorvelBoardsInSystemBySystemID, true, u32, (u32 systemId), (systemId), export) \
    X(KorvelGetBoardBySystemID, true, handle, (u32 systemId, u32 boardId), (systemId, boardId), export) \
    X(KorvelGetBoardKind, true, u32, (handle board), (board), export) \
    X(KorvelGetChannelInfo, true, u32, (handle board, u32* samplesPerChannel, u8* bitsPerSample), (board, samplesPerChannel, bitsPerSample), export) \
    X(KorvelGetChannelInfoEx, false, u32, (handle board, u64* samplesPerChannel, u8* bitsPerSample), (board, samplesPerChannel, bitsPerSample), export) \
    X(KorvelSetLED, true, u32, (handle board, i32 state), (board, state), export) \
    X(KorvelGetDriverVersion, true, u32, (u8* major, u8* minor, u8* patch), (major, minor, patch), export) \
    X(KorvelGetCPLDVersion, true, u32, (handle board, u8* major, u8* minor), (board, major, minor), export) \
    X(KorvelQueryCapability, true, u32, (handle board, u32 capability, u32 reserved, u32* value), (board, capability, reserved, value), export) \
    X(KorvelQueryCapabilityLL, false, u32, (handle board, u32 capability, u32 reserved, i64* value), (board, capability, reserved, value), export) \
    X(PlxSerialEepromRead, false, u32, (handle board, i32 eepromType, void* buffer, u32 size), (board, eepromType, buffer, size), export) \
    X(PlxSerialEepromWrite, false, u32, (handle board, i32 eepromType, const void* buffer, u32 size), (board, eepromType, buffer, size), export) \
    X(KorvelSetRecordCount, true, u32, (handle board, u32 count), (board, count), export) \
    X(KorvelSetRecordSize, true, u32, (handle board, u32 preTrigger, u32 postTrigger), (board, preTrigger, postTrigger), export) \
    X(KorvelSetCaptureClock, true, u32, (handle board, u32 source, u32 rate, u32 edge, u32 decimation), (board, source, rate, edge, decimation), export) \
    X(KorvelInputControl, true, u32, (handle board, u8 channel, u32 coupling, u32 range, u32 impedance), (board, channel, coupling, range, impedance), export) \
    X(KorvelInputControlEx, false, u32, (handle board, u8 channel, u32 coupling, u32 range, u32 impedance), (board, channel, coupling, range, impedance), export) \
    X(KorvelSetTriggerOperation, true, u32, (handle board, u32 operation, u32 engine1, u32 source1, u32 slope1, u32 level1, u32 engine2, u32 source2, u32 slope2, u32 level2), (board, operation, engine1, source1, slope1, level1, engine2, source2, slope2, level2), export) \
    X(KorvelSetTriggerTimeOut, true, u32, (handle board, u32 ticks), (board, ticks), export) \
    X(KorvelSetTriggerDelay, true, u32, (handle board, u32 delay), (board, delay), export) \
    X(KorvelStartCapture, true, u32, (handle board), (board), export) \
    X(KorvelTriggered, true, i32, (handle board), (board), export) \
    X(KorvelForceTrigger, true, u32, (handle board), (board), export) \
    X(KorvelBusy, true, i32, (handle board), (board), export) \
    X(KorvelAbortCapture, true, u32, (handle board), (board), export) \
    X(KorvelGetTriggerAddress, true, u32, (handle board, u32 record, u32* address, u32* timestampHigh, u32* timestampLow), (board, record, address, timestampHigh, timestampLow), export) \
    X(KorvelPixfold, true, u32, (handle board, void* buffer, u32 channel, void* output, i32 bytesPerSample, u32 points, i32 samplesPerPoint, i32 mode, i32 offset, i32 length, u32* written), (board, buffer, channel, output, bytesPerSample, points, samplesPerPoint, mode, offset, length, written), export) \
    X(KorvelRead, true, u32, (handle board, i32 channel, void* buffer, i32 elementSize, i32 record, i32 transferOffset, i32 transferLength), (board, channel, buffer, elementSize, record, transferOffset, transferLength), export) \
    X(KorvelReadEx, false, u32, (handle board, i32 channel, void* buffer, i32 elementSize, i32 record, i64 transferOffset, i32 transferLength), (board, channel, buffer, elementSize, record, transferOffset, transferLength), export) \
    X(KorvelGetSystemHandle, true, handle, (u32 systemId), (systemId), export) \
    X(KorvelStartAutoDMA, true, u32, (handle board, void* header, u32 channel, u32 flags, i32 triggerDelay, u32 records, u32 preTrigger, u32 postTrigger, u32* error, u32 cflags, u32 inRecordsPerBuffer, u32* recordsPerBuffer, u32* bytesPerBuffer), (board, header, channel, flags, triggerDelay, records, preTrigger, postTrigger, error, cflags, inRecordsPerBuffer, recordsPerBuffer, bytesPerBuffer), export) \
    X(KorvelGetNextAutoDMABuffer, true, u32, (handle board, void* bufferA, void* bufferB, i32* whichOne, u32* recordsTransferred, i32* error, u32 triggersOccurred, u32 channelMode, i32* inRecordsInBuffer, u32* bytesPerBuffer), (board, bufferA, bufferB, whichOne, recordsTransferred, error, triggersOccurred, channelMode, inRecordsInBuffer, bytesPerBuffer), export) \
    X(KorvelCloseAUTODma, true, u32, (handle board), (board), export) \
    X(KorvelAbortAutoDMA, true, u32, (handle board, void* buffer, i32* error, u32 r1, u32 r2, u32* w1, u32* w2), (board, buffer, error, r1, r2, w1, w2), export) \
    X(KorvelEvents, true, u32, (handle board, u32 enable), (board, enable), export) \
    X(KorvelWaitForBufferReady, true, u32, (handle board, u32 timeout_ms), (board, timeout_ms), lookup) \
    X(KorvelReadRegister, true, u32, (handle board, u32 reg, u32* value, u32 accessCode), (board, reg, value, accessCode), export) \
    X(KorvelWriteRegister, true, u32, (handle board, u32 reg, u32 value, u32 accessCode), (board, reg, value, accessCode), export) \
    X(KorvelSetBWLimit, true, u32, (handle board, u32 channel, u32 enable), (board, channel, enable), export) \
    X(KorvelSetExternalTrigger, true, u32, (handle board, u32 coupling, u32 range), (board, coupling, range), export) \
    X(KorvelBeforeAsyncRead, false, u32, (handle board, u32 channels, i32 offset, u32 samplesPerRecord, u32 recordsPerBuffer, u32 recordsPerAcquisition, u32 flags), (board, channels, offset, samplesPerRecord, recordsPerBuffer, recordsPerAcquisition, flags), export) \
    X(KorvelAbortAsyncRead, false, u32, (handle board), (board), export) \
    X(KorvelAsyncRead, false, u32, (handle board, void* buffer, u32 bytes, void* overlapped), (board, buffer, bytes, overlapped), export) \
    X(PlxDmaStatus, true, u32, (handle board, i32 channel), (board, channel), lookup) \
    X(PlxDmaControl, true, u32, (handle board, i32 channel, i32 command), (board, channel, command), lookup) \
    X(KorvelSetParameter, true, u32, (handle board, u8 channel, u32 parameter, i32 value), (board, channel, parameter, value), export) \
    X(KorvelSetParameterUL, true, u32, (handle board, u8 channel, u32 parameter, u32 value), (board, channel, parameter, value), export) \
    X(KorvelSetParameterLL, false, u32, (handle board, u8 channel, u32 parameter, i64 value), (board, channel, parameter, value), export) \
    X(KorvelGetWhoTriggeredBySystemID, true, u32, (u32 systemId, u32 boardId, u32 record), (systemId, boardId, record), export) \
    X(KorvelCoprocessorDownloadA, false, u32, (handle board, const char* path, u32 options), (board, path, options), export) \
    X(KorvelCoprocessorDownloadW, false, u32, (handle board, const char16_t* path, u32 options), (board, path, options), export) \
    X(KorvelCoprocessorRegisterRead, false, u32, (handle board, u32 offset, u32* value), (board, offset, value), export) \
    X(KorvelCoprocessorRegisterWrite, false, u32, (handle board, u32 offset, u32 value), (board, offset, value), export) \
    X(KorvelErrorToText, false, const char*, (u32 code), (code), export) \
    X(KorvelGetParameter, true, u32, (handle board, u8 channel, u32 parameter, i32* value), (board, channel, parameter, value), export) \
    X(KorvelGetParameterUL, true, u32, (handle board, u8 channel, u32 parameter, u32* value), (board, channel, parameter, value), export) \
    X(KorvelGetParameterLL, false, u32, (handle board, u8 channel, u32 parameter, i64* value), (board, channel, parameter, value), export) \
    X(KorvelConfigureAuxIO, false, u32, (handle board, u32 mode, u32 parameter), (board, mode, parameter), export) \
    X(KorvelWaitAsyncBufferComplete, true, u32, (handle board, void* buffer, u32 timeout_ms), (board, buffer, timeout_ms), export) \
    X(KorvelPostAsyncBuffer, true, u32, (handle board, void* buffer, u32 bytes), (board, buffer, bytes), export) \
    X(KorvelExtractTimeDomainNPTFooters, false, u32, (const void* buffer, u64 bytes, u64* footers, u32 footerCount), (buffer, bytes, footers, footerCount), export) \
    X(KorvelGetPowerMonitorChannels, false, u32, (handle board, u32 capacity, kvx::c_power_monitor_channel* channels, u32* count, u32* word), (board, capacity, channels, count, word), export) \
    X(KorvelGetBoardRevision, false, u32, (handle board, u8* major, u8* minor), (board, major, minor), export) \
    X(KorvelGetBoardConfigInfos, false, u32, (handle board, u32* ids, u32 capacity, u32* count), (board, ids, capacity, count), export) \
    X(KorvelSetBoardConfigValues, false, u32, (handle board, const u32* ids, const u64* values, u32 count), (board, ids, values, count), export) \
    X(KorvelGetBoardConfigValues, false, u32, (handle board, const u32* ids, u64* values, u32 count), (board, ids, values, count), export) \
    X(KorvelGetCalibrationInfos, false, u32, (handle board, kvx::c_calibration_info* infos, u32 capacity, u32* count), (board, infos, capacity, count), export) \
    X(KorvelSetCalibrationValues, false, u32, (handle board, u32 store, const kvx::c_calibration_info* infos, const u64* values, u32 count), (board, store, infos, values, count), export) \
    X(KorvelGetCalibrationValues, false, u32, (handle board, u32 store, const kvx::c_calibration_info* infos, u64* values, u32 count), (board, store, infos, values, count), export) \
    X(KorvelOCTIgnoreBadClock, false, u32, (handle board, u32 enable, double goodClockDuration, double badClockDuration, double* triggerCycleTime, double* triggerPulseWidth), (board, enable, goodClockDuration, badClockDuration, triggerCycleTime, triggerPulseWidth), export) \
    X(KorvelGetSerialNumber, false, u32, (handle board, char* buffer, i32 size), (board, buffer, size), export) \
    X(KorvelGetDriverVersionEx, false, u32, (handle board, u8* major, u8* minor, u8* patch, const char** full), (board, major, minor, patch, full), export)
// clang-format on

namespace kvx::driver {

// One function type per entry: kvx::driver::KorvelBusy_fn is `i32 (*)(handle board)`.
#define KVX_ENTRY_TYPE(name, required, result, params, args, stub) using name##_fn = result(*) params;
// Makes one alias per row; required, args and stub are accepted and dropped. The parameter list
// stands in its own parentheses, so its commas do not split the macro argument, and it can be
// pasted straight after the (*). KorvelErrorToText thus becomes const char* (*)(u32 code), and the
// empty list of KorvelNumOfSystems gives u32 (*)(). The table is plain text until this point, so
// u8, u32, handle and the rest are looked up here, which is why the expansion stands inside
// kvx::driver. The kvx:: record types in some rows must already be declared by the includes above.
KVX_BINDING_ENTRIES(KVX_ENTRY_TYPE)
#undef KVX_ENTRY_TYPE

#define KVX_ENTRY_COUNT(name, required, result, params, args, stub) +1
inline constexpr int kBindingEntryCount = 0 KVX_BINDING_ENTRIES(KVX_ENTRY_COUNT);
#undef KVX_ENTRY_COUNT
// The count is built by letting each row add +1 to a leading 0, so it follows the table without
// being kept by hand. This check makes a change in the number of rows a deliberate act: one row
// deleted gives 74 and the build stops. It also catches a row pasted twice, which the alias pass
// accepts, because C++ allows an alias to be declared again with the same type. It does not see a
// changed order or one entry exchanged for another, as the sum stays 75. Whoever adds an entry
// changes this number and the one in the table's description.
static_assert(kBindingEntryCount == 75);

} // namespace kvx::driver

// The entries only the exported stub layer binds, as X(name, result, parameters, argument
// names, stub). No calling code fixes their arguments: apart from KorvelGetSupportedDriverFeatures
// (board, a 64-byte bit field, its size) they take this program's own form, a board handle and
// three pointer-sized words passed on unchanged.
// clang-format off
#define KVX_STUB_ONLY_ENTRIES(X) \
    X(KorvelDownLoadFPGA, u32, (handle board, void* a, void* b, void* c), (board, a, b, c), exportlib) \
    X(KorvelCreateStreamFileA, u32, (handle board, void* a, void* b, void* c), (board, a, b, c), export) \
    X(KorvelBoardsFound, u32, (handle board, void* a, void* b, void* c), (board, a, b, c), export) \
    X(KorvelOpen, handle, (handle board, void* a, void* b, void* c), (board, a, b, c), export) \
    X(KorvelClose, u32, (handle board, void* a, void* b, void* c), (board, a, b, c), export) \
    X(KorvelGetTriggerTimestamp, u32, (handle board, void* a, void* b, void* c), (board, a, b, c), export) \
    X(KorvelSetTriggerOperationForScanning, u32, (handle board, void* a, void* b, void* c), (board, a, b, c), export) \
    X(KorvelForceTriggerEnable, u32, (handle board, void* a, void* b, void* c), (board, a, b, c), export) \
    X(KorvelGetStatus, u32, (handle board, void* a, void* b, void* c), (board, a, b, c), export) \
    X(KorvelSetExternalClockLevel, u32, (handle board, void* a, void* b, void* c), (board, a, b, c), export) \
    X(KV111PageWriteToFlash, u32, (handle board, void* a, void* b, void* c), (board, a, b, c), export) \
    X(KV111FlashSectorErase, u32, (handle board, void* a, void* b, void* c), (board, a, b, c), export) \
    X(KV111FlashChipErase, u32, (handle board, void* a, void* b, void* c), (board, a, b, c), export) \
    X(KV111FlashSectorPageRead, u32, (handle board, void* a, void* b, void* c), (board, a, b, c), export) \
    X(SetControlCommand, u32, (handle board, void* a, void* b, void* c), (board, a, b, c), export) \
    X(KorvelGetInputPropertyLL, u32, (handle board, void* a, void* b, void* c), (board, a, b, c), export) \
    X(KorvelBoardsInSystemByHandle, u32, (handle board, void* a, void* b, void* c), (board, a, b, c), export) \
    X(KorvelGetBoardBySystemHandle, handle, (handle board, void* a, void* b, void* c), (board, a, b, c), export) \
    X(KorvelGetMaxRecordsCapable, u32, (handle board, void* a, void* b, void* c), (board, a, b, c), export) \
    X(KorvelGetWhoTriggeredBySystemHandle, u32, (handle board, void* a, void* b, void* c), (board, a, b, c), export) \
    X(KorvelSleepDevice, u32, (handle board, void* a, void* b, void* c), (board, a, b, c), export) \
    X(KorvelPostAsyncGPUBuffer, u32, (handle board, void* a, void* b, void* c), (board, a, b, c), export) \
    X(KorvelWaitAsyncGPUBufferComplete, u32, (handle board, void* a, void* b, void* c), (board, a, b, c), export) \
    X(KorvelWaitNextAsyncBufferComplete, u32, (handle board, void* a, void* b, void* c), (board, a, b, c), export) \
    X(KorvelResetTimeStamp, u32, (handle board, void* a, void* b, void* c), (board, a, b, c), export) \
    X(KorvelConfigureSampleSkipping, u32, (handle board, void* a, void* b, void* c), (board, a, b, c), export) \
    X(KorvelConfigureRecordAverage, u32, (handle board, void* a, void* b, void* c), (board, a, b, c), export) \
    X(KorvelSetBurstLength, u32, (handle board, void* a, void* b, void* c), (board, a, b, c), export) \
    X(KorvelAllocBufferU8, handle, (handle board, void* a, void* b, void* c), (board, a, b, c), export) \
    X(KorvelFreeBufferU8, u32, (handle board, void* a, void* b, void* c), (board, a, b, c), export) \
    X(KorvelAllocBufferU16, handle, (handle board, void* a, void* b, void* c), (board, a, b, c), export) \
    X(KorvelFreeBufferU16, u32, (handle board, void* a, void* b, void* c), (board, a, b, c), export) \
    X(KorvelConfigureLSB, u32, (handle board, void* a, void* b, void* c), (board, a, b, c), export) \
    X(KorvelExtractFFTNPTFooters, u32, (handle board, void* a, void* b, void* c), (board, a, b, c), export) \
    X(KorvelExtractNPTFooters, u32, (handle board, void* a, void* b, void* c), (board, a, b, c), export) \
    X(KorvelSetADCBackgroundCompensation, u32, (handle board, void* a, void* b, void* c), (board, a, b, c), export) \
    X(KorvelDisableDSP, u32, (handle board, void* a, void* b, void* c), (board, a, b, c), export) \
    X(KorvelFlashOpen, u32, (handle board, void* a, void* b, void* c), (board, a, b, c), export) \
    X(KorvelFlashSectorWrite, u32, (handle board, void* a, void* b, void* c), (board, a, b, c), export) \
    X(KorvelFlashSectorRead, u32, (handle board, void* a, void* b, void* c), (board, a, b, c), export) \
    X(KorvelFlashStatus, u32, (handle board, void* a, void* b, void* c), (board, a, b, c), export) \
    X(KorvelFlashClose, u32, (handle board, void* a, void* b, void* c), (board, a, b, c), export) \
    X(KorvelAllocBufferU16Ex, handle, (handle board, void* a, void* b, void* c), (board, a, b, c), export) \
    X(KorvelAllocBufferU8Ex, handle, (handle board, void* a, void* b, void* c), (board, a, b, c), export) \
    X(KorvelDSPAbortCapture, u32, (handle board, void* a, void* b, void* c), (board, a, b, c), export) \
    X(KorvelDSPConfigureSampleSkipping, u32, (handle board, void* a, void* b, void* c), (board, a, b, c), export) \
    X(KorvelDSPConfigureSelfTrigger, u32, (handle board, void* a, void* b, void* c), (board, a, b, c), export) \
    X(KorvelDSPGenerateWindowFunction, u32, (handle board, void* a, void* b, void* c), (board, a, b, c), export) \
    X(KorvelDSPGetBuffer, u32, (handle board, void* a, void* b, void* c), (board, a, b, c), export) \
    X(KorvelDSPGetInfo, u32, (handle board, void* a, void* b, void* c), (board, a, b, c), export) \
    X(KorvelDSPGetModules, u32, (handle board, void* a, void* b, void* c), (board, a, b, c), export) \
    X(KorvelDSPGetNextBuffer, u32, (handle board, void* a, void* b, void* c), (board, a, b, c), export) \
    X(KorvelDSPGetParameterU32, u32, (handle board, void* a, void* b, void* c), (board, a, b, c), export) \
    X(KorvelDSPSetParameterU32, u32, (handle board, void* a, void* b, void* c), (board, a, b, c), export) \
    X(KorvelDSPGetParameterS32, u32, (handle board, void* a, void* b, void* c), (board, a, b, c), export) \
    X(KorvelDSPSetParameterS32, u32, (handle board, void* a, void* b, void* c), (board, a, b, c), export) \
    X(KorvelDSPGetParameterFloat, u32, (handle board, void* a, void* b, void* c), (board, a, b, c), export) \
    X(KorvelDSPSetParameterFloat, u32, (handle board, void* a, void* b, void* c), (board, a, b, c), export) \
    X(KorvelEnableFFT, u32, (handle board, void* a, void* b, void* c), (board, a, b, c), export) \
    X(KorvelExtractNPTFootersEx, u32, (handle board, void* a, void* b, void* c), (board, a, b, c), export) \
    X(KorvelFFTBackgroundSubtractionGetRecordS16, u32, (handle board, void* a, void* b, void* c), (board, a, b, c), export) \
    X(KorvelFFTBackgroundSubtractionSetEnabled, u32, (handle board, void* a, void* b, void* c), (board, a, b, c), export) \
    X(KorvelFFTBackgroundSubtractionSetRecordS16, u32, (handle board, void* a, void* b, void* c), (board, a, b, c), export) \
    X(KorvelFFTGetMaxTriggerRepeatRate, u32, (handle board, void* a, void* b, void* c), (board, a, b, c), export) \
    X(KorvelFFTGetWindowFunction, u32, (handle board, void* a, void* b, void* c), (board, a, b, c), export) \
    X(KorvelFFTSetScalingAndSlicing, u32, (handle board, void* a, void* b, void* c), (board, a, b, c), export) \
    X(KorvelFFTSetGainAndOffset, u32, (handle board, void* a, void* b, void* c), (board, a, b, c), export) \
    X(KorvelFFTSetWindowFunction, u32, (handle board, void* a, void* b, void* c), (board, a, b, c), export) \
    X(KorvelFFTSetup, u32, (handle board, void* a, void* b, void* c), (board, a, b, c), export) \
    X(KorvelFFTVerificationMode, u32, (handle board, void* a, void* b, void* c), (board, a, b, c), export) \
    X(KorvelFreeBufferU16Ex, u32, (handle board, void* a, void* b, void* c), (board, a, b, c), export) \
    X(KorvelFreeBufferU8Ex, u32, (handle board, void* a, void* b, void* c), (board, a, b, c), export) \
    X(KorvelGalvoSetAcquisitionRamps, u32, (handle board, void* a, void* b, void* c), (board, a, b, c), export) \
    X(KorvelGalvoPatternSlotWrite, u32, (handle board, void* a, void* b, void* c), (board, a, b, c), export) \
    X(KorvelGalvoPatternSlotRead, u32, (handle board, void* a, void* b, void* c), (board, a, b, c), export) \
    X(KorvelGalvoSequenceGetCount, u32, (handle board, void* a, void* b, void* c), (board, a, b, c), export) \
    X(KorvelGalvoSequenceWrite, u32, (handle board, void* a, void* b, void* c), (board, a, b, c), export) \
    X(KorvelGalvoSequenceRead, u32, (handle board, void* a, void* b, void* c), (board, a, b, c), export) \
    X(KorvelGalvoSlotGetSize, u32, (handle board, void* a, void* b, void* c), (board, a, b, c), export) \
    X(KorvelGalvoPlaybackStart, u32, (handle board, void* a, void* b, void* c), (board, a, b, c), export) \
    X(KorvelGalvoPlaybackJumpToSequence, u32, (handle board, void* a, void* b, void* c), (board, a, b, c), export) \
    X(KorvelGalvoPlaybackGetCurrentSequence, u32, (handle board, void* a, void* b, void* c), (board, a, b, c), export) \
    X(KorvelGalvoPlaybackStop, u32, (handle board, void* a, void* b, void* c), (board, a, b, c), export) \
    X(KorvelGalvoSetParkPosition, u32, (handle board, void* a, void* b, void* c), (board, a, b, c), export) \
    X(KorvelGalvoGetParkPosition, u32, (handle board, void* a, void* b, void* c), (board, a, b, c), export) \
    X(KorvelGalvoUpdateParkFlags, u32, (handle board, void* a, void* b, void* c), (board, a, b, c), export) \
    X(KorvelGalvoValidateSequenceMemory, u32, (handle board, void* a, void* b, void* c), (board, a, b, c), export) \
    X(KorvelGalvoFeedbackAdcRead, u32, (handle board, void* a, void* b, void* c), (board, a, b, c), export) \
    X(KorvelGalvoGetCurrentAnalogOutput, u32, (handle board, void* a, void* b, void* c), (board, a, b, c), export) \
    X(KorvelGalvoBscanModeSet, u32, (handle board, void* a, void* b, void* c), (board, a, b, c), export) \
    X(KorvelGalvoBscanModeGet, u32, (handle board, void* a, void* b, void* c), (board, a, b, c), export) \
    X(KorvelGalvoAlinesPerBscanSet, u32, (handle board, void* a, void* b, void* c), (board, a, b, c), export) \
    X(KorvelGalvoAlinesPerBscanGet, u32, (handle board, void* a, void* b, void* c), (board, a, b, c), export) \
    X(KorvelRunBusBenchmark, u32, (handle board, void* a, void* b, void* c), (board, a, b, c), export) \
    X(KorvelSetFilterCoefficients, u32, (handle board, void* a, void* b, void* c), (board, a, b, c), export) \
    X(KorvelGetFilterCoefficients, u32, (handle board, void* a, void* b, void* c), (board, a, b, c), export) \
    X(KorvelCreateStreamFileW, u32, (handle board, void* a, void* b, void* c), (board, a, b, c), export) \
    X(KorvelGetSupportedDriverFeatures, u32, (handle board, u8* features, u32 bytes), (board, features, bytes), export) \
    X(KorvelGetSupportedLibraryFeatures, u32, (handle board, void* a, void* b, void* c), (board, a, b, c), export) \
    X(KorvelFirmwareUpgradeStart, u32, (handle board, void* a, void* b, void* c), (board, a, b, c), export) \
    X(KorvelFirmwareUpgradeExecAndGetStatus, u32, (handle board, void* a, void* b, void* c), (board, a, b, c), export) \
    X(KorvelMemoryBlockWrite, u32, (handle board, void* a, void* b, void* c), (board, a, b, c), export) \
    X(KorvelMemoryBlockRead, u32, (handle board, void* a, void* b, void* c), (board, a, b, c), export) \
    X(KorvelDSPGetNumModulesInBoard, u32, (handle board, void* a, void* b, void* c), (board, a, b, c), export) \
    X(KorvelDSPGetModuleByID, handle, (handle board, void* a, void* b, void* c), (board, a, b, c), export) \
    X(KorvelGetLastError, u32, (handle board, void* a, void* b, void* c), (board, a, b, c), export) \
    X(KorvelGetFPGAVersion, u32, (handle board, void* a, void* b, void* c), (board, a, b, c), export) \
    X(KorvelPCIConfigSpaceRead, u32, (handle board, void* a, void* b, void* c), (board, a, b, c), export) \
    X(KorvelPCIBARRead, u32, (handle board, void* a, void* b, void* c), (board, a, b, c), export) \
    X(KorvelPCIBARWrite, u32, (handle board, void* a, void* b, void* c), (board, a, b, c), export) \
    X(KorvelDISSetup, u32, (handle board, void* a, void* b, void* c), (board, a, b, c), export) \
    X(KorvelDSPOutputSnoopConfig, u32, (handle board, void* a, void* b, void* c), (board, a, b, c), export) \
    X(KorvelDSPOutputSnoopStatus, u32, (handle board, void* a, void* b, void* c), (board, a, b, c), export) \
    X(KorvelDSPOutputSnoopRead, u32, (handle board, void* a, void* b, void* c), (board, a, b, c), export)

// The stub layer's 190 lookups in load order as X(field, entry name); rows 1 to 176 decide its
// loader's result. KorvelCreateStreamFileA is looked up twice.
#define KVX_STUB_LOOKUPS(X) \
    X(PlxSerialEepromRead, PlxSerialEepromRead) \
    X(PlxSerialEepromWrite, PlxSerialEepromWrite) \
    X(KorvelStartAutoDMA, KorvelStartAutoDMA) \
    X(KorvelGetNextAutoDMABuffer, KorvelGetNextAutoDMABuffer) \
    X(KorvelCloseAUTODma, KorvelCloseAUTODma) \
    X(KorvelReadRegister, KorvelReadRegister) \
    X(KorvelWriteRegister, KorvelWriteRegister) \
    X(KorvelDownLoadFPGA, KorvelDownLoadFPGA) \
    X(KorvelAbortAutoDMA, KorvelAbortAutoDMA) \
    X(KorvelEvents, KorvelEvents) \
    X(KorvelCreateStreamFileA, KorvelCreateStreamFileA) \
    X(KorvelGetSDKVersion, KorvelGetSDKVersion) \
    X(KorvelGetDriverVersion, KorvelGetDriverVersion) \
    X(KorvelGetBoardRevision, KorvelGetBoardRevision) \
    X(KorvelBoardsFound, KorvelBoardsFound) \
    X(KorvelOpen, KorvelOpen) \
    X(KorvelClose, KorvelClose) \
    X(KorvelGetBoardKind, KorvelGetBoardKind) \
    X(KorvelGetCPLDVersion, KorvelGetCPLDVersion) \
    X(KorvelGetChannelInfo, KorvelGetChannelInfo) \
    X(KorvelGetChannelInfoEx, KorvelGetChannelInfoEx) \
    X(KorvelInputControl, KorvelInputControl) \
    X(KorvelInputControlEx, KorvelInputControlEx) \
    X(KorvelSetExternalTrigger, KorvelSetExternalTrigger) \
    X(KorvelSetTriggerDelay, KorvelSetTriggerDelay) \
    X(KorvelSetTriggerTimeOut, KorvelSetTriggerTimeOut) \
    X(KorvelGetTriggerAddress, KorvelGetTriggerAddress) \
    X(KorvelSetTriggerOperation, KorvelSetTriggerOperation) \
    X(KorvelGetTriggerTimestamp, KorvelGetTriggerTimestamp) \
    X(KorvelSetTriggerOperationForScanning, KorvelSetTriggerOperationForScanning) \
    X(KorvelAbortCapture, KorvelAbortCapture) \
    X(KorvelForceTrigger, KorvelForceTrigger) \
    X(KorvelForceTriggerEnable, KorvelForceTriggerEnable) \
    X(KorvelStartCapture, KorvelStartCapture) \
    X(KorvelPixfold, KorvelPixfold) \
    X(KorvelBusy, KorvelBusy) \
    X(KorvelTriggered, KorvelTriggered) \
    X(KorvelGetStatus, KorvelGetStatus) \
    X(KorvelSetRecordCount, KorvelSetRecordCount) \
    X(KorvelSetRecordSize, KorvelSetRecordSize) \
    X(KorvelSetCaptureClock, KorvelSetCaptureClock) \
    X(KorvelSetExternalClockLevel, KorvelSetExternalClockLevel) \
    X(KorvelRead, KorvelRead) \
    X(KorvelReadEx, KorvelReadEx) \
    X(KorvelSetParameter, KorvelSetParameter) \
    X(KorvelSetParameterUL, KorvelSetParameterUL) \
    X(KorvelSetParameterLL, KorvelSetParameterLL) \
    X(KV111PageWriteToFlash, KV111PageWriteToFlash) \
    X(KV111FlashSectorErase, KV111FlashSectorErase) \
    X(KV111FlashChipErase, KV111FlashChipErase) \
    X(KV111FlashSectorPageRead, KV111FlashSectorPageRead) \
    X(SetControlCommand, SetControlCommand) \
    X(KorvelGetParameter, KorvelGetParameter) \
    X(KorvelGetParameterUL, KorvelGetParameterUL) \
    X(KorvelGetParameterLL, KorvelGetParameterLL) \
    X(KorvelGetInputPropertyLL, KorvelGetInputPropertyLL) \
    X(KorvelGetSystemHandle, KorvelGetSystemHandle) \
    X(KorvelNumOfSystems, KorvelNumOfSystems) \
    X(KorvelBoardsInSystemBySystemID, KorvelBoardsInSystemBySystemID) \
    X(KorvelBoardsInSystemByHandle, KorvelBoardsInSystemByHandle) \
    X(KorvelGetBoardBySystemID, KorvelGetBoardBySystemID) \
    X(KorvelGetBoardBySystemHandle, KorvelGetBoardBySystemHandle) \
    X(KorvelSetLED, KorvelSetLED) \
    X(KorvelQueryCapability, KorvelQueryCapability) \
    X(KorvelQueryCapabilityLL, KorvelQueryCapabilityLL) \
    X(KorvelGetMaxRecordsCapable, KorvelGetMaxRecordsCapable) \
    X(KorvelGetWhoTriggeredBySystemHandle, KorvelGetWhoTriggeredBySystemHandle) \
    X(KorvelGetWhoTriggeredBySystemID, KorvelGetWhoTriggeredBySystemID) \
    X(KorvelSetBWLimit, KorvelSetBWLimit) \
    X(KorvelSleepDevice, KorvelSleepDevice) \
    X(KorvelBeforeAsyncRead, KorvelBeforeAsyncRead) \
    X(KorvelAbortAsyncRead, KorvelAbortAsyncRead) \
    X(KorvelAsyncRead, KorvelAsyncRead) \
    X(KorvelPostAsyncBuffer, KorvelPostAsyncBuffer) \
    X(KorvelWaitAsyncBufferComplete, KorvelWaitAsyncBufferComplete) \
    X(KorvelPostAsyncGPUBuffer, KorvelPostAsyncGPUBuffer) \
    X(KorvelWaitAsyncGPUBufferComplete, KorvelWaitAsyncGPUBufferComplete) \
    X(KorvelWaitNextAsyncBufferComplete, KorvelWaitNextAsyncBufferComplete) \
    X(KorvelResetTimeStamp, KorvelResetTimeStamp) \
    X(KorvelConfigureAuxIO, KorvelConfigureAuxIO) \
    X(KorvelErrorToText, KorvelErrorToText) \
    X(KorvelConfigureSampleSkipping, KorvelConfigureSampleSkipping) \
    X(KorvelCoprocessorRegisterRead, KorvelCoprocessorRegisterRead) \
    X(KorvelCoprocessorRegisterWrite, KorvelCoprocessorRegisterWrite) \
    X(KorvelCoprocessorDownloadA, KorvelCoprocessorDownloadA) \
    X(KorvelCoprocessorDownloadW, KorvelCoprocessorDownloadW) \
    X(KorvelConfigureRecordAverage, KorvelConfigureRecordAverage) \
    X(KorvelSetBurstLength, KorvelSetBurstLength) \
    X(KorvelAllocBufferU8, KorvelAllocBufferU8) \
    X(KorvelFreeBufferU8, KorvelFreeBufferU8) \
    X(KorvelAllocBufferU16, KorvelAllocBufferU16) \
    X(KorvelFreeBufferU16, KorvelFreeBufferU16) \
    X(KorvelConfigureLSB, KorvelConfigureLSB) \
    X(KorvelExtractFFTNPTFooters, KorvelExtractFFTNPTFooters) \
    X(KorvelExtractTimeDomainNPTFooters, KorvelExtractTimeDomainNPTFooters) \
    X(KorvelExtractNPTFooters, KorvelExtractNPTFooters) \
    X(KorvelOCTIgnoreBadClock, KorvelOCTIgnoreBadClock) \
    X(KorvelSetADCBackgroundCompensation, KorvelSetADCBackgroundCompensation) \
    X(KorvelDisableDSP, KorvelDisableDSP) \
    X(KorvelGetBoardConfigInfos, KorvelGetBoardConfigInfos) \
    X(KorvelSetBoardConfigValues, KorvelSetBoardConfigValues) \
    X(KorvelGetBoardConfigValues, KorvelGetBoardConfigValues) \
    X(KorvelGetCalibrationInfos, KorvelGetCalibrationInfos) \
    X(KorvelSetCalibrationValues, KorvelSetCalibrationValues) \
    X(KorvelGetCalibrationValues, KorvelGetCalibrationValues) \
    X(KorvelFlashOpen, KorvelFlashOpen) \
    X(KorvelFlashSectorWrite, KorvelFlashSectorWrite) \
    X(KorvelFlashSectorRead, KorvelFlashSectorRead) \
    X(KorvelFlashStatus, KorvelFlashStatus) \
    X(KorvelFlashClose, KorvelFlashClose) \
    X(KorvelAllocBufferU16Ex, KorvelAllocBufferU16Ex) \
    X(KorvelAllocBufferU8Ex, KorvelAllocBufferU8Ex) \
    X(KorvelDSPAbortCapture, KorvelDSPAbortCapture) \
    X(KorvelDSPConfigureSampleSkipping, KorvelDSPConfigureSampleSkipping) \
    X(KorvelDSPConfigureSelfTrigger, KorvelDSPConfigureSelfTrigger) \
    X(KorvelDSPGenerateWindowFunction, KorvelDSPGenerateWindowFunction) \
    X(KorvelDSPGetBuffer, KorvelDSPGetBuffer) \
    X(KorvelDSPGetInfo, KorvelDSPGetInfo) \
    X(KorvelDSPGetModules, KorvelDSPGetModules) \
    X(KorvelDSPGetNextBuffer, KorvelDSPGetNextBuffer) \
    X(KorvelDSPGetParameterU32, KorvelDSPGetParameterU32) \
    X(KorvelDSPSetParameterU32, KorvelDSPSetParameterU32) \
    X(KorvelDSPGetParameterS32, KorvelDSPGetParameterS32) \
    X(KorvelDSPSetParameterS32, KorvelDSPSetParameterS32) \
    X(KorvelDSPGetParameterFloat, KorvelDSPGetParameterFloat) \
    X(KorvelDSPSetParameterFloat, KorvelDSPSetParameterFloat) \
    X(KorvelEnableFFT, KorvelEnableFFT) \
    X(KorvelExtractNPTFootersEx, KorvelExtractNPTFootersEx) \
    X(KorvelFFTBackgroundSubtractionGetRecordS16, KorvelFFTBackgroundSubtractionGetRecordS16) \
    X(KorvelFFTBackgroundSubtractionSetEnabled, KorvelFFTBackgroundSubtractionSetEnabled) \
    X(KorvelFFTBackgroundSubtractionSetRecordS16, KorvelFFTBackgroundSubtractionSetRecordS16) \
    X(KorvelFFTGetMaxTriggerRepeatRate, KorvelFFTGetMaxTriggerRepeatRate) \
    X(KorvelFFTGetWindowFunction, KorvelFFTGetWindowFunction) \
    X(KorvelFFTSetScalingAndSlicing, KorvelFFTSetScalingAndSlicing) \
    X(KorvelFFTSetGainAndOffset, KorvelFFTSetGainAndOffset) \
    X(KorvelFFTSetWindowFunction, KorvelFFTSetWindowFunction) \
    X(KorvelFFTSetup, KorvelFFTSetup) \
    X(KorvelFFTVerificationMode, KorvelFFTVerificationMode) \
    X(KorvelFreeBufferU16Ex, KorvelFreeBufferU16Ex) \
    X(KorvelFreeBufferU8Ex, KorvelFreeBufferU8Ex) \
    X(KorvelGetPowerMonitorChannels, KorvelGetPowerMonitorChannels) \
    X(KorvelWaitForBufferReady, KorvelWaitForBufferReady) \
    X(KorvelGalvoSetAcquisitionRamps, KorvelGalvoSetAcquisitionRamps) \
    X(KorvelGalvoPatternSlotWrite, KorvelGalvoPatternSlotWrite) \
    X(KorvelGalvoPatternSlotRead, KorvelGalvoPatternSlotRead) \
    X(KorvelGalvoSequenceGetCount, KorvelGalvoSequenceGetCount) \
    X(KorvelGalvoSequenceWrite, KorvelGalvoSequenceWrite) \
    X(KorvelGalvoSequenceRead, KorvelGalvoSequenceRead) \
    X(KorvelGalvoSlotGetSize, KorvelGalvoSlotGetSize) \
    X(KorvelGalvoPlaybackStart, KorvelGalvoPlaybackStart) \
    X(KorvelGalvoPlaybackJumpToSequence, KorvelGalvoPlaybackJumpToSequence) \
    X(KorvelGalvoPlaybackGetCurrentSequence, KorvelGalvoPlaybackGetCurrentSequence) \
    X(KorvelGalvoPlaybackStop, KorvelGalvoPlaybackStop) \
    X(KorvelGalvoSetParkPosition, KorvelGalvoSetParkPosition) \
    X(KorvelGalvoGetParkPosition, KorvelGalvoGetParkPosition) \
    X(KorvelGalvoUpdateParkFlags, KorvelGalvoUpdateParkFlags) \
    X(KorvelGalvoValidateSequenceMemory, KorvelGalvoValidateSequenceMemory) \
    X(KorvelGalvoFeedbackAdcRead, KorvelGalvoFeedbackAdcRead) \
    X(KorvelGalvoGetCurrentAnalogOutput, KorvelGalvoGetCurrentAnalogOutput) \
    X(KorvelGalvoBscanModeSet, KorvelGalvoBscanModeSet) \
    X(KorvelGalvoBscanModeGet, KorvelGalvoBscanModeGet) \
    X(KorvelGalvoAlinesPerBscanSet, KorvelGalvoAlinesPerBscanSet) \
    X(KorvelGalvoAlinesPerBscanGet, KorvelGalvoAlinesPerBscanGet) \
    X(KorvelRunBusBenchmark, KorvelRunBusBenchmark) \
    X(KorvelSetFilterCoefficients, KorvelSetFilterCoefficients) \
    X(KorvelGetFilterCoefficients, KorvelGetFilterCoefficients) \
    X(PlxDmaControl, PlxDmaControl) \
    X(PlxDmaStatus, PlxDmaStatus) \
    X(KorvelCreateStreamFileA_2, KorvelCreateStreamFileA) \
    X(KorvelCreateStreamFileW, KorvelCreateStreamFileW) \
    X(KorvelGetSupportedDriverFeatures, KorvelGetSupportedDriverFeatures) \
    X(KorvelGetSupportedLibraryFeatures, KorvelGetSupportedLibraryFeatures) \
    X(KorvelFirmwareUpgradeStart, KorvelFirmwareUpgradeStart) \
    X(KorvelFirmwareUpgradeExecAndGetStatus, KorvelFirmwareUpgradeExecAndGetStatus) \
    X(KorvelMemoryBlockWrite, KorvelMemoryBlockWrite) \
    X(KorvelMemoryBlockRead, KorvelMemoryBlockRead) \
    X(KorvelDSPGetNumModulesInBoard, KorvelDSPGetNumModulesInBoard) \
    X(KorvelDSPGetModuleByID, KorvelDSPGetModuleByID) \
    X(KorvelGetSerialNumber, KorvelGetSerialNumber) \
    X(KorvelGetDriverVersionEx, KorvelGetDriverVersionEx) \
    X(KorvelGetLastError, KorvelGetLastError) \
    X(KorvelGetKVXApiVersion, KorvelGetKVXApiVersion) \
    X(KorvelGetFPGAVersion, KorvelGetFPGAVersion) \
    X(KorvelPCIConfigSpaceRead, KorvelPCIConfigSpaceRead) \
    X(KorvelPCIBARRead, KorvelPCIBARRead) \
    X(KorvelPCIBARWrite, KorvelPCIBARWrite) \
    X(KorvelDISSetup, KorvelDISSetup) \
    X(KorvelDSPOutputSnoopConfig, KorvelDSPOutputSnoopConfig) \
    X(KorvelDSPOutputSnoopStatus, KorvelDSPOutputSnoopStatus) \
    X(KorvelDSPOutputSnoopRead, KorvelDSPOutputSnoopRead)
// clang-format on

namespace kvx::driver {

// A second macro is needed because these rows have five columns, without the required flag of the
// binding's six, and a macro call with the wrong number of arguments does not compile. The aliases
// share the _fn ending and the namespace with those of the binding table, so later code can form
// the type's name from the entry's name without knowing which table it came from. An entry put in
// both tables with two different signatures is therefore a compile error here, a conflicting
// alias. With the same signature the alias pass would let it through.
#define KVX_STUB_TYPE(name, result, params, args, stub) using name##_fn = result(*) params;
// Most rows come out as u32 (*)(handle, void*, void*, void*). The result column matters where an
// entry gives back a pointer: KorvelOpen, the buffer allocators such as KorvelAllocBufferU8,
// KorvelGetBoardBySystemHandle and KorvelDSPGetModuleByID return handle, since u32 would cut a
// 64-bit pointer to its lower half. Keep that column right when adding a row. This expansion has
// to stay ahead of the function declarations at the end of the header, which name each of these
// aliases. An entry added to this table needs a row in the lookup table as well, where each name
// listed here also appears.
KVX_STUB_ONLY_ENTRIES(KVX_STUB_TYPE)
#undef KVX_STUB_TYPE

// The rows of the stub layer's lookups.
enum stub_row : int
{
// The enumerator is made from the field column, not from the entry name, because one name may be
// looked up more than once. KorvelCreateStreamFileA has two rows, and with the name column both
// would yield the same enumerator, which does not compile; the field KorvelCreateStreamFileA_2
// keeps them apart as rows 10 and 168. The row_ prefix has a use too: the enum is unscoped, so
// without it an enumerator such as KorvelBusy would hide the global function of that name for code
// inside kvx::driver.
#define KVX_STUB_ROW(field, name) row_##field,
    // No enumerator has a value of its own, so the numbers run from 0 in table order:
    // row_PlxSerialEepromRead is 0, row_KorvelGetSDKVersion is 11. The table's description counts
    // from 1, so its row 1 is value 0 here. A row inserted or moved renumbers the ones after it,
    // which changes what a fixed limit such as kStubCountedRows covers. Each expansion brings its
    // own trailing comma, so stub_row_count can follow directly; it takes the next value, which
    // equals the number of rows and lies one past the last valid row.
    KVX_STUB_LOOKUPS(KVX_STUB_ROW)
#undef KVX_STUB_ROW
        stub_row_count
};
// The figure can be checked against the other two tables: 75 binding entries and 114 stub-only
// entries make 189 different names, and the second lookup of KorvelCreateStreamFileA makes 190.
// The entries marked lookup in the binding table are included, since they are looked up although
// no function is declared for them. An entry added to either table therefore raises this number by
// one together with its lookup row. As with the binding's count, the check sees how many rows
// there are and not their order, so a swap of two rows passes.
static_assert(stub_row_count == 190);
// A count used as an exclusive upper bound for stub_row: rows 0 to 175 are inside it, the last
// being row_KorvelMemoryBlockRead, and row_KorvelDSPGetNumModulesInBoard at 176 is the first
// outside, leaving 14 uncounted rows at the end. The number is written by hand and nothing ties it
// to the table. A row added above the boundary pushes KorvelMemoryBlockRead out of the range
// unless this value grows too; a row added at the end needs no change here. The limit is separate
// from the binding's required flag: KorvelReadEx is not required there, yet its row, 43, is
// counted.
inline constexpr int kStubCountedRows = 176;

} // namespace kvx::driver

// The driver's exports as the stub layer offers them to code of this program (kvx queries,
// plugins): calling one binds the driver library on first use.
// Declared in the form of the contract: kvx::driver::KorvelGetBoardBySystemID_fn's function.
// Hidden: each module that links the layer calls its own copy, never another module's.
#ifndef KVX_STANDIN_DRIVER
#define KVX_STUB_DECL_export(name)                                                                           \
    extern "C" __attribute__((visibility("hidden"))) std::remove_pointer_t<kvx::driver::name##_fn> name;
// Declares the function under the entry's name with lib added, while the type is still taken from
// the plain name. The one row that uses this word is KorvelDownLoadFPGA: its alias is
// KorvelDownLoadFPGA_fn, the driver is asked for KorvelDownLoadFPGA, and the callable function is
// KorvelDownLoadFPGAlib. Code that calls the plain name finds no declaration for it in this
// header. The suffix is joined to the name with ##, so the definition elsewhere has to spell the
// joined name exactly, as extern "C" names are matched by the linker as they stand.
#define KVX_STUB_DECL_exportlib(name)                                                                        \
    extern "C" __attribute__((visibility("hidden"))) std::remove_pointer_t<kvx::driver::name##_fn> name##lib;
// Expands to nothing on purpose. KorvelWaitForBufferReady, PlxDmaStatus and PlxDmaControl carry
// this word: they have a pointer type and a lookup row but no function to call by name, so they
// are reached through a pointer of their _fn type. The empty macro still has to exist, because the
// stub word of each row is joined to KVX_STUB_DECL_ and the result must name a macro. A misspelt
// word in a table leaves an unknown name in the expansion and stops the build instead of silently
// skipping the entry.
#define KVX_STUB_DECL_lookup(name)
// Picks the form of the declaration by joining the row's last column to KVX_STUB_DECL_, the
// preprocessor's way of branching on a word: export leads to KVX_STUB_DECL_export, lookup to the
// empty macro. Though export is a C++ keyword, the preprocessor treats it as an ordinary word, so
// it can be joined. Result and params are not used here, since the alias of the entry already
// holds the whole signature. There is no semicolon at the end because each chosen macro brings its
// own, and so a lookup row leaves no stray one behind.
#define KVX_STUB_DECL_BINDING(name, required, result, params, args, stub) KVX_STUB_DECL_##stub(name)
// The same choice for the five-column rows. Both tables end in the same three word macros, so a
// change to how a function is declared, such as its visibility, is made once and reaches the
// entries of both. In this table the words used are export and, for one row, exportlib.
#define KVX_STUB_DECL_ONLY(name, result, params, args, stub) KVX_STUB_DECL_##stub(name)
// Declares 72 functions, the 75 rows less the three lookups; the next table adds 114. An alias is
// a pointer type, so std::remove_pointer_t turns it back into the function type: KorvelBusy is
// declared as a function taking handle and returning i32. Going through the fully qualified alias
// also lets this run at global scope, where u32 and handle are not visible. A definition that sees
// these declarations must agree with them, as two extern "C" functions of one name cannot differ
// in parameters. A build with KVX_STANDIN_DRIVER skips them, since hidden visibility on an earlier
// declaration carries over to the definition and would keep that library's own functions from
// being exported.
KVX_BINDING_ENTRIES(KVX_STUB_DECL_BINDING)
KVX_STUB_ONLY_ENTRIES(KVX_STUB_DECL_ONLY)
#undef KVX_STUB_DECL_BINDING
#undef KVX_STUB_DECL_ONLY
#undef KVX_STUB_DECL_export
#undef KVX_STUB_DECL_exportlib
#undef KVX_STUB_DECL_lookup
#endif
