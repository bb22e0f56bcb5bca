#pragma once

#include "plugins/Voltwatch/AdtChannel.h"

#include <cstdint>
#include <optional>
#include <vector>

// The sensor channels of the board system (10 per ADT7411 chip, channel i of chip i / 10 + 1):
// built from the plugin's rail tables for register boards, whose chips it reads register by
// register, or from the driver's list of power-monitor channels for every other board kind.
// Runs on the UI thread only.
class CAdtChannelList
{
public:
    static constexpr std::uint32_t kMaxDriverChannels = 1024;
    static constexpr std::uint32_t kBoardMissing = 0xFFFFFFFF;

    // What the list reads the boards with.
    void SetSystem(std::uint32_t systemId, std::uint32_t accessCode, bool simulated);
    // The bands SetDefaultLimits uses and simulated readings scatter by.
    void SetFractions(double errorFraction, double warningFraction);

    // Kinds 1 to 26, 28, 30 and 42: the plugin reads their chips itself.
    static bool IsRegisterBoard(std::uint32_t kind);
    static bool UsesDriverChannels(std::uint32_t kind) { return !IsRegisterBoard(kind); }
    // The table layout a register board kind shares, and its chip count.
    static std::uint32_t TableKind(std::uint32_t kind);
    static int ChipCount(std::uint32_t tableKind);
    // The driver's kind of the board; false when it cannot be opened.
    bool UsesDriverChannels(std::uint32_t systemId, std::uint32_t boardId) const;

    void BuildRailTables(std::uint32_t boardKind);
    bool LoadDriverChannels(std::uint32_t boardId);
    // The driver's channel count; 0 on a driver failure, kBoardMissing without the board.
    std::uint32_t ReadDriverChannels(std::uint32_t boardId);
    std::uint32_t ReadDriverAlarms(std::uint32_t boardId);
    std::optional<std::uint8_t> ReadAdtRegister(std::uint32_t boardId, std::uint32_t device,
                                                std::uint32_t reg) const;
    std::optional<std::int32_t> ReadChannelCode(std::uint32_t boardId, std::size_t index) const;
    bool ReadDeviceLimits(std::uint32_t device);
    std::optional<double> ReadChannelValue(std::uint32_t boardId, std::size_t index);

    std::uint32_t BoardKind() const { return m_tableKind; }
    int DeviceCount() const { return m_deviceCount; }
    std::size_t Count() const { return m_channels.size(); }
    // A neutral channel for an index at or beyond the count.
    const CAdtChannel& Channel(std::size_t index) const;
    CAdtChannel& MutableChannel(std::size_t index);

    // The random draw of simulated readings (platform::Rand unless a test sets one).
    void SetDraw(int (*draw)()) { m_draw = draw; }

private:
    void* Board(std::uint32_t boardId, const char* failure) const;

    std::uint32_t m_systemId = 0;
    std::uint32_t m_accessCode = 0;
    bool m_simulated = false;
    double m_errorFraction = 0.1;
    double m_warningFraction = 0.05;
    std::uint32_t m_tableKind = 0;
    int m_deviceCount = 0;
    std::vector<CAdtChannel> m_channels;
    int (*m_draw)() = nullptr;
};
