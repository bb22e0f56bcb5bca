#pragma once

#include "platform/ui/PropertyPage.h"

#include <cstdint>

class CCalPropSheet;

// What a run covers on the board: all channels or one, all input ranges or one, all
// impedances or one, all couplings or one. The sheet loads and saves the members.
class CCalOptionsPage : public platform::PropertyPage
{
    Q_OBJECT
public:
    enum
    {
        IDD = 261
    };

    explicit CCalOptionsPage(CCalPropSheet& sheet);

    std::int32_t m_channelItem = 0;
    std::int32_t m_impedance = 2; // driver impedance id
    std::int32_t m_rangeItem = 0;
    std::int32_t m_couplingItem = 0;
    std::int32_t m_allChannels = 1;
    std::int32_t m_allRanges = 1;
    std::int32_t m_allImpedances = 1;
    std::int32_t m_allCouplings = 1;
    std::int32_t m_selectedChannel = 0;
    std::uint32_t m_selectedRange = 0; // driver input range value; 0 until a range is chosen
    std::int32_t m_selectedCoupling = 0;
    std::int32_t m_lastKind = -1;

    bool OnSetActive() override;

private:
    CCalPropSheet& m_sheet;
};
