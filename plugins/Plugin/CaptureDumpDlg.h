#pragma once

#include "platform/ui/Dialog.h"

class CCaptureDump;
struct PLUGIN_CONFIGURE_PARAMS;

// "Configure Save Data" (template 101, French 102): all samples or the first so many of each
// record. OK stores the choice and writes the settings file.
class CCaptureDumpDlg : public platform::Dialog
{
public:
    enum : int
    {
        IDD_ENGLISH = 101,
        IDD_FRENCH = 102,
        IDC_SAMPLE_COUNT = 1000,
        IDC_SAMPLE_COUNT_SPIN = 1001,
        IDC_SAMPLE_COUNT_LABEL = 1002,
        IDC_ALL_SAMPLES = 1003,
        IDC_SOME_SAMPLES = 1004,
    };

    CCaptureDumpDlg(CCaptureDump& dump, bool french, QWidget* parent);

    // Modal, owned by the window of the record; false when it cannot be shown.
    static bool Run(CCaptureDump& dump, const PLUGIN_CONFIGURE_PARAMS* params);
    static const platform::TextCatalog& Texts();

protected:
    bool OnInitDialog() override;
    void OnOK() override;

private:
    void UpdateControls();
    void Warn(const std::string& text);

    CCaptureDump& m_dump;
    bool m_french;
};
