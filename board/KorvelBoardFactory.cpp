/*
 * Answers questions about installed digitizer boards and creates their board objects by calling
 * the driver library on demand. The hardware queries turn a system id and board id into a driver
 * handle, check it for null, then make the driver call, so no handle is kept between calls.
 * Failures are mostly logged with a bracketed number and returned as false, 0 or null, while out
 * parameters may already be partly written. Naming a board also draws on the open board system in
 * CGlobal and on the coprocessor query, and the serial number text falls back through three
 * sources, the last being the EEPROM reader.
 */
#include "board/KorvelBoardFactory.h"

#include "board/Board.h"
#include "board/BoardSystem.h"
#include "board/BoardTypes.h"
#include "board/DriverApi.h"
#include "board/KorvelBoard.h"
#include "core/Global.h"
#include "core/LogFile.h"
#include "core/ResString.h"
#include "kvx/BoardCapabilities.h"
#include "kvx/BoardIdentity.h"
#include "resources/StringIds.h"

#include <cerrno>
#include <cmath>
#include <fmt/format.h>
#include <new>

namespace {

constexpr std::uint32_t kSuccess = CDriverApi::kApiSuccess;

// Gate for casting a raw driver code to kvx::board_type_t: GetBoardName, CreateBoard,
// GetChannelCount and the EEPROM serial path test it before they use the type. Code 0, which
// GetSystemBoardKind returns on failure, falls outside the range.
bool IsKnownBoardType(std::uint32_t type)
{
    return type >= 1 && type <= 58;
}

// The board with this id in the open board system of CGlobal, if that system is this one.
CBoard* FindOpenBoard(std::uint32_t systemId, std::uint32_t boardId)
{
    const auto& system = CGlobal::Instance().m_boardSystem;
    if (!system)
        return nullptr;
    // FindBoard takes only the board id, so board 1 of another system would also match; comparing
    // the system id afterwards rules that out.
    CBoard* board = system->FindBoard(boardId);
    return board && board->GetSystemId() == systemId ? board : nullptr;
}

} // namespace

CKorvelBoardFactory::~CKorvelBoardFactory() = default;

bool CKorvelBoardFactory::Open()
{
    return theDriverApi.IsLoaded();
}

bool CKorvelBoardFactory::IsOpen()
{
    return theDriverApi.IsLoaded();
}

void CKorvelBoardFactory::Close() {}

std::uint32_t CKorvelBoardFactory::GetSystemCount()
{
    return theDriverApi.NumOfSystems();
}

std::uint32_t CKorvelBoardFactory::GetBoardCount(std::uint32_t systemId)
{
    return theDriverApi.BoardsInSystemBySystemID(systemId);
}

// A null handle is the only failure reported to the caller. The later lookups merely refine the
// name, so a register read or coprocessor query that fails leaves out its suffix and the result is
// still true.
bool CKorvelBoardFactory::GetBoardName(std::uint32_t systemId, std::uint32_t boardId, std::string& text)
{
    void* handle = theDriverApi.GetBoardBySystemID(systemId, boardId);
    if (!handle) {
        LogPrintf("[007] KorvelGetBoardBySystemID (%d, %d) returned invalid handle", systemId, boardId);
        text = FormatResString(sid::UnknownSystem, systemId, boardId);
        return false;
    }
    const std::uint32_t type = theDriverApi.GetBoardKind(handle);
    std::string model;
    if (IsKnownBoardType(type))
        model = fmt::format("{}", static_cast<kvx::board_type_t>(type));
    else
        model = FormatResString(sid::UnknownSystem, systemId, boardId);
    // For this type the low byte of register 0 picks the model suffix. For example, 0x120000D6 has
    // low byte 0xD6, which is 214, and gives "-N5"; other values than the two tested add nothing.
    if (type == 29) {
        std::uint32_t value = 0;
        if (theDriverApi.ReadRegister(handle, 0, &value) == kSuccess) {
            if ((value & 0xFF) == 214)
                model += "-N5";
            else if ((value & 0xFF) == 163)
                model += "-J8";
        }
    }
    if (CBoard* board = FindOpenBoard(systemId, boardId)) {
        // The sample count picks the unit. From 2^30 up it is rounded to the nearest G, so 1.5 *
        // 2^30 shows as 2G; M and K are shifted down and so truncated. 134217728 gives 128M and
        // 65536 gives 64K, while 8192 and below is shown as FIFO.
        const std::uint64_t m = board->GetChannelInfo();
        const auto samples = static_cast<std::int64_t>(m);
        if (m >= (std::uint64_t{1} << 30))
            text =
                platform::Format("%s-%lldG", model,
                                 static_cast<std::int64_t>(std::llround(static_cast<double>(m) / (1 << 30))));
        else if (m >= (std::uint64_t{1} << 20))
            text = platform::Format("%s-%lldM", model, samples >> 20);
        else if (m < 8193)
            text = platform::Format("%s-FIFO", model);
        else
            text = platform::Format("%s-%lldK", model, samples >> 10);
    }
    bool has = false;
    int coprocessor = 0;
    // The call's result and the has flag are both needed: the call also succeeds for boards
    // without a coprocessor, and then has is false.
    if (GetCoprocessorType(systemId, boardId, has, coprocessor) && has) {
        if (coprocessor == 1)
            text += "-RT40";
        else if (coprocessor == 2)
            text += "-PW310";
    }
    return true;
}

std::uint32_t CKorvelBoardFactory::GetSystemBoardKind(std::uint32_t systemId)
{
    // Board 1 stands for the whole system here, so the answer is that board's kind whatever the
    // other boards are.
    void* handle = theDriverApi.GetBoardBySystemID(systemId, 1);
    if (!handle) {
        LogPrintf("[1237] KorvelGetBoardBySystemID (%d, %d) returned invalid handle", systemId, 1);
        return 0;
    }
    return theDriverApi.GetBoardKind(handle);
}

// Returns a board allocated with new, or null. The factory keeps no pointer to it, so releasing it
// is up to the caller. The type is checked first, so no board object is built around an unknown
// code.
CBoard* CKorvelBoardFactory::CreateBoard(std::uint32_t systemId, std::uint32_t boardId, int ringSize)
{
    void* handle = theDriverApi.GetBoardBySystemID(systemId, boardId);
    if (!handle) {
        LogPrintf("[011] KorvelGetBoardBySystemID (%d, %d) returned invalid handle", systemId, boardId);
        return nullptr;
    }
    const std::uint32_t type = theDriverApi.GetBoardKind(handle);
    if (!IsKnownBoardType(type)) {
        LogPrintf("[494] KorvelGetBoardKind (0x%p) returned unknown board %d", handle, type);
        return nullptr;
    }
    // The nothrow form turns a failed allocation of the object into a null pointer, which is
    // logged and returned like the other failures.
    CBoard* board = new (std::nothrow) CKorvelBoard(handle, systemId, boardId, type, ringSize);
    if (!board)
        LogPrintf("[013] New CKorvelBoard failed %d", ENOMEM);
    return board;
}

bool CKorvelBoardFactory::SetLED(std::uint32_t systemId, std::uint32_t boardId, int state)
{
    void* handle = theDriverApi.GetBoardBySystemID(systemId, boardId);
    if (!handle) {
        LogPrintf("[163] KorvelGetBoardBySystemID (%d, %d) returned invalid handle", systemId, boardId);
        return false;
    }
    // SetLED is the one call here whose result decides the outcome; state is handed to the driver
    // unchanged.
    const std::uint32_t rc = theDriverApi.SetLED(handle, state);
    if (rc != kSuccess) {
        LogPrintf("[164] KorvelSetLED (0x%p, %d) failed -- %d (%s)", handle, state, rc,
                  theDriverApi.ErrorToText(rc));
        return false;
    }
    return true;
}

VersionTriple CKorvelBoardFactory::GetApiVersion()
{
    // The binding can throw here; the exception ends in a log line and a default VersionTriple, so
    // callers need no handler.
    try {
        return theDriverApi.GetApiVersion();
    } catch (const std::exception&) {
        LogPrintf("Querying driver version failed");
        return VersionTriple();
    }
}

// Fills its three outputs one after the other and stops at the first failure. When the result is
// false, driverVersion and cpldWord may already hold new values.
bool CKorvelBoardFactory::GetCpldVersion(std::uint32_t systemId, std::uint32_t boardId,
                                         std::string& driverVersion, std::uint32_t& cpldWord,
                                         std::uint32_t& capability)
{
    if (!theDriverApi.IsLoaded())
        return false;
    void* handle = theDriverApi.GetBoardBySystemID(systemId, boardId);
    if (!handle) {
        LogPrintf("[165] KorvelGetBoardBySystemID (%d, %d) returned invalid handle", systemId, boardId);
        return false;
    }
    try {
        driverVersion = theDriverApi.GetDriverVersionText(handle);
    } catch (const std::exception&) {
        LogPrintf("Querying driver version failed");
        return false;
    }
    std::uint8_t major = 0, minor = 0;
    std::uint32_t rc = theDriverApi.GetCPLDVersion(handle, &major, &minor);
    if (rc != kSuccess) {
        LogPrintf("[005] KorvelGetCPLDVersion failed -- %d (%s)", rc, theDriverApi.ErrorToText(rc));
        return false;
    }
    // Packs the version with major in bits 16 to 23 and minor in bits 8 to 15, leaving the low
    // byte 0. Version 3.7 becomes 0x00030700, so two packed words compare in version order.
    cpldWord = static_cast<std::uint32_t>(major) << 16 | static_cast<std::uint32_t>(minor) << 8;
    rc = theDriverApi.QueryCapability(handle, 0x1000002C, 0, &capability);
    if (rc != kSuccess) {
        LogPrintf("[006] KorvelQueryCapability failed -- %d (%s)", rc, theDriverApi.ErrorToText(rc));
        return false;
    }
    return true;
}

bool CKorvelBoardFactory::ReadSerialEeprom(std::uint32_t systemId, std::uint32_t boardId,
                                           eeprom::Image& image)
{
    if (!theDriverApi.IsLoaded())
        return false;
    void* handle = theDriverApi.GetBoardBySystemID(systemId, boardId);
    if (!handle) {
        LogPrintf("[166] KorvelGetBoardBySystemID (%d, %d) returned invalid handle", systemId, boardId);
        return false;
    }
    // Clearing first means no stale bytes of the caller's image survive. If the loaded library
    // lacks the read entry, the method returns true with the image still all zero.
    image.fill(0);
    if (!theDriverApi.Entries().PlxSerialEepromRead)
        return true;
    const auto size = static_cast<std::uint32_t>(image.size());
    const std::uint32_t rc = theDriverApi.PlxSerialEepromRead(handle, 2, image.data(), size);
    if (rc != kSuccess) {
        LogPrintf("[167] PlxSerialEepromRead (0x%p, %d, 0x%p, %u) failed -- %d (%s)", handle, 2,
                  static_cast<void*>(image.data()), size, rc, theDriverApi.ErrorToText(rc));
        return false;
    }
    return true;
}

bool CKorvelBoardFactory::IsSimulator()
{
    return false;
}

// Runs two capability queries, lanes first and then speed. If the second fails, lanes has already
// been overwritten although the result is false.
bool CKorvelBoardFactory::GetLinkInfo(std::uint32_t systemId, std::uint32_t boardId, int& lanes,
                                      double& speed)
{
    bool pxiExpress = false;
    if (!IsPcieBoard(systemId, boardId, pxiExpress))
        return false;
    void* handle = theDriverApi.GetBoardBySystemID(systemId, boardId);
    if (!handle) {
        LogPrintf("[542] KorvelGetBoardBySystemID (%d, %d) returned invalid handle", systemId, boardId);
        return false;
    }
    std::uint32_t value = 0;
    std::uint32_t rc = theDriverApi.QueryCapability(handle, 0x10000031, 0, &value);
    if (rc != kSuccess) {
        LogPrintf("[543] KorvelQueryCapability (0x%p, %d, %d, 0x%p) failed -- %d (%s)", handle, 0x10000031, 0,
                  static_cast<void*>(&value), rc, theDriverApi.ErrorToText(rc));
        return false;
    }
    lanes = static_cast<int>(value);
    rc = theDriverApi.QueryCapability(handle, 0x10000030, 0, &value);
    if (rc != kSuccess) {
        LogPrintf("[544] KorvelQueryCapability (0x%p, %d, %d, 0x%p) failed -- %d (%s)", handle, 0x10000030, 0,
                  static_cast<void*>(&value), rc, theDriverApi.ErrorToText(rc));
        return false;
    }
    // Code 3 is PCIe gen 3 (8 GT/s); below it the rate is 2.5 GT/s per generation.
    speed = value == 3 ? 8.0 : value * 2.5;
    return true;
}

std::uint32_t CKorvelBoardFactory::GetChannelCount(std::uint32_t systemId, std::uint32_t boardId)
{
    void* handle = theDriverApi.GetBoardBySystemID(systemId, boardId);
    if (!handle) {
        LogPrintf("[1104] KorvelGetBoardBySystemID (%d, %d) returned invalid handle", systemId, boardId);
        return 0;
    }
    // An unknown kind yields 0 channels instead of being passed on to GetCountOfKind-style
    // lookups, so 0 covers both a missing board and an unknown one.
    const std::uint32_t type = theDriverApi.GetBoardKind(handle);
    if (!IsKnownBoardType(type)) {
        LogPrintf("[1105] KorvelGetBoardKind (0x%p) returned unknown board %d", handle, type);
        return 0;
    }
    return static_cast<std::uint32_t>(GetChannelCountOfKind(type));
}

// Finds the revision by experiment: it flips bits 28 and 29 of register 0, reads them back and
// sees whether the change held. The method therefore writes to the board, and boards on the PCI
// bus are turned away before the first access.
bool CKorvelBoardFactory::GetPcbRevision(std::uint32_t systemId, std::uint32_t boardId,
                                         std::uint32_t& revision)
{
    void* handle = theDriverApi.GetBoardBySystemID(systemId, boardId);
    if (!handle) {
        LogPrintf("[1199] KorvelGetBoardBySystemID (%d, %d) returned invalid handle", systemId, boardId);
        return false;
    }
    const std::uint32_t type = theDriverApi.GetBoardKind(handle);
    if (kvu::get_bus_type(static_cast<kvx::board_type_t>(type)) == kvx::bus_type_t::pci)
        return false;

    constexpr std::uint32_t kRevisionBits = 0x30000000; // bits 28 and 29
    std::uint32_t first = 0;
    std::uint32_t rc = theDriverApi.ReadRegister(handle, 0, &first);
    if (rc != kSuccess) {
        LogPrintf("[1200] KorvelReadRegister failed -- %s", theDriverApi.ErrorToText(rc));
        return false;
    }
    // XOR inverts just the two tested bits and keeps the other 30 as read. With 0x20000000 in the
    // register, 0x10000000 is written.
    const std::uint32_t written = first ^ kRevisionBits;
    rc = theDriverApi.WriteRegister(handle, 0, written);
    if (rc != kSuccess) {
        LogPrintf("[1201] KorvelWriteRegister failed -- %s", theDriverApi.ErrorToText(rc));
        return false;
    }
    std::uint32_t second = 0;
    rc = theDriverApi.ReadRegister(handle, 0, &second);
    if (rc != kSuccess) {
        LogPrintf("[1202] KorvelReadRegister failed -- %s", theDriverApi.ErrorToText(rc));
        return false;
    }
    // Writable bits are a control field, not the revision: put the register back as it was.
    if ((second & kRevisionBits) != (written & kRevisionBits)) {
        // Reached when the two bits did not both take the flipped value. The top four bits of the
        // first read form the number and 0x100 is set beside it, so 0x20000000 gives 0x102.
        revision = 0x100 | (first >> 28);
        return true;
    }
    // Both bits followed the write, so the first value goes back. The result is false whether or
    // not this write succeeds, and a failure is only logged.
    rc = theDriverApi.WriteRegister(handle, 0, first);
    if (rc != kSuccess)
        LogPrintf("[1203] KorvelWriteRegister failed -- %s", theDriverApi.ErrorToText(rc));
    return false;
}

bool CKorvelBoardFactory::GetCoprocessorType(std::uint32_t systemId, std::uint32_t boardId, bool& has,
                                             int& type)
{
    void* handle = theDriverApi.GetBoardBySystemID(systemId, boardId);
    if (!handle) {
        LogPrintf("[1204] KorvelGetBoardBySystemID (%d, %d) returned invalid handle", systemId, boardId);
        return false;
    }
    const std::uint32_t kind = theDriverApi.GetBoardKind(handle);
    // Only these two kinds are queried. For the others the answer "none" is itself a success, so
    // callers must look at has and not just at the result.
    if (kind != 22 && kind != 24) {
        has = false;
        type = 0;
        return true;
    }
    std::uint32_t value = 0;
    const std::uint32_t rc = theDriverApi.QueryCapability(handle, 0x10000071, 0, &value);
    if (rc != kSuccess) {
        LogPrintf("[1205] KorvelQueryCapability (0x%p, %d, %d, 0x%p) failed -- %d (%s)", handle, 0x10000071,
                  0, static_cast<void*>(&value), rc, theDriverApi.ErrorToText(rc));
        return false;
    }
    has = true;
    type = static_cast<int>(value);
    return true;
}

// Tries three sources in turn: the driver's serial text, a numeric capability, then digits in the
// EEPROM. Failures of the first two are not logged, since the next source is tried instead.
bool CKorvelBoardFactory::GetSerialNumberText(std::uint32_t systemId, std::uint32_t boardId,
                                              std::string& text)
{
    if (!theDriverApi.IsLoaded())
        return false;
    void* handle = theDriverApi.GetBoardBySystemID(systemId, boardId);
    if (!handle) {
        LogPrintf("[289] KorvelGetBoardBySystemID(%d, %d) returned invalid handle", systemId, boardId);
        return false;
    }
    char buffer[64] = {};
    // The driver is offered 63 of the 64 bytes, which leaves the last one for the terminator set
    // below.
    if (theDriverApi.GetSerialNumber(handle, buffer, 63) == kSuccess) {
        buffer[63] = '\0';
        text = buffer;
        return true;
    }
    std::uint32_t value = 0;
    if (theDriverApi.QueryCapability(handle, 0x10000024, 0, &value) == kSuccess) {
        // Pads with zeros to at least six digits: 1234 becomes "S001234", while a longer number is
        // kept whole.
        text = fmt::format("S{:06}", value);
        return true;
    }
    eeprom::Image image{};
    if (!ReadSerialEeprom(systemId, boardId, image))
        return false;
    const std::uint32_t type = GetSystemBoardKind(systemId);
    // Four bytes hold one decimal digit each, thousands first: 1, 2, 3, 4 gives 1234. A known
    // board type then adds its own base to that number.
    std::uint32_t serial = 1000u * image[264] + 100u * image[265] + 10u * image[266] + image[267];
    if (IsKnownBoardType(type))
        serial += kvu::serial_number_base(static_cast<kvx::board_type_t>(type));
    text = fmt::format("S{:06}", serial);
    return true;
}
