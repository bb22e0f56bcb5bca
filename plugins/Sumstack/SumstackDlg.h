#pragma once

#include "platform/ui/Dialog.h"

#include <cstdint>
#include <string>

class CSumstack;
struct PLUGIN_CONFIGURE_PARAMS;

// "Configure Co-Addition Plugin" (template 101): what to accumulate, what to show during the
// run and where to save. OK checks the fields in their order, taking each value once it passed;
// the last step checks the folder and writes the settings file.
class CSumstackDlg : public platform::Dialog
{
public:
    enum : int
    {
        IDD = 101,
        IDC_EXCLUDE = 1000,
        IDC_EXCLUDE_SPIN = 1001,
        IDC_SCALE = 1002,
        IDC_SCALE_SPIN = 1003,
        IDC_BETWEEN = 1004,
        IDC_BETWEEN_SPIN = 1005,
        IDC_PER_ACCUMULATION = 1006,
        IDC_DIRECTORY = 1007,
        IDC_BROWSE = 1008,
        IDC_SHOW_NOTHING = 1009,
        IDC_SHOW_SAMPLES = 1010,
        IDC_SHOW_ACCUMULATED = 1011,
        IDC_FORMAT = 1012,
        IDC_SCALE_LABEL = 1013,
        IDC_BETWEEN_LABEL = 1014,
        IDC_SAVE = 1015,
        IDC_DIRECTORY_LABEL = 1016,
        IDC_FORMAT_LABEL = 1017,
        IDC_BETWEEN_TEXT = 1018,
        IDC_PER_ACCUMULATION_SPIN = 1019,
    };

    CSumstackDlg(CSumstack& sumstack, bool french, QWidget* parent);

    static bool Run(CSumstack& sumstack, const PLUGIN_CONFIGURE_PARAMS* params);
    static const platform::TextCatalog& Texts();

protected:
    bool OnInitDialog() override;
    void OnOK() override;

private:
    void UpdateControls();
    void OnBrowse();
    void Warn(const std::string& text, int focusId);
    bool CheckNumber(int id, std::int32_t lo, std::int32_t hi, std::int32_t& value);
    bool CheckFolder(const std::string& folder);

    CSumstack& m_sumstack;
    bool m_french;
};
