/*
 * Answers the settings checks by asking the wrapped board anew on each call; nothing is cached, so
 * an answer reflects the board at that moment. Most methods pass their arguments and the result
 * through unchanged. The exceptions adapt the form of an answer: the PXI Express test is derived
 * from the board type, clock ranges turn from output parameters into an optional, and the top rate
 * changes its unit.
 */
#include "board/SettingsBoardAdapter.h"

#include "board/Board.h"
#include "board/BoardTypes.h"

std::uint32_t CSettingsBoardAdapter::BoardType() const
{
    return m_board->GetBoardType();
}

kvx::board_option_set_t CSettingsBoardAdapter::BoardOptions() const
{
    return m_board->GetBoardOptions();
}

kvu::version_pair_t CSettingsBoardAdapter::BoardRevision() const
{
    return m_board->GetBoardRevision();
}

int CSettingsBoardAdapter::ChannelCount() const
{
    return m_board->GetChannelCount();
}

bool CSettingsBoardAdapter::IsGeneration2() const
{
    return m_board->IsGeneration2();
}

bool CSettingsBoardAdapter::IsStreamingCapable() const
{
    return m_board->IsStreamingCapable();
}

bool CSettingsBoardAdapter::SupportsStreaming() const
{
    return m_board->SupportsStreaming();
}

bool CSettingsBoardAdapter::SupportsTriggeredStreaming() const
{
    return m_board->SupportsTriggeredStreaming();
}

bool CSettingsBoardAdapter::SupportsSampleInterleave() const
{
    return m_board->SupportsSampleInterleave();
}

bool CSettingsBoardAdapter::IsAcquisitionModeSupported(std::uint32_t mode) const
{
    return m_board->IsAcquisitionModeSupported(mode);
}

bool CSettingsBoardAdapter::HasCoprocessor() const
{
    return m_board->HasCoprocessor();
}

bool CSettingsBoardAdapter::SupportsRecordFooters() const
{
    return m_board->SupportsRecordFooters();
}

bool CSettingsBoardAdapter::SupportsRecordHeaders() const
{
    return m_board->SupportsRecordHeaders();
}

bool CSettingsBoardAdapter::HasInternalClock() const
{
    return m_board->HasInternalClock();
}

bool CSettingsBoardAdapter::HasPllInternalClock() const
{
    return m_board->HasPllInternalClock();
}

bool CSettingsBoardAdapter::HasExtendedAuxOutput() const
{
    return m_board->HasExtendedAuxOutput();
}

bool CSettingsBoardAdapter::HasECC() const
{
    return m_board->HasECC();
}

bool CSettingsBoardAdapter::SupportsAcCoupling() const
{
    return m_board->SupportsAcCoupling();
}

bool CSettingsBoardAdapter::SupportsOctIgnoreBadClock() const
{
    return m_board->SupportsOctIgnoreBadClock();
}

bool CSettingsBoardAdapter::SupportsDataPacking(int packMode) const
{
    return m_board->SupportsDataPacking(packMode);
}

// Derived from the board type by a free function, so a new PXI Express type has to be known there
// and not here.
bool CSettingsBoardAdapter::IsPxiExpress() const
{
    return IsPxiExpressBoardType(m_board->GetBoardType());
}

// The board reports success through its return value and fills the three fields by reference. On
// false the partly or wholly unfilled range is dropped, so callers see either a complete range or
// none.
std::optional<ISettingsBoard::ClockRange> CSettingsBoardAdapter::GetExtClockRange() const
{
    ClockRange range;
    if (!m_board->GetExtClockRange(range.minimumMHz, range.maximumMHz, range.integersOnly))
        return std::nullopt;
    return range;
}

// Works like GetExtClockRange, but for the clock type given by the caller; false from the board
// again becomes an empty optional.
std::optional<ISettingsBoard::ClockRange> CSettingsBoardAdapter::GetExtClockRangeByType(int clockType) const
{
    ClockRange range;
    if (!m_board->GetExtClockRangeByType(clockType, range.minimumMHz, range.maximumMHz, range.integersOnly))
        return std::nullopt;
    return range;
}

// The board answers in Hz and the checks work in MHz: 1.8e9 becomes 1800. Dividing by a double
// keeps fractions, so 500000 Hz gives 0.5.
double CSettingsBoardAdapter::GetMaxSampleRateMHz() const
{
    return m_board->GetMaxRateHz() / 1e6;
}

bool CSettingsBoardAdapter::IsPllSampleRateSupported(int mhz) const
{
    return m_board->IsPllSampleRateSupported(mhz);
}

// The number of active channels is the caller's, not ChannelCount(), so a setting can be checked
// before it is applied.
bool CSettingsBoardAdapter::IsSampleRateIdSupported(int rateId, int activeChannels) const
{
    return m_board->IsSampleRateIdSupported(rateId, activeChannels);
}

// The board's call has a different name here: the value GetChannelInfo returns is passed on as the
// samples per channel.
std::uint64_t CSettingsBoardAdapter::GetOnBoardSamplesPerChannel() const
{
    return m_board->GetChannelInfo();
}

// The channel count comes from the caller as well, and the result is separate from the on-board
// and maximum figures, which come from board calls of their own.
std::uint64_t CSettingsBoardAdapter::GetCaptureSamplesPerChannel(int channels) const
{
    return m_board->GetCaptureSamplesPerChannel(channels);
}

std::uint64_t CSettingsBoardAdapter::GetMaxSamplesPerChannel() const
{
    return m_board->GetMaxSamplesPerChannel();
}

std::uint32_t CSettingsBoardAdapter::GetMaxNptPretriggerSamples() const
{
    return m_board->GetMaxNptPretriggerSamples();
}

bool CSettingsBoardAdapter::IsImpedanceSupported(int impedanceId) const
{
    return m_board->IsImpedanceSupported(impedanceId);
}

bool CSettingsBoardAdapter::IsInputRangeIdSupported(int rangeId, int impedanceId) const
{
    return m_board->IsInputRangeIdSupported(rangeId, impedanceId);
}

bool CSettingsBoardAdapter::IsExternalTriggerRangeSupported(int rangeId) const
{
    return m_board->IsExternalTriggerRangeSupported(rangeId);
}

std::uint32_t CSettingsBoardAdapter::GetOnBoardFirChannelMask() const
{
    return m_board->GetOnBoardFirChannelMask();
}
