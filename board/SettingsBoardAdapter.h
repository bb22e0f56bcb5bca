/*
 * Declares the bridge between the ISettingsBoard interface and a CBoard, so that code asking about
 * settings depends on the interface alone. The adapter holds one pointer and no other state, and
 * its methods are const queries that end in calls on that board.
 */
#pragma once

#include "core/ISettingsBoard.h"

// A forward declaration is enough for the pointer, which spares users of this header the full
// board definition.
class CBoard;

// A board of the open system as the settings checks ask it; the board system makes one per
// board and lends them to CGlobal::m_masterBoard while the system is open.
class CSettingsBoardAdapter final : public ISettingsBoard
{
public:
    // Taking a reference means the pointer starts out non-null, which the methods rely on: they
    // use it without a check.
    explicit CSettingsBoardAdapter(CBoard& board) : m_board(&board) {}

    std::uint32_t BoardType() const override;
    kvx::board_option_set_t BoardOptions() const override;
    kvu::version_pair_t BoardRevision() const override;
    int ChannelCount() const override;
    bool IsGeneration2() const override;
    bool IsStreamingCapable() const override;
    bool SupportsStreaming() const override;
    bool SupportsTriggeredStreaming() const override;
    bool SupportsSampleInterleave() const override;
    bool IsAcquisitionModeSupported(std::uint32_t mode) const override;
    bool HasCoprocessor() const override;
    bool SupportsRecordFooters() const override;
    bool SupportsRecordHeaders() const override;
    bool HasInternalClock() const override;
    bool HasPllInternalClock() const override;
    bool HasExtendedAuxOutput() const override;
    bool HasECC() const override;
    bool SupportsAcCoupling() const override;
    bool SupportsOctIgnoreBadClock() const override;
    bool SupportsDataPacking(int packMode) const override;
    bool IsPxiExpress() const override;
    // Empty when the board reports no range, so test it before reading the limits.
    std::optional<ClockRange> GetExtClockRange() const override;
    std::optional<ClockRange> GetExtClockRangeByType(int clockType) const override;
    double GetMaxSampleRateMHz() const override;
    bool IsPllSampleRateSupported(int mhz) const override;
    bool IsSampleRateIdSupported(int rateId, int activeChannels) const override;
    std::uint64_t GetOnBoardSamplesPerChannel() const override;
    std::uint64_t GetCaptureSamplesPerChannel(int channels) const override;
    std::uint64_t GetMaxSamplesPerChannel() const override;
    std::uint32_t GetMaxNptPretriggerSamples() const override;
    bool IsImpedanceSupported(int impedanceId) const override;
    bool IsInputRangeIdSupported(int rangeId, int impedanceId) const override;
    bool IsExternalTriggerRangeSupported(int rangeId) const override;
    std::uint32_t GetOnBoardFirChannelMask() const override;

private:
    // Not owned: the board must outlive the adapter, and a copied adapter refers to the same
    // board.
    CBoard* m_board;
};
