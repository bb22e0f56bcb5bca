#pragma once

#include <cstdint>
#include <string>

// Where a benchmark or verification worker reports its progress: the busy page of its wizard.
// Each call returns once the page has shown it (the sheet hands it to the UI thread and waits).
class IWizardProgress
{
public:
    enum Code : int
    {
        Range = 0, // the bar runs from 0 to value, step 1, position 0
        Step = 1,  // one step
        Text = 2,  // the status line shows text
        Position = 4,
    };
    virtual ~IWizardProgress() = default;
    virtual void OnWizardProgress(int code, std::int64_t value, const std::string& text) = 0;
};
