#pragma once

#include "platform/ui/PropertySheet.h"
#include "resources/StringIds.h"

#include <cstdint>
#include <string>

class CBenchmarkFinishPage;
class QPushButton;

// The frame the benchmark and verification wizards share: a wizard-97 sheet with the pages'
// header texts, one Report... button beside Back that opens the report the run wrote, and Help
// by page (the Help button presses F1, which opens the active page's topic). The subclass runs
// the benchmark (StartBenchmark, AbortBenchmark) and fills the finish page (ShowResults).
class CBenchmarkPropSheet : public platform::PropertySheet
{
    Q_OBJECT
public:
    // reportId: the Report... button's control id; shellFailedLine: its numbered log line
    // ("... %u -- %d": the shell's result and the error number).
    // openFailedId: the message shown when the report cannot be opened.
    CBenchmarkPropSheet(std::uint32_t captionId, int reportId, const char* shellFailedLine,
                        QWidget* parent = nullptr, std::uint32_t openFailedId = sid::OpenLogFileFailed);
    ~CBenchmarkPropSheet() override;

    // The busy page became active: false moves straight on to the finish page.
    virtual bool StartBenchmark() = 0;
    // Cancel on the busy page: the run stops and moves on by itself.
    virtual void AbortBenchmark() = 0;
    // The finish page's sentence ("[...]" is shown bold) and property rows.
    virtual void ShowResults(CBenchmarkFinishPage& page) = 0;

    const std::string& ReportPath() const { return m_reportPath; }
    void SetReportPath(std::string path) { m_reportPath = std::move(path); }
    QPushButton* ReportButton() const { return CallerButton(); }
    // Shown by the pages that offer the run's report while they are active.
    void SetReportButtonVisible(bool visible);
    int ReportButtonId() const { return m_reportId; }

    bool OnCommand(int id) override;

protected:
    bool OnInitDialog() override;
    bool OnHelpInfo() override;

private:
    void OpenReport();

    int m_reportId;
    const char* m_shellFailedLine;
    std::uint32_t m_openFailedId;
    std::string m_reportPath;
};
