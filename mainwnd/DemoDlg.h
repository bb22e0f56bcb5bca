#pragma once

#include "platform/ui/Dialog.h"

#include <cstdint>
#include <string>

// The prompt the bring-up shows when the driver library is missing: start the simulator, open
// a sample acquisition, or leave. The caller sets the message text, runs it and reads the
// choice after IDOK; IDCANCEL is Exit.
class CDemoDlg : public platform::Dialog
{
    Q_OBJECT
public:
    enum
    {
        IDD = 210
    };
    static constexpr int IDC_MESSAGE = 1435;
    static constexpr int IDC_START_SIMULATOR = 1440;
    static constexpr int IDC_OPEN_SAMPLE = 1441;

    static constexpr std::int32_t kStartSimulator = 0;
    static constexpr std::int32_t kOpenSample = 1;

    explicit CDemoDlg(QWidget* parent = nullptr);

    std::string m_strMessage;
    std::int32_t m_nChoice = kStartSimulator;

protected:
    void DoDataExchange(platform::DataExchange& dx) override;
    bool OnInitDialog() override;
};
