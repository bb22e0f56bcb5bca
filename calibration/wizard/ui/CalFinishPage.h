#pragma once

#include "platform/ui/PropertyPage.h"

#include <cstdint>

class QTextEdit;
class CCalPropSheet;

// The run's result: outcome, headline, summary, a large PASS or FAIL for a last-calibration
// start, and, when the run changed calibration data, the note that Finish writes them.
class CCalFinishPage : public platform::PropertyPage
{
    Q_OBJECT
public:
    enum
    {
        IDD = 266
    };
    static constexpr int IDC_TITLE = 1786;
    static constexpr int IDC_RESULT = 1787;
    static constexpr int IDC_SUMMARY = 1788;
    static constexpr int IDC_WRITE_TEXT = 1789;
    static constexpr int IDC_ICON = 1796;
    static constexpr int IDC_BANNER = 2139;
    static constexpr int IDC_HEADLINE = 2308;

    explicit CCalFinishPage(CCalPropSheet& sheet);

    // The mode page Back returns to: 294 basic, 295 batch.
    std::int32_t m_backTarget = 294;

    void DoDataExchange(platform::DataExchange& dx) override;
    bool OnSetActive() override;
    bool OnKillActive() override;
    int OnWizardBack() override;
    bool OnWizardFinish() override;
    QTextEdit& Banner() const { return *m_banner; }

private:
    CCalPropSheet& m_sheet;
    QTextEdit* m_banner;
};
