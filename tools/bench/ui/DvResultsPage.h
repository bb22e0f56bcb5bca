#pragma once

#include "tools/bench/ui/ResultsListPage.h"

#include <cstdint>

// The verification results (template 276): the summary and one row per mismatch (buffer,
// sample or record, ideal, actual, error); a row click shows that mismatch in the main window.
// Report... opens the report the run wrote.
class CDvResultsPage : public CResultsListPage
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

    void OnRowClicked(int row);

    std::uint32_t CodeWidth = 2;
    bool Continuous = true;

protected:
    QStringList ColumnTitles() const override;
    void ShowRunResults() override;
    int RowCount() const override;
    QStringList RowTexts(int row) const override;
    void SortRows(int column, bool ascending) override;
};
