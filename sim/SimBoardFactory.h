#pragma once

#include "board/BoardFactory.h"

#include <cstdint>
#include <string>

// The board factory of the boards that exist only in software: two simulated systems from the
// settings, their board names, CSimBoard objects and fixed, plausible answers to the hardware
// queries. It keeps no state of its own and reads the settings on every call, so a change of
// the system 2 settings changes its answers at once (the boards get it when the system is
// opened again). UI thread and tool threads.
//
// System 1: one board of type 9 with 8192 K samples per channel. System 2: "SimBoardCount"
// boards of type "SimBoardType" with "SimBoardMaxKSamples" K samples per channel.
class CSimBoardFactory final : public CBoardFactory
{
public:
    static constexpr std::uint32_t kSystem1BoardType = 9;

    CSimBoardFactory() = default;

    bool Open() override;
    bool IsOpen() override;
    void Close() override;
    std::uint32_t GetSystemCount() override;
    std::uint32_t GetBoardCount(std::uint32_t systemId) override;
    bool GetBoardName(std::uint32_t systemId, std::uint32_t boardId, std::string& text) override;
    std::uint32_t GetSystemBoardKind(std::uint32_t systemId) override;
    CBoard* CreateBoard(std::uint32_t systemId, std::uint32_t boardId, int ringSize) override;
    bool SetLED(std::uint32_t systemId, std::uint32_t boardId, int state) override;
    VersionTriple GetApiVersion() override;
    bool GetCpldVersion(std::uint32_t systemId, std::uint32_t boardId, std::string& driverVersion,
                        std::uint32_t& cpldWord, std::uint32_t& capability) override;
    bool ReadSerialEeprom(std::uint32_t systemId, std::uint32_t boardId, eeprom::Image& image) override;
    bool IsSimulator() override;
    bool GetLinkInfo(std::uint32_t systemId, std::uint32_t boardId, int& lanes, double& speed) override;
    std::uint32_t GetChannelCount(std::uint32_t systemId, std::uint32_t boardId) override;
    bool GetPcbRevision(std::uint32_t systemId, std::uint32_t boardId, std::uint32_t& revision) override;
    bool GetCoprocessorType(std::uint32_t systemId, std::uint32_t boardId, bool& has, int& type) override;
    bool GetSerialNumberText(std::uint32_t systemId, std::uint32_t boardId, std::string& text) override;

    // How GetBoardName finds a board of the open board system by its id (null when none is
    // open): installed by the board system while a system is open.
    using OpenBoardLookup = CBoard* (*)(std::uint32_t boardId);
    static void SetOpenBoardLookup(OpenBoardLookup lookup);
};
