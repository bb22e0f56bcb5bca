#pragma once

#include "kvx/BoardIdentity.h"
#include "kvx/Versions.h"

#include <cstdint>
#include <optional>

// What the settings checks ask of a board of the open system (CConfig::ValidateForBoard). The
// board system implements it over its boards, so that the settings need not know the board.
class ISettingsBoard
{
public:
    struct ClockRange
    {
        double minimumMHz = 0.0;
        double maximumMHz = 0.0;
        bool integersOnly = false;
    };

    virtual ~ISettingsBoard() = default;

    virtual std::uint32_t BoardType() const = 0;
    virtual kvx::board_option_set_t BoardOptions() const = 0;
    virtual kvu::version_pair_t BoardRevision() const = 0;
    virtual int ChannelCount() const = 0;

    virtual bool IsGeneration2() const = 0;
    virtual bool IsStreamingCapable() const = 0;
    virtual bool SupportsStreaming() const = 0;
    virtual bool SupportsTriggeredStreaming() const = 0;
    virtual bool SupportsSampleInterleave() const = 0;
    virtual bool IsAcquisitionModeSupported(std::uint32_t mode) const = 0;
    virtual bool HasCoprocessor() const = 0;
    virtual bool SupportsRecordFooters() const = 0;
    virtual bool SupportsRecordHeaders() const = 0;
    virtual bool HasInternalClock() const = 0;
    virtual bool HasPllInternalClock() const = 0;
    virtual bool HasExtendedAuxOutput() const = 0;
    virtual bool HasECC() const = 0;
    virtual bool SupportsAcCoupling() const = 0;
    virtual bool SupportsOctIgnoreBadClock() const = 0;
    virtual bool SupportsDataPacking(int packMode) const = 0;
    virtual bool IsPxiExpress() const = 0;

    // The external clock window of clock type 7, and of any clock type.
    virtual std::optional<ClockRange> GetExtClockRange() const = 0;
    virtual std::optional<ClockRange> GetExtClockRangeByType(int clockType) const = 0;
    virtual double GetMaxSampleRateMHz() const = 0;
    virtual bool IsPllSampleRateSupported(int mhz) const = 0;
    virtual bool IsSampleRateIdSupported(int rateId, int activeChannels) const = 0;

    // Samples per channel: on-board memory (0 for FIFO-only boards), with that many channels
    // active, and the most one record can hold.
    virtual std::uint64_t GetOnBoardSamplesPerChannel() const = 0;
    virtual std::uint64_t GetCaptureSamplesPerChannel(int channels) const = 0;
    virtual std::uint64_t GetMaxSamplesPerChannel() const = 0;
    virtual std::uint32_t GetMaxNptPretriggerSamples() const = 0;

    virtual bool IsImpedanceSupported(int impedanceId) const = 0;
    virtual bool IsInputRangeIdSupported(int rangeId, int impedanceId) const = 0;
    virtual bool IsExternalTriggerRangeSupported(int rangeId) const = 0;
    // Bit c: channel c has an on-board FIR filter.
    virtual std::uint32_t GetOnBoardFirChannelMask() const = 0;
};
