#pragma once

#include "platform/ui/Dialog.h"
#include "plugins/Lagstep/DelaySettings.h"

class CDebugDelay;
namespace platform {
class DataExchange;
class TextCatalog;
} // namespace platform

// "Configure Debug Delay" (template 12100): the pauses and, per step, whether and which
// register to read. The framework's field checks hold three pauses to 10000 ms and the register
// numbers to 0..63; OK hands the values to the plugin and writes its settings file.
class CConfigDlg : public platform::Dialog
{
public:
    enum : int
    {
        IDD = 12100,
        IDC_AFTER_TRANSFER_MS = 12000,
        IDC_READ_AFTER_TRANSFER = 12001,
        IDC_BEFORE_TRANSFER_MS = 12002,
        IDC_REG_AFTER_TRANSFER = 12003,
        IDC_BEFORE_CONFIGURE_MS = 12004,
        IDC_BEFORE_CAPTURE_MS = 12005,
        IDC_READ_BEFORE_CAPTURE = 12006,
        IDC_SPIN_BEFORE_CONFIGURE = 12007,
        IDC_REG_BEFORE_CAPTURE = 12008,
        IDC_READ_BEFORE_CONFIGURE = 12009,
        IDC_REG_BEFORE_CONFIGURE = 12010,
        IDC_SPIN_BEFORE_CAPTURE = 12011,
        IDC_SPIN_AFTER_TRANSFER = 12012,
        IDC_AFTER_START_CAPTURE_MS = 12013,
        IDC_READ_AFTER_LAST_TRANSFER = 12016,
        IDC_REG_AFTER_LAST_TRANSFER = 12017,
        IDC_SPIN_AFTER_LAST_TRANSFER = 12018,
        IDC_READ_BEFORE_FIRST_CONFIGURE = 12019,
        IDC_REG_BEFORE_FIRST_CONFIGURE = 12020,
        IDC_SPIN_BEFORE_FIRST_CONFIGURE = 12021,
    };

    explicit CConfigDlg(const CDelaySettings& settings);

    // Modal without a parent; OK stores the values in the plugin and writes its file. False
    // when no dialog can be shown.
    static bool Run(CDebugDelay& plugin);
    static const platform::TextCatalog& Texts();

    const CDelaySettings& Values() const { return m_values; }

protected:
    bool OnInitDialog() override;
    void DoDataExchange(platform::DataExchange& dx) override;

private:
    // A register edit and its spin are usable only while their check box is ticked.
    void UpdateControls();

    CDelaySettings m_values;
    std::int32_t m_read[5] = {};
    std::int32_t m_register[5] = {};
};
