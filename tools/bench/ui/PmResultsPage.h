#pragma once

#include "tools/bench/ui/ResultsListPage.h"

// The pulse measurement results (template 326): the summary and the histogram's bins, period
// length and count.
class CPmResultsPage : public CResultsListPage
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

protected:
    QStringList ColumnTitles() const override;
    void ShowRunResults() override;
    int RowCount() const override;
    QStringList RowTexts(int row) const override;
    void SortRows(int column, bool ascending) override;
};
