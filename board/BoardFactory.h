#pragma once

#include "board/EepromImage.h"
#include "board/VersionTriple.h"

#include <cstdint>
#include <string>

class CBoard;

// The factory through which the program enumerates board systems and boards, names them, reads
// facts of boards that are not open and creates the boards of the open system. System and
// board ids are 1-based. Two implementations: the hardware factory, which asks the driver
// binding, and the simulated one. A factory never owns the boards it creates.
//
// Not deleted through this interface: CGlobal holds each factory by its own type, and the
// simulated factory has no destructor slot of its own.
class CBoardFactory
{
public:
    // --- virtual operations, in slot order ---
    virtual bool Open() = 0;                                         // 0
    virtual bool IsOpen() = 0;                                       // 1
    virtual void Close() = 0;                                        // 2
    virtual std::uint32_t GetSystemCount() = 0;                      // 3
    virtual std::uint32_t GetBoardCount(std::uint32_t systemId) = 0; // 4
    // For a board that is not open, text keeps what the caller passed unless a suffix applies.
    virtual bool GetBoardName(std::uint32_t systemId, std::uint32_t boardId, std::string& text) = 0; // 5
    // The board type of board 1 of the system; 0 when unknown.
    virtual std::uint32_t GetSystemBoardKind(std::uint32_t systemId) = 0; // 6
    // The caller owns the board and starts it; null on failure.
    virtual CBoard* CreateBoard(std::uint32_t systemId, std::uint32_t boardId, int ringSize) = 0; // 7
    virtual bool SetLED(std::uint32_t systemId, std::uint32_t boardId, int state) = 0;            // 8
    virtual VersionTriple GetApiVersion() = 0;                                                    // 9
    // cpldWord = major << 16 | minor << 8.
    virtual bool GetCpldVersion(std::uint32_t systemId, std::uint32_t boardId, std::string& driverVersion,
                                std::uint32_t& cpldWord, std::uint32_t& capability) = 0; // 10
    virtual bool ReadSerialEeprom(std::uint32_t systemId, std::uint32_t boardId,
                                  eeprom::Image& image) = 0; // 11
    virtual bool IsSimulator() = 0;                          // 12
    // 13 to 15: the bus of the system's board type (slot 6); shared by both factories.
    virtual bool IsUsbBoard(std::uint32_t systemId, std::uint32_t boardId);                    // 13
    virtual bool IsOcuLinkBoard(std::uint32_t systemId, std::uint32_t boardId);                // 14
    virtual bool IsPcieBoard(std::uint32_t systemId, std::uint32_t boardId, bool& pxiExpress); // 15
    virtual bool GetLinkInfo(std::uint32_t systemId, std::uint32_t boardId, int& lanes,
                             double& speed) = 0;                                              // 16
    virtual std::uint32_t GetChannelCount(std::uint32_t systemId, std::uint32_t boardId) = 0; // 17
    virtual bool GetPcbRevision(std::uint32_t systemId, std::uint32_t boardId,
                                std::uint32_t& revision) = 0; // 18
    virtual bool GetCoprocessorType(std::uint32_t systemId, std::uint32_t boardId, bool& has,
                                    int& type) = 0; // 19
    virtual bool GetSerialNumberText(std::uint32_t systemId, std::uint32_t boardId,
                                     std::string& text) = 0; // 20

    // The board system's creation: validates the ids against the factory's counts ("[039]" to
    // "[041]"; an invalid id is replaced by 1 in the caller's variable), then CreateBoard.
    CBoard* CreateSystemBoard(std::uint32_t& systemId, std::uint32_t& boardId, int ringSize);

protected:
    CBoardFactory() = default;
    CBoardFactory(const CBoardFactory&) = default;
    CBoardFactory& operator=(const CBoardFactory&) = default;
    ~CBoardFactory() = default;
};
