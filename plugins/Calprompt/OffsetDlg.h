#pragma once

#include "platform/ui/Dialog.h"

#include <cstdint>

namespace platform {
class SpinButton;
}

namespace calprompt {

// "Measure offset" (template 8002): the operator types the voltmeter's reading in mV
// (-10000 to 10000) for the board and channel the prompt names.
class COffsetDlg : public platform::Dialog
{
public:
    enum : int
    {
        IDD = 8002,
        IDC_READING = 8009,
        IDC_PROMPT = 8011,
        IDC_SPIN_READING = 8013,
    };

    explicit COffsetDlg(QWidget* parent = nullptr);

    platform::SpinButton* Spin = nullptr;
    double Reading = 0.0; // mV
    std::uint32_t Board = 0;
    std::uint32_t Channel = 0;

protected:
    bool OnInitDialog() override;
    void DoDataExchange(platform::DataExchange& dx) override;
};

} // namespace calprompt
