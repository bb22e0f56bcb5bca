// A stand-in for the driver library: one scripted board system answering every entry the
// program's binding and its stub layer look up. Built into the test build folder only, as
// libKVXApi.so (soname too); variants built with -D<entry>=<entry>_omitted lack that entry.
#define KVX_STANDIN_DRIVER
#include "kvx/DriverEntries.h"
#include "platform/Overlapped.h"
#include "platform/VersionInfo.h"
#include "tests/libs/kvxapi/StandInScript.h"

#include <algorithm>
#include <bit>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <thread>
#include <type_traits>

// C linkage and default visibility let the entries be looked up by their plain names.
#define STANDIN_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using korvel::test::StandInScript;
using korvel::test::StandInWord;
using namespace kvx::driver;

// Lives as long as the library is mapped.
StandInScript& Script()
{
    // Both statics are initialised once, even with several threads calling: the comma expression
    // runs Reset before the first caller gets the script. Later calls do not reset it.
    static StandInScript script;
    static const bool ready = (script.Reset(), true);
    (void)ready;
    return script;
}

// Turns an argument into 64 bits for the record. Pointers keep their address, not what they point
// to; a float is widened first, so it records the same bits as the equal double. A negative
// integer is sign-extended: -1 becomes 0xFFFFFFFFFFFFFFFF.
template <class T> std::uint64_t Word(T value)
{
    if constexpr (std::is_pointer_v<T>)
        return reinterpret_cast<std::uintptr_t>(value);
    else if constexpr (std::is_floating_point_v<T>)
        return std::bit_cast<std::uint64_t>(static_cast<double>(value));
    else
        return static_cast<std::uint64_t>(value);
}

// Counts the call, keeps its arguments and answers the scripted code.
struct Recorder
{
    // The key into the script's entries, so a test sets codes and reads call counts under this
    // name.
    const char* name;
    template <class... A> std::uint32_t operator()(A... args) const
    {
        StandInScript& s = Script();
        // Released when this call returns, before the entry's work locks the same mutex again.
        std::lock_guard lock(s.mutex);
        StandInScript::Entry& e = s.entries[name];
        ++e.calls;
        // Holds the latest call only; earlier ones survive just in callLog, while logCalls is on.
        e.args = {Word(args)...};
        if (s.logCalls)
            s.callLog.push_back({name, e.args});
        // failAt counts from 1, and 0 turns it off. With failAt 3 the third call gets failCode,
        // and the fourth gets code again.
        return e.failAt && e.calls == e.failAt ? e.failCode : e.code;
    }
};

// Carries the return type as an empty argument, so that overloads of Impl can be chosen by it.
template <class R> struct Ret
{
};
// Makes one empty type per entry, and Impl is overloaded on it. An entry gets scripted work by an
// Impl taking its tag; without one it falls to the general template below.
#define STANDIN_TAG(name, ...)                                                                               \
    struct tag_##name                                                                                        \
    {                                                                                                        \
    };
KVX_BINDING_ENTRIES(STANDIN_TAG)
KVX_STUB_ONLY_ENTRIES(STANDIN_TAG)
#undef STANDIN_TAG

// An entry without scripted work: its code, its number, or null.
template <class Tag, class R, class... A> R Impl(Tag, Ret<R>, std::uint32_t code, A...)
{
    // An Impl with a concrete tag is preferred only while its parameter types match the entry's
    // exactly. If an argument needs a conversion, this template matches better and the scripted
    // work is silently passed over. Output arguments are not touched here.
    if constexpr (std::is_pointer_v<R>)
        return nullptr;
    else
        return static_cast<R>(code);
}

// Board numbers start at 1, so 0 can mean an unknown handle. Takes no lock itself: the callers
// hold the script's mutex. Lowering boardCount makes the handles above it unknown.
std::uint32_t BoardOf(void* handle)
{
    const StandInScript& s = Script();
    for (std::uint32_t b = 1; b <= s.boardCount; ++b)
        if (handle == StandInScript::BoardHandle(b))
            return b;
    return 0;
}

constexpr std::uint32_t kSuccess = 512;
constexpr std::uint32_t kInvalidHandle = 572;

// Each target may be null, so a caller can ask for just part of a version.
void Copy3(const std::uint8_t (&from)[3], u8* a, u8* b, u8* c)
{
    if (a)
        *a = from[0];
    if (b)
        *b = from[1];
    if (c)
        *c = from[2];
}

u32 Impl(tag_KorvelGetSDKVersion, Ret<u32>, u32 code, u8* major, u8* minor, u8* patch)
{
    std::lock_guard lock(Script().mutex);
    if (code == kSuccess)
        Copy3(Script().sdkVersion, major, minor, patch);
    return code;
}

u32 Impl(tag_KorvelGetKVXApiVersion, Ret<u32>, u32 code, handle, u8* major, u8* minor, u8* patch,
         const char** full)
{
    StandInScript& s = Script();
    std::lock_guard lock(s.mutex);
    // Without the extended entry the answer is 533 whatever code is scripted, and no output is
    // written.
    if (!s.hasApiVersionEx)
        return 533;
    if (code == kSuccess) {
        Copy3(s.apiVersion, major, minor, patch);
        // Points into the script's own string, so the caller's pointer holds only until a test
        // changes that text.
        if (full)
            *full = s.apiVersionText.c_str();
    }
    return code;
}

u32 Impl(tag_KorvelGetDriverVersion, Ret<u32>, u32 code, u8* major, u8* minor, u8* patch)
{
    std::lock_guard lock(Script().mutex);
    if (code == kSuccess)
        Copy3(Script().driverVersion, major, minor, patch);
    return code;
}

u32 Impl(tag_KorvelGetDriverVersionEx, Ret<u32>, u32 code, handle, u8* major, u8* minor, u8* patch,
         const char** full)
{
    StandInScript& s = Script();
    std::lock_guard lock(s.mutex);
    if (code == kSuccess) {
        Copy3(s.driverVersion, major, minor, patch);
        if (full)
            *full = s.driverVersionText.c_str();
    }
    return code;
}

u32 Impl(tag_KorvelNumOfSystems, Ret<u32>, u32 code)
{
    // The result is a count, not a code: any scripted failure shows up as zero systems.
    return code == kSuccess ? 1 : 0;
}

u32 Impl(tag_KorvelBoardsInSystemBySystemID, Ret<u32>, u32 code, u32 systemId)
{
    std::lock_guard lock(Script().mutex);
    return code == kSuccess && systemId == 1 ? Script().boardCount : 0;
}

handle Impl(tag_KorvelGetBoardBySystemID, Ret<handle>, u32 code, u32 systemId, u32 boardId)
{
    std::lock_guard lock(Script().mutex);
    // There is one system, number 1, and its boards count from 1 to boardCount; other ids get
    // null.
    return code == kSuccess && systemId == 1 && boardId >= 1 && boardId <= Script().boardCount
               ? StandInScript::BoardHandle(boardId)
               : nullptr;
}

handle Impl(tag_KorvelGetSystemHandle, Ret<handle>, u32 code, u32 systemId)
{
    // The system's handle is the same as that of its first board.
    return code == kSuccess && systemId == 1 ? StandInScript::BoardHandle(1) : nullptr;
}

// The scripted code is ignored: the kind depends on the handle alone. An unknown handle gives 0,
// and a board without its own entry in boardTypes gets the common boardType.
u32 Impl(tag_KorvelGetBoardKind, Ret<u32>, u32, handle board)
{
    StandInScript& s = Script();
    std::lock_guard lock(s.mutex);
    const std::uint32_t b = BoardOf(board);
    if (!b)
        return 0;
    const auto it = s.boardTypes.find(b);
    return it == s.boardTypes.end() ? s.boardType : it->second;
}

u32 Impl(tag_KorvelReadRegister, Ret<u32>, u32 code, handle board, u32 reg, u32* value, u32)
{
    StandInScript& s = Script();
    std::lock_guard lock(s.mutex);
    const std::uint32_t b = BoardOf(board);
    if (!b)
        return kInvalidHandle;
    if (code == kSuccess && value) {
        // A register not yet in the map is created as 0 and reads as 0. For the clearing below,
        // 0x80004001 has the top bit, a low byte of 1 and a second byte of 0x40, so it is zeroed
        // after the read; 0x80000001 has a zero second byte and keeps its value. A call with a
        // null value clears nothing.
        std::uint32_t& stored = s.registers[{b, reg}];
        *value = stored;
        // The power monitor chips' interrupt status registers 0x00 and 0x01 clear when read.
        if ((reg & 0x80000000u) && (reg & 0xFFu) <= 1 && ((reg >> 8) & 0xFFu) != 0)
            stored = 0;
    }
    return code;
}

u32 Impl(tag_KorvelWriteRegister, Ret<u32>, u32 code, handle board, u32 reg, u32 value, u32 access)
{
    StandInScript& s = Script();
    std::lock_guard lock(s.mutex);
    const std::uint32_t b = BoardOf(board);
    if (!b)
        return kInvalidHandle;
    if (code == kSuccess) {
        std::uint32_t& stored = s.registers[{b, reg}];
        const auto fixed = s.readOnlyBits.find({b, reg});
        const std::uint32_t keep = fixed == s.readOnlyBits.end() ? 0 : fixed->second;
        // Bits in keep hold their stored value, the others take the new one: stored 0xA5, keep
        // 0xF0 and value 0x3C give 0xA0 | 0x0C = 0xAC.
        stored = (stored & keep) | (value & ~keep);
        // Logs the value as it was sent, not as merged, and only for writes that succeed.
        s.writes.push_back({b, reg, value, access});
    }
    return code;
}

u32 Impl(tag_KorvelSetLED, Ret<u32>, u32 code, handle board, i32 state)
{
    StandInScript& s = Script();
    std::lock_guard lock(s.mutex);
    // The code is tested before the handle here, while register reads and writes test the handle
    // first. With both wrong, this entry answers the scripted code and those answer 572.
    if (code != kSuccess)
        return code;
    const std::uint32_t b = BoardOf(board);
    if (!b)
        return kInvalidHandle;
    s.leds.emplace_back(b, state);
    return code;
}

u32 Impl(tag_KorvelGetCPLDVersion, Ret<u32>, u32 code, handle board, u8* major, u8* minor)
{
    StandInScript& s = Script();
    std::lock_guard lock(s.mutex);
    if (code != kSuccess)
        return code;
    if (!BoardOf(board))
        return kInvalidHandle;
    if (major)
        *major = s.cpldVersion[0];
    if (minor)
        *minor = s.cpldVersion[1];
    return code;
}

u32 Impl(tag_KorvelGetChannelInfoEx, Ret<u32>, u32 code, handle, u64* samples, u8* bits)
{
    StandInScript& s = Script();
    std::lock_guard lock(s.mutex);
    // Filled whatever the code is, and without a check of the handle.
    if (samples)
        *samples = s.channelSamples;
    if (bits)
        *bits = s.channelBits;
    return code;
}

u32 Impl(tag_KorvelExtractTimeDomainNPTFooters, Ret<u32>, u32 code, const void* buffer, u64 bytes,
         u64* footers, u32 count)
{
    StandInScript& s = Script();
    std::lock_guard lock(s.mutex);
    const auto* from = static_cast<const std::uint8_t*>(buffer);
    // Keeps a copy of the input so that a test can see which bytes were passed; buffer must hold
    // all of them.
    if (from)
        s.footerInput.assign(from, from + bytes);
    // Copies no more than the script holds, so with count 10 and 4 footers the last 6 stay as the
    // caller left them.
    if (footers)
        std::copy_n(s.footers.begin(), std::min<std::size_t>(count, s.footers.size()), footers);
    return code;
}

u32 Impl(tag_KorvelGetSerialNumber, Ret<u32>, u32 code, handle board, char* text, i32 size)
{
    StandInScript& s = Script();
    std::lock_guard lock(s.mutex);
    if (code != kSuccess)
        return code;
    const std::uint32_t b = BoardOf(board);
    if (!b)
        return kInvalidHandle;
    const auto it = s.serialTexts.find(b);
    // A board without a scripted serial answers 513, which differs from one whose serial is an
    // empty text.
    if (it == s.serialTexts.end())
        return 513;
    // The text is cut to fit and is always terminated: "12345" with size 4 gives "123". The test
    // for size > 0 also keeps size - 1 from wrapping to a huge length.
    if (text && size > 0) {
        const std::size_t n = std::min<std::size_t>(it->second.size(), static_cast<std::size_t>(size) - 1);
        std::memcpy(text, it->second.data(), n);
        text[n] = '\0';
    }
    return code;
}

u32 Impl(tag_KorvelQueryCapability, Ret<u32>, u32 code, handle board, u32 capability, u32, u32* value)
{
    StandInScript& s = Script();
    std::lock_guard lock(s.mutex);
    if (code != kSuccess)
        return code;
    if (!BoardOf(board))
        return kInvalidHandle;
    // A capability missing from the script is refused with 533, so a test can tell it from one
    // whose value is 0.
    const auto it = s.capabilities.find({BoardOf(board), capability});
    if (it == s.capabilities.end())
        return 533;
    if (value)
        *value = it->second;
    return code;
}

u32 Impl(tag_PlxSerialEepromRead, Ret<u32>, u32 code, handle board, i32, void* buffer, u32 size)
{
    StandInScript& s = Script();
    std::lock_guard lock(s.mutex);
    // The handle is not refused here: an unknown one reaches EepromOf as board 0.
    const std::vector<std::uint8_t>& eeprom = s.EepromOf(BoardOf(board));
    if (code == kSuccess && buffer)
        std::memcpy(buffer, eeprom.data(), std::min<std::size_t>(size, eeprom.size()));
    return code;
}

u32 Impl(tag_PlxSerialEepromWrite, Ret<u32>, u32 code, handle board, i32, const void* buffer, u32 size)
{
    StandInScript& s = Script();
    std::lock_guard lock(s.mutex);
    // Replaces the whole image instead of patching it: writing 16 bytes over 128 leaves an image
    // of 16, and later reads copy at most that.
    if (code == kSuccess && buffer)
        s.EepromOf(BoardOf(board))
            .assign(static_cast<const std::uint8_t*>(buffer), static_cast<const std::uint8_t*>(buffer) + size);
    return code;
}

u32 Impl(tag_KorvelCoprocessorRegisterRead, Ret<u32>, u32 code, handle board, u32 address, u32* value)
{
    StandInScript& s = Script();
    std::lock_guard lock(s.mutex);
    const std::uint32_t b = BoardOf(board);
    if (!b)
        return kInvalidHandle;
    // A register the script does not hold leaves the caller's value as it was.
    if (const auto it = s.coprocessorRegisters.find({b, address});
        code == kSuccess && value && it != s.coprocessorRegisters.end())
        *value = it->second;
    return code;
}

u32 Impl(tag_KorvelCoprocessorRegisterWrite, Ret<u32>, u32 code, handle board, u32 address, u32 value)
{
    StandInScript& s = Script();
    std::lock_guard lock(s.mutex);
    const std::uint32_t b = BoardOf(board);
    if (!b)
        return kInvalidHandle;
    if (code == kSuccess)
        s.coprocessorRegisters[{b, address}] = value;
    return code;
}

u32 Impl(tag_KorvelCoprocessorDownloadW, Ret<u32>, u32 code, handle board, const char16_t* path, u32 options)
{
    StandInScript& s = Script();
    std::lock_guard lock(s.mutex);
    const std::uint32_t b = BoardOf(board);
    if (!b)
        return kInvalidHandle;
    // Recorded even when the scripted code is a failure, with a null path kept as an empty one.
    s.downloads.push_back({b, path ? std::u16string(path) : std::u16string(), options});
    return code;
}

const char* Impl(tag_KorvelErrorToText, Ret<const char*>, u32, u32)
{
    // The lock ends with the call but the returned pointer lives on, so errorText must not change
    // while a caller still reads it.
    std::lock_guard lock(Script().mutex);
    return Script().errorText.c_str();
}

u32 Impl(tag_KorvelGetPowerMonitorChannels, Ret<u32>, u32 code, handle, u32 capacity,
         kvx::c_power_monitor_channel* channels, u32* count, u32* word)
{
    StandInScript& s = Script();
    std::lock_guard lock(s.mutex);
    if (code != kSuccess)
        return code;
    // 0xFFFFFFFF means the list's own size. Any other number is reported as it is, so a test can
    // claim 20 channels while the list holds 3; the copy below still stops at 3.
    if (count)
        *count = s.powerMonitorCount != 0xFFFFFFFF ? s.powerMonitorCount
                                                   : static_cast<std::uint32_t>(s.powerMonitor.size());
    if (channels)
        std::copy_n(s.powerMonitor.begin(), std::min<std::size_t>(capacity, s.powerMonitor.size()), channels);
    if (word)
        *word = s.powerMonitorWord;
    return code;
}

u32 Impl(tag_KorvelGetSupportedDriverFeatures, Ret<u32>, u32 code, handle, u8* features, u32 bytes)
{
    StandInScript& s = Script();
    std::lock_guard lock(s.mutex);
    if (code == kSuccess && features)
        std::copy_n(s.featureBits.begin(), std::min<std::size_t>(bytes, s.featureBits.size()), features);
    return code;
}

constexpr std::uint32_t kInvalidIndex = 539;

u32 Impl(tag_KorvelGetBoardConfigInfos, Ret<u32>, u32 code, handle board, u32* ids, u32 capacity, u32* count)
{
    StandInScript& s = Script();
    std::lock_guard lock(s.mutex);
    if (code != kSuccess)
        return code;
    if (!BoardOf(board))
        return kInvalidHandle;
    // The full number, even when capacity is smaller. A caller can pass null ids first to learn
    // the size, then fetch.
    if (count)
        *count = static_cast<u32>(s.configIds.size());
    if (ids)
        std::copy_n(s.configIds.begin(), std::min<std::size_t>(capacity, s.configIds.size()), ids);
    return code;
}

// The position of each id in the database, or false for an id it lacks.
bool ConfigSlots(const StandInScript& s, const u32* ids, u32 count, std::vector<std::size_t>& slots)
{
    // slots[i] belongs to ids[i], in the caller's order: with configIds {7, 9, 12}, the ids {12,
    // 7} give {2, 0}. An id given twice gives its slot twice. After a false result the list holds
    // only what was found before the missing id.
    slots.clear();
    for (u32 i = 0; i < count; ++i) {
        const auto it = std::find(s.configIds.begin(), s.configIds.end(), ids[i]);
        if (it == s.configIds.end())
            return false;
        slots.push_back(static_cast<std::size_t>(it - s.configIds.begin()));
    }
    return true;
}

u32 Impl(tag_KorvelGetBoardConfigValues, Ret<u32>, u32 code, handle board, const u32* ids, u64* values,
         u32 count)
{
    StandInScript& s = Script();
    std::lock_guard lock(s.mutex);
    std::vector<std::size_t> slots;
    if (code != kSuccess)
        return code;
    if (!BoardOf(board))
        return kInvalidHandle;
    // All ids are resolved before the first value is written, so one unknown id leaves the
    // caller's array untouched. configValues runs parallel to configIds and must be as long.
    if (!ConfigSlots(s, ids, count, slots))
        return kInvalidIndex;
    for (u32 i = 0; i < count; ++i)
        values[i] = s.configValues.at(slots[i]);
    return code;
}

u32 Impl(tag_KorvelSetBoardConfigValues, Ret<u32>, u32 code, handle board, const u32* ids, const u64* values,
         u32 count)
{
    StandInScript& s = Script();
    std::lock_guard lock(s.mutex);
    std::vector<std::size_t> slots;
    if (code != kSuccess)
        return code;
    if (!BoardOf(board))
        return kInvalidHandle;
    // Resolved first for the same reason: a request with one unknown id changes nothing.
    if (!ConfigSlots(s, ids, count, slots))
        return kInvalidIndex;
    for (u32 i = 0; i < count; ++i) {
        // For this item the 64-bit value is the address of a zero-terminated string. It has to be
        // valid only during the call, as the text is copied both into writtenTexts and into the
        // database.
        if (ids[i] == StandInScript::kTextItem) { // the driver copies the text
            const std::string text = reinterpret_cast<const char*>(static_cast<std::uintptr_t>(values[i]));
            s.writtenTexts.push_back(text);
            s.StoreText(ids[i], text);
        } else {
            s.configValues.at(slots[i]) = values[i];
        }
    }
    return code;
}

u32 Impl(tag_KorvelGetCalibrationInfos, Ret<u32>, u32 code, handle board, kvx::c_calibration_info* infos,
         u32 capacity, u32* count)
{
    StandInScript& s = Script();
    std::lock_guard lock(s.mutex);
    if (code != kSuccess)
        return code;
    if (!BoardOf(board))
        return kInvalidHandle;
    if (count)
        *count = static_cast<u32>(s.calibrationRecords.size());
    if (infos)
        std::copy_n(s.calibrationRecords.begin(),
                    std::min<std::size_t>(capacity, s.calibrationRecords.size()), infos);
    return code;
}

// Fields outside this comparison may differ, so a caller's record still finds its slot after they
// change.
bool SameItem(const kvx::c_calibration_info& a, const kvx::c_calibration_info& b)
{
    // One item: its id and the inputs it holds for.
    return a.id == b.id && a.channel_mask == b.channel_mask && a.impedance_mask == b.impedance_mask &&
           a.coupling_mask == b.coupling_mask && a.input_range_mask == b.input_range_mask;
}

// Each record's position in the database, or false for one it lacks.
bool CalibrationSlots(const StandInScript& s, const kvx::c_calibration_info* infos, u32 count,
                      std::vector<std::size_t>& slots)
{
    // Works as ConfigSlots does, with SameItem as the match; among equal records the first one
    // wins.
    slots.clear();
    for (u32 i = 0; i < count; ++i) {
        const auto it = std::find_if(s.calibrationRecords.begin(), s.calibrationRecords.end(),
                                     [&](const kvx::c_calibration_info& r) { return SameItem(r, infos[i]); });
        if (it == s.calibrationRecords.end())
            return false;
        slots.push_back(static_cast<std::size_t>(it - s.calibrationRecords.begin()));
    }
    return true;
}

u32 Impl(tag_KorvelGetCalibrationValues, Ret<u32>, u32 code, handle board, u32 store,
         const kvx::c_calibration_info* infos, u64* values, u32 count)
{
    StandInScript& s = Script();
    std::lock_guard lock(s.mutex);
    std::vector<std::size_t> slots;
    if (code != kSuccess)
        return code;
    if (!BoardOf(board))
        return kInvalidHandle;
    // A store that has no values yet is refused like an unknown record; only setting creates one.
    const auto stored = s.storeValues.find(store);
    if (stored == s.storeValues.end() || !CalibrationSlots(s, infos, count, slots))
        return kInvalidIndex;
    for (u32 i = 0; i < count; ++i)
        values[i] = stored->second.at(slots[i]);
    return code;
}

u32 Impl(tag_KorvelSetCalibrationValues, Ret<u32>, u32 code, handle board, u32 store,
         const kvx::c_calibration_info* infos, const u64* values, u32 count)
{
    StandInScript& s = Script();
    std::lock_guard lock(s.mutex);
    std::vector<std::size_t> slots;
    if (code != kSuccess)
        return code;
    if (!BoardOf(board))
        return kInvalidHandle;
    // Kept before the records are looked up, so a test also sees what a refused request carried.
    s.lastSetStore = store;
    s.lastSetRecords.assign(infos, infos + count);
    s.lastSetValues.assign(values, values + count);
    if (!CalibrationSlots(s, infos, count, slots))
        return kInvalidIndex;
    // Creates the store on its first use. resize adds zeros, so with 5 records and only slot 2
    // set, the other four read back as 0.
    std::vector<u64>& stored = s.storeValues[store];
    stored.resize(s.calibrationRecords.size());
    for (u32 i = 0; i < count; ++i)
        stored[slots[i]] = values[i];
    return code;
}

// --- sample filling: memcpy from a table of counting words ---

struct CountingTables
{
    // Two full cycles each, so one copy can start at any value and run a whole cycle without
    // wrapping: from 65535, 65536 words end at index 131070, inside the 131072.
    std::uint16_t words[2 * 65536];
    std::uint8_t bytes[2 * 256];
    CountingTables()
    {
        for (std::uint32_t i = 0; i < 2 * 65536; ++i)
            words[i] = static_cast<std::uint16_t>(i);
        for (std::uint32_t i = 0; i < 2 * 256; ++i)
            bytes[i] = static_cast<std::uint8_t>(i);
    }
};

const CountingTables& Tables()
{
    // Built once on first use. The tables take 256 KiB and 512 bytes, so they are better kept
    // static than on a stack.
    static const CountingTables tables;
    return tables;
}

// count elements of size bytes (1 or 2) counting up from first.
void FillCounting(void* target, std::uint64_t count, std::int32_t size, std::uint16_t first)
{
    const CountingTables& t = Tables();
    auto* out = static_cast<std::uint8_t*>(target);
    // Single bytes count from the low byte of first: 0x1234 starts at 0x34 and wraps after 0xFF.
    if (size == 1) {
        std::uint8_t v = static_cast<std::uint8_t>(first);
        while (count > 0) {
            const std::uint64_t n = std::min<std::uint64_t>(count, 256);
            std::memcpy(out, t.bytes + v, n);
            out += n;
            count -= n;
            v = static_cast<std::uint8_t>(v + n);
        }
        return;
    }
    std::uint16_t v = first;
    while (count > 0) {
        // A copy is at most one cycle long. From 65530, 10 words give 65530 to 65535 and then 0 to
        // 3; after a full cycle v is back where it was, so the count goes on without a break.
        const std::uint64_t n = std::min<std::uint64_t>(count, 65536);
        std::memcpy(out, t.words + v, n * 2);
        out += n * 2;
        count -= n;
        v = static_cast<std::uint16_t>(v + n);
    }
}

void FillRecord(std::uint32_t board, i32 channel, void* buffer, i32 size, i32 record, i64 offset, i32 length)
{
    // Nothing is written for other element sizes or an empty length; the entry still answers its
    // code.
    if (!buffer || length <= 0 || (size != 1 && size != 2))
        return;
    // channel is a bit mask, and the position of its lowest set bit is the index: 1 gives 0, 4
    // gives 2. length counts elements, not bytes.
    const auto index = static_cast<std::uint32_t>(std::countr_zero(static_cast<std::uint32_t>(channel)));
    FillCounting(buffer, static_cast<std::uint64_t>(length), size,
                 StandInWord(board, index, static_cast<std::uint32_t>(record), offset));
}

// A streaming buffer: counting words stamped with the board and buffer number, its first 8
// bytes the buffer number itself.
void FillStream(std::uint32_t board, void* buffer, std::uint64_t bytes, std::uint32_t number)
{
    if (!buffer || bytes == 0)
        return;
    // For 11 bytes, five words fill bytes 0 to 9, the odd byte 10 is zeroed, and the number then
    // overwrites bytes 0 to 7. The stamp has to come last, or the words would cover it.
    FillCounting(buffer, bytes / 2, 2, StandInWord(board, 0, 0, 0, number));
    if (bytes & 1)
        static_cast<std::uint8_t*>(buffer)[bytes - 1] = 0;
    const std::uint64_t stamp = number;
    std::memcpy(buffer, &stamp, std::min<std::uint64_t>(bytes, 8));
}

u32 Impl(tag_KorvelRead, Ret<u32>, u32 code, handle board, i32 channel, void* buffer, i32 size, i32 record,
         i32 offset, i32 length)
{
    std::uint32_t b;
    {
        // Held only for the lookup, so a long fill does not block other entries. Board 0 stands
        // for filling turned off as well as an unknown handle; either way the buffer stays as it
        // was and the code is returned.
        std::lock_guard lock(Script().mutex);
        b = Script().fill ? BoardOf(board) : 0;
    }
    if (code == kSuccess && b)
        FillRecord(b, channel, buffer, size, record, offset, length);
    return code;
}

u32 Impl(tag_KorvelReadEx, Ret<u32>, u32 code, handle board, i32 channel, void* buffer, i32 size, i32 record,
         i64 offset, i32 length)
{
    std::uint32_t b;
    {
        std::lock_guard lock(Script().mutex);
        b = Script().fill ? BoardOf(board) : 0;
    }
    if (code == kSuccess && b)
        FillRecord(b, channel, buffer, size, record, offset, length);
    return code;
}

// The program's Pixfold call: the window's bytes (bytesPerSample holds them) of one record.
u32 Impl(tag_KorvelPixfold, Ret<u32>, u32 code, handle board, void*, u32, void* output, i32 bytes, u32, i32,
         i32 channel, i32 record, i32 start, u32* written)
{
    std::uint32_t b;
    {
        std::lock_guard lock(Script().mutex);
        b = Script().fill ? BoardOf(board) : 0;
    }
    if (code == kSuccess && b && output && bytes > 0) {
        // bytes is a size in bytes, while FillRecord counts elements: 4096 bytes make 2048 words,
        // beginning at sample start.
        FillRecord(b, channel, output, 2, record, start, bytes / 2);
        if (written)
            *written = static_cast<u32>(bytes);
    }
    return code;
}

// Per record: the timestamp words (record << 8 | board, record) and the trigger source (the
// entry's number plus the record).
u32 Impl(tag_KorvelGetTriggerAddress, Ret<u32>, u32 code, handle board, u32 record, u32* address, u32* high,
         u32* low)
{
    std::lock_guard lock(Script().mutex);
    const std::uint32_t b = BoardOf(board);
    if (code == kSuccess && b && Script().fill) {
        if (address)
            *address = record;
        // The shift binds before the or: record 3 on board 2 gives 3 * 256 + 2 = 770 here, and 3
        // in low.
        if (high)
            *high = record << 8 | b;
        if (low)
            *low = record;
    }
    return code;
}

u32 Impl(tag_KorvelGetWhoTriggeredBySystemID, Ret<u32>, u32 code, u32, u32, u32 record)
{
    std::lock_guard lock(Script().mutex);
    // With code 2 and record 5 the answer is 7, so a test can tell the records apart.
    return Script().fill ? code + record : code;
}

// --- asynchronous reads: one completion thread, buffers in post order ---

struct Pending
{
    // buffer and overlapped belong to the caller and must stay valid until the read completes,
    // which happens on another thread.
    std::uint32_t board;
    void* buffer;
    std::uint32_t bytes;
    platform::OVERLAPPED* overlapped;
    std::uint32_t number;
};

// Post queues a read and one worker thread finishes them first in, first out. m_mutex guards the
// queue, the stop flag and the abort count, and it is never held together with the script's mutex,
// so the two cannot deadlock.
class Completions
{
public:
    void Post(const Pending& p)
    {
        std::lock_guard lock(m_mutex);
        // The thread starts with the first post, and again with the first post after Stop, since a
        // joined thread is no longer joinable. m_stop has to be cleared before it runs, or it
        // could end at once.
        if (!m_thread.joinable()) {
            m_stop = false;
            m_thread = std::thread([this] { Run(); });
        }
        m_queue.push_back(p);
        m_cv.notify_all();
    }
    // Everything still queued completes as aborted; later posts complete as usual.
    void Abort()
    {
        std::lock_guard lock(m_mutex);
        // A count is enough because the queue keeps its order: with 3 queued, an abort sets 3, and
        // a fourth read posted later stands behind them and completes normally. A read the thread
        // has already taken is not affected.
        m_aborted = m_queue.size();
        m_cv.notify_all();
    }
    void Stop()
    {
        {
            // The lock must be gone before join, because Run needs it to drain the queue and
            // leave.
            std::lock_guard lock(m_mutex);
            m_stop = true;
            m_aborted = m_queue.size();
            m_cv.notify_all();
        }
        if (m_thread.joinable())
            m_thread.join();
        std::lock_guard lock(m_mutex);
        // Run leaves only when the queue is empty, so what was queued has completed as aborted by
        // now. This clears what was posted after the thread's last look.
        m_queue.clear();
        m_aborted = 0;
    }
    // A std::thread destroyed while still joinable ends the program, so the destructor has to join
    // it.
    ~Completions() { Stop(); }

private:
    void Run()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            // The predicate covers spurious wake-ups and posts made before the wait began.
            m_cv.wait(lock, [this] { return m_stop || !m_queue.empty(); });
            if (m_queue.empty()) {
                if (m_stop)
                    return;
                continue;
            }
            const Pending p = m_queue.front();
            m_queue.pop_front();
            // Read and lowered under the same lock as the pop, so the count stays in step with the
            // front of the queue.
            const bool aborted = m_aborted > 0;
            if (aborted)
                --m_aborted;
            // Complete may sleep and calls the signal function; holding the lock meanwhile would
            // block posts and aborts.
            lock.unlock();
            Complete(p, aborted);
            lock.lock();
        }
    }

    static void Complete(const Pending& p, bool aborted)
    {
        StandInScript& s = Script();
        StandInScript::Completion c;
        StandInScript::SignalFn signal;
        {
            // The script's answers are copied out, so the delay below does not hold up the other
            // entries.
            std::lock_guard lock(s.mutex);
            const auto it = s.completions.find(p.number);
            if (it != s.completions.end())
                c = it->second;
            signal = s.signal;
        }
        if (c.delayMs && !aborted)
            std::this_thread::sleep_for(std::chrono::milliseconds(c.delayMs));
        // An abort overrides the scripted error and, as above, skips the delay.
        std::uint32_t error = aborted ? 995 : c.error;
        std::uint32_t bytes = 0;
        if (error == 0) {
            // shortBy is capped so the difference cannot wrap: 4096 bytes short by 96 leave 4000,
            // short by 5000 leave 0. A failed read reports 0 bytes and leaves the buffer alone.
            bytes = p.bytes - std::min(c.shortBy, p.bytes);
            FillStream(p.board, p.buffer, bytes, p.number);
        }
        // The results and the completed count have to be in place before the signal, since the
        // woken thread may read them at once. After the signal its owner may reuse the structure,
        // so nothing here touches it again.
        p.overlapped->Internal = error;
        p.overlapped->InternalHigh = bytes;
        {
            std::lock_guard lock(s.mutex);
            ++s.asyncCompleted;
        }
        if (signal && p.overlapped->hEvent)
            signal(p.overlapped->hEvent);
    }

    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<Pending> m_queue;
    std::thread m_thread;
    bool m_stop = false;
    std::size_t m_aborted = 0; // the first this many queued complete as aborted
};

Completions& AsyncCompletions()
{
    static Completions completions;
    return completions;
}

u32 Impl(tag_KorvelAsyncRead, Ret<u32>, u32 code, handle board, void* buffer, u32 bytes, void* overlapped)
{
    StandInScript& s = Script();
    Pending p{};
    {
        std::lock_guard lock(s.mutex);
        p.board = s.fill ? BoardOf(board) : 0;
        // Only the scripted code 585 queues a read. Any other is the immediate result, and no
        // completion follows; the same goes for filling turned off, an unknown board or a null
        // overlapped.
        if (code != 585 || !p.board || !overlapped)
            return code;
        // Numbers run from 0 and pick the scripted completion. Counting before Post keeps a quick
        // completion from getting ahead of asyncPosted; 5 posted and 3 completed make 2 in flight.
        p.number = s.asyncPosted++;
        s.maxPending = std::max(s.maxPending, s.asyncPosted - s.asyncCompleted);
    }
    p.buffer = buffer;
    p.bytes = bytes;
    p.overlapped = static_cast<platform::OVERLAPPED*>(overlapped);
    AsyncCompletions().Post(p);
    return code;
}

u32 Impl(tag_KorvelAbortAsyncRead, Ret<u32>, u32 code, handle)
{
    if (code == kSuccess)
        AsyncCompletions().Abort();
    return code;
}

// --- AutoDMA: each poll hands out the next buffer, filled ---

u32 Impl(tag_KorvelGetNextAutoDMABuffer, Ret<u32>, u32 code, handle board, void* bufferA, void*, i32* which,
         u32*, i32* error, u32, u32, i32*, u32*)
{
    StandInScript& s = Script();
    std::uint32_t b, number;
    std::uint64_t bytes;
    {
        std::lock_guard lock(s.mutex);
        b = BoardOf(board);
        if (!s.fill || code != kSuccess)
            return code;
        // -1 says no buffer was handed out; it is replaced by 0 only after the fill.
        if (which)
            *which = -1;
        // Once the limit is reached, polls get the scripted end code and status, and the buffer is
        // not written.
        if (s.autoDmaBuffers >= s.autoDmaLimit) {
            if (error)
                *error = s.autoDmaStatus;
            return s.autoDmaEndCode;
        }
        bytes = s.autoDmaBytes;
        // Zero means derive the size from the latest KorvelStartAutoDMA call. Channel mask 3, 2048
        // samples and 10 records give 2 * 2048 * 10 * 2 = 81920 bytes. The cast keeps the low 32
        // bits, so a sign-extended mask is not counted too high. Without such a call the size
        // stays 0 and nothing is filled.
        if (bytes == 0) {
            const std::vector<std::uint64_t>& start = s.entries["KorvelStartAutoDMA"].args;
            // (board, block, header, channels, offset, samples, records, ...)
            if (start.size() > 6)
                bytes = static_cast<std::uint64_t>(std::popcount(static_cast<std::uint32_t>(start[3]))) *
                        start[5] * start[6] * 2;
        }
        number = s.autoDmaBuffers++;
    }
    FillStream(b, bufferA, bytes, number);
    // bufferA is the only one ever filled, hence index 0.
    if (which)
        *which = 0;
    if (error)
        *error = 0;
    return code;
}

// Runs the script's hook when the entry returns.
struct CallAfter
{
    const char* name;
    ~CallAfter()
    {
        StandInScript& s = Script();
        StandInScript::CallHook hook;
        void* context;
        {
            // The hook is copied and called after the lock is released, so it may lock the script
            // itself. It runs for failed calls as well.
            std::lock_guard lock(s.mutex);
            hook = s.afterCall;
            context = s.afterCallContext;
        }
        if (hook)
            hook(name, context);
    }
};

// The call's code first, then the entry's work with the same arguments.
template <class Tag, class R> struct Finisher
{
    // A member rather than an argument, because the macro below can only append the entry's own
    // parenthesised argument list.
    std::uint32_t code;
    template <class... A> R operator()(A... args) const { return Impl(Tag{}, Ret<R>{}, code, args...); }
};

} // namespace

// Gives tests the same object the entries read and write; its mutex guards it once other threads
// are calling.
STANDIN_EXPORT StandInScript* KvxStandInScript()
{
    return &Script();
}

// Ends the completion thread; what is still queued is dropped.
STANDIN_EXPORT void KvxStandInStopCompletions()
{
    // The thread first completes queued reads as aborted, without their delays. A later
    // asynchronous read starts a new thread.
    AsyncCompletions().Stop();
}

// The file version the program shows for the library.
STANDIN_EXPORT const KorvelVersionInfo* KorvelGetVersionInfo()
{
    static const KorvelVersionInfo info{sizeof(KorvelVersionInfo), "7.11.0.1", "KorvelTech driver stand-in",
                                        nullptr};
    return &info;
}

// The name pasted and quoted before expansion: a variant's omitted entry is defined under
// another name, its script and work stay the entry's.
#define STANDIN_ENTRY(name, tag, text, result, params, args)                                                 \
    STANDIN_EXPORT result name params                                                                        \
    {                                                                                                        \
        const std::uint32_t scripted_ = Recorder{text} args;                                                 \
        const CallAfter after_{text};                                                                        \
        return Finisher<tag, result>{scripted_} args;                                                        \
    }
// With -DKorvelRead=KorvelRead_omitted the function is exported as KorvelRead_omitted, but # and
// ## see the unexpanded name, so the tag stays tag_KorvelRead and the script's key "KorvelRead".
#define STANDIN_BINDING(name, required, result, params, args, stub)                                          \
    STANDIN_ENTRY(name, tag_##name, #name, result, params, args)
#define STANDIN_ONLY(name, result, params, args, stub)                                                       \
    STANDIN_ENTRY(name, tag_##name, #name, result, params, args)
// Each entry records the call first, then does its work, and runs the hook last: after_ is
// destroyed only once the return value has been made.
KVX_BINDING_ENTRIES(STANDIN_BINDING)
KVX_STUB_ONLY_ENTRIES(STANDIN_ONLY)
