#pragma once

#include "platform/ui/PropertyPage.h"

#include <array>
#include <string>

class CDvPropSheet;

// The verification results (template 276): the summary and one row per mismatch (buffer,
// sample or record, ideal, actual, error), sorted by the clicked column; a row click shows that
// mismatch in the main window. Report... opens the report the run wrote.
class CDvResultsPage : public platform::PropertyPage
{
    Q_OBJECT
public:
    static constexpr int IDD = 276;
    enum : int
    {
        IDC_LIST = 1862,
        IDC_SUMMARY = 1865,
    };
    explicit CDvResultsPage(CDvPropSheet& sheet);

    bool OnInitDialog() override;
    bool OnSetActive() override;
    bool OnKillActive() override;
    int OnWizardBack() override;
    int OnWizardNext() override;

    // A header click: sorts by the column, the same one again the other way.
    void SortBy(int column);
    void OnRowClicked(int row);

    std::string SummaryText;
    std::uint32_t CodeWidth = 2;
    bool Continuous = true;

private:
    void Fill();

    CDvPropSheet& m_wizard;
    int m_sortColumn = 0;
    int m_lastSorted = -1;
    std::array<bool, 5> m_ascending{true, true, true, true, true};
};
