/*
 * Answers questions about simulated boards from the settings and from constants, with no hardware
 * behind them. Most answers start at GetSystemBoardKind, which turns a system id into a board
 * type; the model name, link, channel count and coprocessor are then derived from that type.
 * CreateBoard checks the board id against GetBoardCount before it makes a CSimBoard. The one
 * mutable variable is the lookup pointer, through which GetBoardName reaches a board of the open
 * system to append its memory size.
 */
#include "sim/SimBoardFactory.h"

#include "board/Board.h"
#include "board/BoardTypes.h"
#include "core/Config.h"
#include "core/LogFile.h"
#include "kvx/BoardIdentity.h"
#include "platform/Format.h"
#include "sim/SimBoard.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <fmt/format.h>
#include <initializer_list>
#include <new>

namespace {

// Atomic, so that one thread can install or clear the lookup while another is inside GetBoardName.
std::atomic<CSimBoardFactory::OpenBoardLookup> g_openBoardLookup{nullptr};

bool KindIn(std::uint32_t kind, std::initializer_list<std::uint32_t> kinds)
{
    return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

// The model name of a board type, empty for a type the driver support library does not name.
std::string ModelName(std::uint32_t kind)
{
    try {
        return fmt::format("{}", kvx::from_c<kvx::board_type_t>(static_cast<std::int32_t>(kind)));
    } catch (const std::exception&) {
        // GetBoardName tests for the empty string and then builds a generic name.
        return std::string();
    }
}

} // namespace

void CSimBoardFactory::SetOpenBoardLookup(OpenBoardLookup lookup)
{
    g_openBoardLookup.store(lookup);
}

bool CSimBoardFactory::Open()
{
    return true;
}

bool CSimBoardFactory::IsOpen()
{
    return true;
}

void CSimBoardFactory::Close() {}

std::uint32_t CSimBoardFactory::GetSystemCount()
{
    return 2;
}

std::uint32_t CSimBoardFactory::GetBoardCount(std::uint32_t systemId)
{
    if (systemId == 1)
        return 1;
    // A negative setting counts as no boards. Without the clamp, -1 would become 4294967295 in the
    // cast and CreateBoard would accept almost any id.
    if (systemId == 2)
        return static_cast<std::uint32_t>(std::max(CConfig::Instance().SimBoardCount, 0));
    return 0;
}

bool CSimBoardFactory::GetBoardName(std::uint32_t systemId, std::uint32_t boardId, std::string& text)
{
    const std::uint32_t kind = GetSystemBoardKind(systemId);
    text = ModelName(kind);
    if (text.empty()) {
        // The caller gets a usable name, such as "Sim 2:1", even though the result is false.
        text = platform::Format("Sim %d:%d", systemId, boardId);
        return false;
    }
    if (text.compare(0, 2, "KV") == 0)
        text.replace(0, 2, "Sim");

    // Loaded once, so that the null test and the call use the same pointer.
    const OpenBoardLookup lookup = g_openBoardLookup.load();
    if (CBoard* board = lookup ? lookup(boardId) : nullptr) {
        const auto n = static_cast<std::int64_t>(board->GetChannelInfo());
        // 8388608 samples give "-8M" (8388608 >> 20 is 8). The M test is strict, so exactly
        // 1048576 gives "-1024K", while exactly 2^30 already gives "-1G".
        if (n >= (std::int64_t{1} << 30))
            text += platform::Format("-%lldG", n >> 30);
        else if (n > 1048576)
            text += platform::Format("-%lldM", n >> 20);
        else if (n > 0)
            text += platform::Format("-%lldK", n >> 10);
        else
            text += "-FIFO";
    }

    bool has = false;
    int type = 0;
    if (GetCoprocessorType(systemId, boardId, has, type) && has) {
        if (type == 1)
            text += "-RT40";
        else if (type == 2)
            text += "-PW310";
    }
    return true;
}

std::uint32_t CSimBoardFactory::GetSystemBoardKind(std::uint32_t systemId)
{
    if (systemId == 1)
        return kSystem1BoardType;
    if (systemId == 2)
        return static_cast<std::uint32_t>(CConfig::Instance().SimBoardType);
    // Type 0 matches no row of the link table and no coprocessor type.
    LogPrintf("[492] Unexpected board system id %d", systemId);
    return 0;
}

CBoard* CSimBoardFactory::CreateBoard(std::uint32_t systemId, std::uint32_t boardId, int ringSize)
{
    const std::uint32_t kind = GetSystemBoardKind(systemId);
    const std::uint32_t count = GetBoardCount(systemId);
    // Board ids start at 1. An unknown system has a count of 0, so every id is refused there.
    if (boardId < 1 || boardId > count)
        return nullptr;
    try {
        // nothrow covers only a failed allocation, which gives null; an exception from the
        // constructor still gets out and needs the catch.
        return new (std::nothrow) CSimBoard(systemId, boardId, kind, ringSize);
    } catch (const std::exception&) {
        // The model's properties could not be had: no board.
        return nullptr;
    }
}

bool CSimBoardFactory::SetLED(std::uint32_t, std::uint32_t, int)
{
    return true;
}

VersionTriple CSimBoardFactory::GetApiVersion()
{
    return VersionTriple(0, 0, 0);
}

bool CSimBoardFactory::GetCpldVersion(std::uint32_t, std::uint32_t, std::string& driverVersion,
                                      std::uint32_t& cpldWord, std::uint32_t& capability)
{
    driverVersion = "0.0.0";
    cpldWord = 0;
    capability = 0;
    return true;
}

bool CSimBoardFactory::ReadSerialEeprom(std::uint32_t systemId, std::uint32_t, eeprom::Image& image)
{
    image.fill(0);
    for (std::size_t at : {273, 275, 279, 281, 285, 287})
        image[at] = 1;
    // The alternate-input-ranges option bit, as the simulated boards take it.
    if (CConfig::Instance().DebugFlags & 0x10000)
        image[258] |= 0x40;
    // Called for its log line on an unknown system id; the read succeeds either way.
    GetSystemBoardKind(systemId);
    return true;
}

bool CSimBoardFactory::IsSimulator()
{
    return true;
}

bool CSimBoardFactory::GetLinkInfo(std::uint32_t systemId, std::uint32_t, int& lanes, double& speed)
{
    const std::uint32_t kind = GetSystemBoardKind(systemId);
    struct Link
    {
        std::initializer_list<std::uint32_t> kinds;
        int lanes;
        double speed;
    };
    static const Link kLinks[] = {
        {{11, 20, 26, 35, 44, 45, 47, 48, 57}, 4, 2.5},
        {{13, 14, 15, 16, 17, 18, 19, 21, 22, 24, 25, 27, 42}, 8, 2.5},
        {{29, 31, 33, 36, 40, 41, 50}, 8, 8.0},
        {{32, 34, 37, 52}, 1, 2.5},
        {{46, 49, 55}, 16, 32.0},
        {{51, 53, 58}, 4, 8.0},
        {{54}, 4, 5.0},
    };
    // No type stands in two rows, so their order does not matter. A type in no row, such as system
    // 1's type 9, leaves lanes and speed untouched and returns false.
    for (const Link& link : kLinks)
        if (KindIn(kind, link.kinds)) {
            lanes = link.lanes;
            speed = link.speed;
            return true;
        }
    return false;
}

std::uint32_t CSimBoardFactory::GetChannelCount(std::uint32_t systemId, std::uint32_t)
{
    return static_cast<std::uint32_t>(GetChannelCountOfKind(GetSystemBoardKind(systemId)));
}

bool CSimBoardFactory::GetPcbRevision(std::uint32_t, std::uint32_t, std::uint32_t& revision)
{
    revision = 256;
    return true;
}

bool CSimBoardFactory::GetCoprocessorType(std::uint32_t systemId, std::uint32_t, bool& has, int& type)
{
    const std::uint32_t kind = GetSystemBoardKind(systemId);
    if (kind == 22 || kind == 24) {
        has = true;
        // The size setting belongs to system 2, and so do types 22 and 24 here, since system 1 is
        // fixed at type 9. A setting of 9999 gives type 1, 10000 gives type 2.
        type = CConfig::Instance().SimBoardMaxKSamples >= 10000 ? 2 : 1;
    } else {
        has = false;
        type = 0;
    }
    return true;
}

bool CSimBoardFactory::GetSerialNumberText(std::uint32_t, std::uint32_t, std::string& text)
{
    text = "?000000";
    return true;
}
