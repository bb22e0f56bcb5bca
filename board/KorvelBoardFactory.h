#pragma once

#include "board/BoardFactory.h"

// The hardware board factory: every answer comes from the driver binding (theDriverApi).
// Operations that need the library return 0 while it is not loaded; each failure is logged once
// and no exception leaves the factory. UI thread.
class CKorvelBoardFactory : public CBoardFactory
{
public:
    CKorvelBoardFactory() = default;
    virtual ~CKorvelBoardFactory(); // 21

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
};
