/*
 * Plays the vendor driver in memory, so code that talks through theDriverApi can be tested without
 * hardware. The constructor puts plain functions into an entry table and binds it; each of those
 * functions finds the live object through g_current, counts its call and then reads or changes the
 * object's public state. Most of them work in the same order: planned failure, handle check, then
 * the work itself. Tests prepare the state beforehand and look at the calls and recorded values
 * afterwards. One object may live at a time, and it must outlive every call made through the
 * table.
 */
#include "FakeDriver.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace korvel::test {

namespace {

// The driver entries are plain function pointers with no room for an object, so they reach their
// state through this. The constructor sets it and the destructor clears it.
FakeDriver* g_current = nullptr;
int g_module = 0; // its address stands for the module handle

// Success is not 0 here, which leaves 0 free for Enter to mean that no failure is planned.
constexpr std::uint32_t kSuccess = 512;
constexpr std::uint32_t kInvalidHandle = 572;
constexpr std::uint32_t kInvalidIndex = 539;

// Counts the call and answers a failure code put in place for the entry, else 0.
std::uint32_t Enter(const char* name)
{
    // The count rises before the failure lookup, so calls that are made to fail are counted too.
    // Entries that ignore the result, such as GetBoardKind, are counted but cannot be made to fail
    // this way.
    FakeDriver& d = FakeDriver::Current();
    ++d.calls[name];
    const auto it = d.fail.find(name);
    return it == d.fail.end() ? 0 : it->second;
}

// An item is known by its id and all four masks together, so two records with the same id but
// different input ranges are separate items.
bool SameItem(const kvx::c_calibration_info& a, const kvx::c_calibration_info& b)
{
    return a.id == b.id && a.channel_mask == b.channel_mask && a.impedance_mask == b.impedance_mask &&
           a.coupling_mask == b.coupling_mask && a.input_range_mask == b.input_range_mask;
}

// The board number of a handle; 0 for a handle that is no board's.
std::uint32_t BoardOf(void* handle)
{
    const FakeDriver& d = FakeDriver::Current();
    // Only boards up to the present boardCount are known. With boardCount 2 the handle of board 3
    // gives 0, which callers treat as an invalid handle.
    for (std::uint32_t b = 1; b <= d.boardCount; ++b)
        if (handle == FakeDriver::BoardHandle(b))
            return b;
    return 0;
}

void* GetBoardBySystemID(std::uint32_t system, std::uint32_t board)
{
    Enter("KorvelGetBoardBySystemID");
    // There is one system, number 1, and its boards count from 1. With boardCount 2, system 1
    // board 2 gets a handle, while board 0, board 3 or any board of system 2 gets null.
    return system == 1 && board >= 1 && board <= FakeDriver::Current().boardCount
               ? FakeDriver::BoardHandle(board)
               : nullptr;
}

std::uint32_t GetBoardKind(void* board)
{
    Enter("KorvelGetBoardKind");
    const FakeDriver& d = FakeDriver::Current();
    const std::uint32_t b = BoardOf(board);
    if (!b)
        return 0;
    // A kind set for this one board wins over boardKind, which serves all boards without their
    // own.
    const auto it = d.boardKinds.find(b);
    return it == d.boardKinds.end() ? d.boardKind : it->second;
}

std::uint32_t NumOfSystems()
{
    Enter("KorvelNumOfSystems");
    // With no boards there is no system either, in step with the board count given for system 1.
    return FakeDriver::Current().boardCount ? 1 : 0;
}

std::uint32_t BoardsInSystemBySystemID(std::uint32_t system)
{
    Enter("KorvelBoardsInSystemBySystemID");
    return system == 1 ? FakeDriver::Current().boardCount : 0;
}

std::uint32_t SetLED(void* board, std::int32_t state)
{
    if (const auto rc = Enter("KorvelSetLED"))
        return rc;
    const std::uint32_t b = BoardOf(board);
    if (!b)
        return kInvalidHandle;
    // Reached only after the failure and handle checks, so leds holds the accepted calls alone, in
    // order.
    FakeDriver::Current().leds.emplace_back(b, state);
    return kSuccess;
}

std::uint32_t GetCPLDVersion(void* board, std::uint8_t* major, std::uint8_t* minor)
{
    if (const auto rc = Enter("KorvelGetCPLDVersion"))
        return rc;
    if (!BoardOf(board))
        return kInvalidHandle;
    *major = FakeDriver::Current().cpldVersion[0];
    *minor = FakeDriver::Current().cpldVersion[1];
    return kSuccess;
}

std::uint32_t QueryCapability(void* board, std::uint32_t capability, std::uint32_t, std::uint32_t* value)
{
    if (const auto rc = Enter("KorvelQueryCapability"))
        return rc;
    const std::uint32_t b = BoardOf(board);
    if (!b)
        return kInvalidHandle;
    const auto& all = FakeDriver::Current().capabilities;
    const auto it = all.find({b, capability});
    // A capability not set for this board is refused, and value is left untouched.
    if (it == all.end())
        return 513;
    *value = it->second;
    return kSuccess;
}

std::uint32_t SerialEepromRead(void* board, std::int32_t, void* buffer, std::uint32_t size)
{
    if (const auto rc = Enter("PlxSerialEepromRead"))
        return rc;
    const std::uint32_t b = BoardOf(board);
    if (!b)
        return kInvalidHandle;
    const auto& all = FakeDriver::Current().eeproms;
    const auto it = all.find(b);
    // Clearing first means a short image is followed by zeros: 4 stored bytes read into 16 give
    // those 4 and then 12 zeros. A board without an image reads as all zeros and still succeeds.
    std::memset(buffer, 0, size);
    if (it != all.end())
        std::memcpy(buffer, it->second.data(), std::min<std::size_t>(size, it->second.size()));
    return kSuccess;
}

// A register that was never set reads as 0, because the lookup creates a missing entry with that
// value.
std::uint32_t ReadRegister(void* board, std::uint32_t reg, std::uint32_t* value, std::uint32_t access)
{
    FakeDriver& d = FakeDriver::Current();
    // Noted before the checks, so a test can see the access code even of a call that fails.
    d.lastAccessCode = access;
    if (const auto rc = Enter("KorvelReadRegister"))
        return rc;
    const std::uint32_t b = BoardOf(board);
    if (!b)
        return kInvalidHandle;
    *value = d.registers[{b, reg}];
    return kSuccess;
}

std::uint32_t WriteRegister(void* board, std::uint32_t reg, std::uint32_t value, std::uint32_t access)
{
    FakeDriver& d = FakeDriver::Current();
    d.lastAccessCode = access;
    if (const auto rc = Enter("KorvelWriteRegister"))
        return rc;
    const std::uint32_t b = BoardOf(board);
    if (!b)
        return kInvalidHandle;
    std::uint32_t& stored = d.registers[{b, reg}];
    // Bits set in the mask keep their stored value and the rest come from the caller. With 0xF0
    // stored, a mask of 0xC0 and 0x0F written, the result is 0xC0 | 0x0F = 0xCF. Without a mask
    // the whole value is replaced.
    const auto fixed = d.readOnlyBits.find({b, reg});
    const std::uint32_t keep = fixed == d.readOnlyBits.end() ? 0 : fixed->second;
    stored = (stored & keep) | (value & ~keep);
    return kSuccess;
}

std::uint32_t GetSerialNumber(void* board, char* buffer, std::int32_t size)
{
    if (const auto rc = Enter("KorvelGetSerialNumber"))
        return rc;
    const std::uint32_t b = BoardOf(board);
    if (!b)
        return kInvalidHandle;
    const auto& all = FakeDriver::Current().serialTexts;
    const auto it = all.find(b);
    // A board without a serial text fails here and the buffer is not written.
    if (it == all.end())
        return 513;
    // Cuts the text to fit and still ends it with a null: "12345" into a size of 4 gives "123".
    std::snprintf(buffer, static_cast<std::size_t>(size), "%s", it->second.c_str());
    return kSuccess;
}

// Shared by the three version entries. The name is passed on to Enter, so each is counted and
// failed on its own, and the array reference makes the compiler insist on exactly three parts.
std::uint32_t GetVersion(const char* name, const std::uint8_t (&version)[3], std::uint8_t* major,
                         std::uint8_t* minor, std::uint8_t* patch)
{
    if (const auto rc = Enter(name))
        return rc;
    *major = version[0];
    *minor = version[1];
    *patch = version[2];
    return kSuccess;
}

std::uint32_t GetDriverVersion(std::uint8_t* major, std::uint8_t* minor, std::uint8_t* patch)
{
    return GetVersion("KorvelGetDriverVersion", FakeDriver::Current().driverVersion, major, minor, patch);
}

std::uint32_t GetSDKVersion(std::uint8_t* major, std::uint8_t* minor, std::uint8_t* patch)
{
    // Takes apiVersion, the same field GetKVXApiVersion reports, so the two cannot disagree.
    return GetVersion("KorvelGetSDKVersion", FakeDriver::Current().apiVersion, major, minor, patch);
}

std::uint32_t GetKVXApiVersion(void*, std::uint8_t* major, std::uint8_t* minor, std::uint8_t* patch,
                               const char** text)
{
    const auto rc =
        GetVersion("KorvelGetKVXApiVersion", FakeDriver::Current().apiVersion, major, minor, patch);
    // The text stays owned by the FakeDriver, so the pointer holds only until apiVersionText
    // changes or the object goes. On failure the caller's pointer is left alone.
    if (rc == kSuccess)
        *text = FakeDriver::Current().apiVersionText.c_str();
    return rc;
}

const char* ErrorToText(std::uint32_t)
{
    // The result is dropped since this entry returns text and not a code; a planned failure
    // changes nothing here.
    Enter("KorvelErrorToText");
    const char* text = FakeDriver::Current().errorText;
    return text ? text : "Unknown";
}

std::uint32_t GetBoardConfigInfos(void* board, std::uint32_t* ids, std::uint32_t capacity,
                                  std::uint32_t* count)
{
    if (const auto rc = Enter("KorvelGetBoardConfigInfos"))
        return rc;
    // Configuration items exist for the default handle alone. Other boards are refused here even
    // where BoardOf would accept them.
    if (board != FakeDriver::BoardHandle())
        return kInvalidHandle;
    const auto& all = FakeDriver::Current().configIds;
    // Reports how many items exist, not how many were copied. A caller can pass null ids to learn
    // the size and then ask again: with 5 items and a capacity of 3, count is 5 and 3 ids are
    // copied.
    if (count)
        *count = static_cast<std::uint32_t>(all.size());
    if (ids)
        std::copy_n(all.begin(), std::min<std::size_t>(capacity, all.size()), ids);
    return kSuccess;
}

std::uint32_t GetBoardConfigValues(void* board, const std::uint32_t* ids, std::uint64_t* values,
                                   std::uint32_t count)
{
    if (const auto rc = Enter("KorvelGetBoardConfigValues"))
        return rc;
    if (board != FakeDriver::BoardHandle())
        return kInvalidHandle;
    const FakeDriver& d = FakeDriver::Current();
    for (std::uint32_t i = 0; i < count; ++i) {
        const auto it = std::find(d.configIds.begin(), d.configIds.end(), ids[i]);
        // One unknown id ends the call, with the values before it already filled in.
        if (it == d.configIds.end())
            return kInvalidIndex;
        // configIds and configValues run in parallel, so a position found in the first is the
        // index into the second.
        values[i] = d.configValues[static_cast<std::size_t>(it - d.configIds.begin())];
    }
    return kSuccess;
}

std::uint32_t SetBoardConfigValues(void* board, const std::uint32_t* ids, const std::uint64_t* values,
                                   std::uint32_t count)
{
    if (const auto rc = Enter("KorvelSetBoardConfigValues"))
        return rc;
    if (board != FakeDriver::BoardHandle())
        return kInvalidHandle;
    FakeDriver& d = FakeDriver::Current();
    // Items are written one by one, so those ahead of an unknown id keep their new values although
    // the call fails.
    for (std::uint32_t i = 0; i < count; ++i) {
        const auto it = std::find(d.configIds.begin(), d.configIds.end(), ids[i]);
        if (it == d.configIds.end())
            return kInvalidIndex;
        if (ids[i] == 12) { // the text item: the driver copies the text
            // The 64-bit value carries the address of a null-terminated text. It is copied at
            // once, so the caller's buffer need only last for the call.
            const std::string text = reinterpret_cast<const char*>(static_cast<std::uintptr_t>(values[i]));
            d.writtenTexts.push_back(text);
            // Stores the address of the fake's own copy, so a later read of this item does not
            // lead back to the caller's buffer.
            d.SetText(ids[i], text);
        } else {
            d.configValues[static_cast<std::size_t>(it - d.configIds.begin())] = values[i];
        }
    }
    return kSuccess;
}

std::uint32_t GetCalibrationInfos(void* board, kvx::c_calibration_info* infos, std::uint32_t capacity,
                                  std::uint32_t* count)
{
    if (const auto rc = Enter("KorvelGetCalibrationInfos"))
        return rc;
    if (board != FakeDriver::BoardHandle())
        return kInvalidHandle;
    const auto& all = FakeDriver::Current().calibrationRecords;
    // The total again, whatever the capacity, so the two-step query works as it does for
    // configuration items.
    if (count)
        *count = static_cast<std::uint32_t>(all.size());
    if (infos)
        std::copy_n(all.begin(), std::min<std::size_t>(capacity, all.size()), infos);
    return kSuccess;
}

std::uint32_t GetCalibrationValues(void* board, std::uint32_t store, const kvx::c_calibration_info* infos,
                                   std::uint64_t* values, std::uint32_t count)
{
    if (const auto rc = Enter("KorvelGetCalibrationValues"))
        return rc;
    if (board != FakeDriver::BoardHandle())
        return kInvalidHandle;
    const FakeDriver& d = FakeDriver::Current();
    const auto stored = d.storeValues.find(store);
    // A store that holds no values is refused before any item is looked at, even when count is 0.
    if (stored == d.storeValues.end())
        return kInvalidIndex;
    for (std::uint32_t i = 0; i < count; ++i) {
        const auto it = std::find_if(d.calibrationRecords.begin(), d.calibrationRecords.end(),
                                     [&](const kvx::c_calibration_info& r) { return SameItem(r, infos[i]); });
        if (it == d.calibrationRecords.end())
            return kInvalidIndex;
        // Each store lists its values in the order of calibrationRecords. The checked at() throws
        // if a test gave the store fewer values than there are records.
        values[i] = stored->second.at(static_cast<std::size_t>(it - d.calibrationRecords.begin()));
    }
    return kSuccess;
}

std::uint32_t SetCalibrationValues(void* board, std::uint32_t store, const kvx::c_calibration_info* infos,
                                   const std::uint64_t* values, std::uint32_t count)
{
    if (const auto rc = Enter("KorvelSetCalibrationValues"))
        return rc;
    if (board != FakeDriver::BoardHandle())
        return kInvalidHandle;
    FakeDriver& d = FakeDriver::Current();
    // The request is noted in full before items are matched, so a test can inspect it even when an
    // unknown item makes the call fail.
    d.lastSetStore = store;
    d.lastSetRecords.assign(infos, infos + count);
    d.lastSetValues.assign(values, values + count);
    auto& stored = d.storeValues[store];
    // The first write to a store creates it, and items not written hold 0. With three records,
    // writing 7 to the second leaves 0, 7, 0.
    stored.resize(d.calibrationRecords.size(), 0);
    for (std::uint32_t i = 0; i < count; ++i) {
        const auto it = std::find_if(d.calibrationRecords.begin(), d.calibrationRecords.end(),
                                     [&](const kvx::c_calibration_info& r) { return SameItem(r, infos[i]); });
        if (it == d.calibrationRecords.end())
            return kInvalidIndex;
        stored[static_cast<std::size_t>(it - d.calibrationRecords.begin())] = values[i];
    }
    return kSuccess;
}

std::uint32_t GetPowerMonitorChannels(void* board, std::uint32_t, kvx::c_power_monitor_channel*,
                                      std::uint32_t* count, std::uint32_t*)
{
    if (const auto rc = Enter("KorvelGetPowerMonitorChannels"))
        return rc;
    if (board != FakeDriver::BoardHandle())
        return kInvalidHandle;
    // Only the number of channels is given; the channel array and the last output are not written.
    if (count)
        *count = FakeDriver::Current().powerMonitorChannels;
    return kSuccess;
}

} // namespace

FakeDriver::FakeDriver()
{
    // Checked before anything is changed, so a second object that throws leaves the first one
    // bound and current.
    if (g_current)
        throw std::logic_error("one FakeDriver at a time");
    // Set before the table is bound, because the bound functions dereference it.
    g_current = this;
    entries.KorvelGetBoardBySystemID = &GetBoardBySystemID;
    entries.KorvelGetBoardKind = &GetBoardKind;
    entries.KorvelGetSDKVersion = &GetSDKVersion;
    entries.KorvelGetDriverVersion = &GetDriverVersion;
    entries.KorvelErrorToText = &ErrorToText;
    entries.KorvelGetCalibrationInfos = &GetCalibrationInfos;
    entries.KorvelSetCalibrationValues = &SetCalibrationValues;
    entries.KorvelGetCalibrationValues = &GetCalibrationValues;
    entries.KorvelGetBoardConfigInfos = &GetBoardConfigInfos;
    entries.KorvelSetBoardConfigValues = &SetBoardConfigValues;
    entries.KorvelGetBoardConfigValues = &GetBoardConfigValues;
    entries.KorvelGetKVXApiVersion = &GetKVXApiVersion;
    entries.KorvelNumOfSystems = &NumOfSystems;
    entries.KorvelBoardsInSystemBySystemID = &BoardsInSystemBySystemID;
    entries.KorvelSetLED = &SetLED;
    entries.KorvelGetCPLDVersion = &GetCPLDVersion;
    entries.KorvelQueryCapability = &QueryCapability;
    entries.PlxSerialEepromRead = &SerialEepromRead;
    entries.KorvelReadRegister = &ReadRegister;
    entries.KorvelWriteRegister = &WriteRegister;
    entries.KorvelGetSerialNumber = &GetSerialNumber;
    entries.KorvelGetPowerMonitorChannels = &GetPowerMonitorChannels;
    theDriverApi.ForgetApiVersion();
    Rebind();
}

FakeDriver::~FakeDriver()
{
    // The driver API is unloaded while g_current still points here. The pointer is cleared last,
    // as the entry functions use it without a null check.
    theDriverApi.Unload();
    theDriverApi.ForgetApiVersion();
    theDriverApi.SetTrace(0);
    g_current = nullptr;
}

FakeDriver& FakeDriver::Current()
{
    // Needs a live FakeDriver, since there is no null check.
    return *g_current;
}

void FakeDriver::Rebind()
{
    // Passes entries as they stand now, including any a test has replaced since construction.
    theDriverApi.Bind(&g_module, entries);
}

namespace {

// Lends its address to entries without an implementation, so that a lookup by name finds something
// other than null.
void Placeholder() {}

} // namespace

bool FakeDriver::BindByName()
{
    std::size_t count = 0;
    const CDriverApi::EntryInfo* table = CDriverApi::LoadTable(count);
    return theDriverApi.BindByName(&g_module, [&](const char* name, std::string& error) -> void* {
        // Looked at first, so a name listed in missing fails to resolve even when the fake
        // implements it.
        if (std::find(missing.begin(), missing.end(), name) != missing.end()) {
            error = std::string("undefined symbol: ") + name;
            return nullptr;
        }
        for (std::size_t i = 0; i < count; ++i) {
            if (std::strcmp(table[i].name, name) != 0)
                continue;
            // Entries the double does not implement are present but never called here.
            void* address = table[i].fetch(entries);
            return address ? address : reinterpret_cast<void*>(&Placeholder);
        }
        error = "not in the table";
        return nullptr;
    });
}

void FakeDriver::SetText(std::uint32_t id, const std::string& text)
{
    // The address is handed out as a number, so m_texts must not move its elements as it grows; a
    // short string may keep its characters inside itself. Earlier texts stay in the list, so
    // addresses already read remain good.
    const char* address = m_texts.emplace_back(text).c_str();
    const auto value = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(address));
    const auto it = std::find(configIds.begin(), configIds.end(), id);
    // A new id is added to both lists together, which keeps their positions matched. A known id
    // only has its address replaced.
    if (it == configIds.end()) {
        configIds.push_back(id);
        configValues.push_back(value);
    } else {
        configValues[static_cast<std::size_t>(it - configIds.begin())] = value;
    }
}

} // namespace korvel::test
