#pragma once

#include "platform/ui/PropertyPage.h"

#include <cstdint>

class CBoard;
class CCalPropSheet;
class QComboBox;

// What a run covers on the board: all channels or one, all input ranges or one, all
// impedances or one, all couplings or one. The sheet loads and saves the members. The
// impedance and range lists follow the master board and the sheet's task kind; the coupling
// and impedance groups are shown by kind, task count and the board's capabilities.
class CCalOptionsPage : public platform::PropertyPage
{
    Q_OBJECT
public:
    enum
    {
        IDD = 261
    };
    // Group i (channels, ranges, impedances, couplings) has the radios 1779 + 3i and 1780 + 3i.
    static constexpr int IDC_ALL_CHANNELS = 1779;
    static constexpr int IDC_SELECTED_CHANNEL = 1780;
    static constexpr int IDC_CHANNELS = 1781;
    static constexpr int IDC_ALL_RANGES = 1782;
    static constexpr int IDC_SELECTED_RANGE = 1783;
    static constexpr int IDC_RANGES = 1784;
    static constexpr int IDC_ALL_IMPEDANCES = 1785;
    static constexpr int IDC_SELECTED_IMPEDANCE = 1786;
    static constexpr int IDC_IMPEDANCES = 1787;
    static constexpr int IDC_ALL_COUPLINGS = 1788;
    static constexpr int IDC_SELECTED_COUPLING = 1789;
    static constexpr int IDC_COUPLINGS = 1790;
    static constexpr int IDC_COUPLING_LABEL = 1791;
    static constexpr int IDC_IMPEDANCE_LABEL = 1847;
    static constexpr int IDC_MORE = 1819;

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

    void DoDataExchange(platform::DataExchange& dx) override;
    bool OnInitDialog() override;
    bool OnSetActive() override;

    // The impedances of the master board for the sheet's task kind; the page's impedance is
    // selected when listed, else the last one.
    void FillImpedanceList();
    // The ranges of the selected impedance; a range item past them becomes 0. Throws
    // std::runtime_error("No impedance available") when the impedance list is empty.
    void FillRangeList();

private:
    QComboBox* Combo(int id) const;
    CBoard* MasterBoard() const;
    // FillRangeList for the page's handlers: an empty impedance list is logged and leaves the
    // range list empty, so the page stays usable on a board without ranges.
    void RefillRanges();
    void OnRadio(int flag, std::int32_t value);
    void CheckRadios();
    void EnableLists();
    void ReadChannel();
    void ReadRange();
    void ReadCoupling();
    void OnImpedanceChange();
    void ShowGroups();
    void OnMore();

    CCalPropSheet& m_sheet;
};
