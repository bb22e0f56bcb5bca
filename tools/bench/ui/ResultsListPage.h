#pragma once

#include "platform/ui/PropertyPage.h"

#include <QStringList>

#include <algorithm>
#include <string>
#include <vector>

class CDvPropSheet;
class QTreeWidget;

// A results page of the verification wizard: the run's summary above a list of the run's rows,
// which the subclass supplies. A header click sorts by that column, the same column again the
// other way; every column keeps its own direction. Activation asks the sheet for the run's
// results and shows the Report... button; Back goes to the file page, Next to the finish page.
class CResultsListPage : public platform::PropertyPage
{
    Q_OBJECT
public:
    bool OnInitDialog() override;
    bool OnSetActive() override;
    bool OnKillActive() override;
    int OnWizardBack() override;
    int OnWizardNext() override;

    // A header click: sorts by the column, the same one again the other way.
    void SortBy(int column);

    std::string SummaryText;
    bool ShowReportButton = true;

protected:
    struct Ids
    {
        int summary;
        int list;
    };
    CResultsListPage(int templateId, CDvPropSheet& sheet, const Ids& ids, int columns);

    QTreeWidget* List();

    // Set on each activation: a title may follow the checked file.
    virtual QStringList ColumnTitles() const = 0;
    // The sheet's step for the run's results (report, end line, beep) before the list is filled.
    virtual void ShowRunResults() = 0;
    virtual int RowCount() const = 0;
    virtual QStringList RowTexts(int row) const = 0;
    // Orders the sheet's rows by the column's value (stable), smallest first when ascending.
    virtual void SortRows(int column, bool ascending) = 0;

    template <class Row, class Key> static void StableSortBy(std::vector<Row>& rows, Key key, bool ascending)
    {
        std::stable_sort(rows.begin(), rows.end(), [&](const Row& a, const Row& b) {
            return ascending ? key(a) < key(b) : key(b) < key(a);
        });
    }

    CDvPropSheet& m_wizard;

private:
    void Fill();

    Ids m_ids;
    int m_sortColumn = 0;
    int m_lastSorted = -1;
    std::vector<bool> m_ascending;
};
