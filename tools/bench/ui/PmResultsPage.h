#pragma once

#include "platform/ui/PropertyPage.h"

#include <array>
#include <string>

class CDvPropSheet;

// The pulse measurement results (template 326): the summary and the histogram's bins, period
// length and count, sorted by the clicked column.
class CPmResultsPage : public platform::PropertyPage
{
    Q_OBJECT
public:
    static constexpr int IDD = 326;
    enum : int
    {
        IDC_SUMMARY = 2301,
        IDC_LIST = 2302,
    };
    explicit CPmResultsPage(CDvPropSheet& sheet);

    bool OnInitDialog() override;
    bool OnSetActive() override;
    bool OnKillActive() override;
    int OnWizardBack() override;
    int OnWizardNext() override;
    void SortBy(int column);

    std::string SummaryText;
    bool ShowReportButton = true;

private:
    void Fill();

    CDvPropSheet& m_wizard;
    int m_sortColumn = 0;
    int m_lastSorted = -1;
    std::array<bool, 2> m_ascending{true, true};
};
