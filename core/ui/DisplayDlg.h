#pragma once

#include "core/ui/HtmlHelpDialog.h"

#include <cstdint>

class QComboBox;
namespace platform {
class DataExchange;
class SpinButton;
} // namespace platform

// The modal "Configure Preferences" dialog: user-interface language, numbers of math and
// reference channels, tooltips and frame rate. It edits only its members; applying them is
// the caller's.
class CDisplayDlg : public CHtmlHelpDialog
{
    Q_OBJECT
public:
    enum
    {
        IDD = 160
    };
    static constexpr int IDC_LANGUAGE = 1086;
    static constexpr int IDC_MATH_COUNT = 1089;
    static constexpr int IDC_REFERENCE_COUNT = 1090;
    static constexpr int IDC_MATH_SPIN = 1093;
    static constexpr int IDC_REFERENCE_SPIN = 1094;
    static constexpr int IDC_SHOW_TOOLTIPS = 1083;
    static constexpr int IDC_SHOW_FPS = 1078;

    explicit CDisplayDlg(QWidget* parent = nullptr);
    ~CDisplayDlg() override;

    // The languages whose resource library is installed (English always), each item carrying
    // its LanguageTable row; selects the current language, else the first offered.
    void FillLanguageCombo();

    platform::SpinButton* m_ReferenceSpin;
    platform::SpinButton* m_MathSpin;
    QComboBox* m_LanguageCombo;
    std::int32_t ShowTooltips = 0;
    std::int32_t LanguageIndex = 0;
    std::int32_t MathChannelCount = 0;
    std::int32_t ReferenceChannelCount = 0;
    std::int32_t ShowFPS = 0;
    std::uint16_t Language = 0; // in: the current language; out: the chosen one

protected:
    void DoDataExchange(platform::DataExchange& dx) override;
    bool OnInitDialog() override;
    void OnOK() override;
};
