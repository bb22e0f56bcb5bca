#pragma once

#include "platform/ui/PropertyPage.h"
#include "tools/bench/BenchmarkReport.h"

#include <string>
#include <vector>

class CBenchmarkPropSheet;

// The finish page of a benchmark wizard: the result sentence (its first "[...]" shown bold,
// without the brackets), a Name / Value property list, the sheet's Report... button while a
// report exists, and Back to the options page, past the busy page.
class CBenchmarkFinishPage : public platform::PropertyPage
{
    Q_OBJECT
public:
    struct Ids
    {
        int title;
        int list;
        int sentence;
        int optionsPage; // Back's target
    };
    CBenchmarkFinishPage(int templateId, CBenchmarkPropSheet& sheet, const Ids& ids);
    ~CBenchmarkFinishPage() override;

    bool OnInitDialog() override;
    bool OnSetActive() override;
    bool OnKillActive() override;
    int OnWizardBack() override;

    // Shown on activation: the run wrote a report.
    bool ShowReportButton = false;

    // A row at the end of the list; false (logged) when it cannot be added.
    bool AddRow(const std::string& name, const std::string& value);
    // The rows in order; false at the first that cannot be added, the rest left out.
    bool AddRows(const std::vector<BenchmarkRow>& rows);
    void SetSentence(const std::string& text);

    // The sentence as HTML: its first bracketed span bold and without brackets, all escaped.
    static std::string BoldBrackets(const std::string& text);

private:
    CBenchmarkPropSheet& m_wizard;
    Ids m_ids;
};
