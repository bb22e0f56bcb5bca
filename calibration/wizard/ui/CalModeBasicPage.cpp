/*
 * Offers four modes as radio buttons and keeps the choice as an index in m_modeIndex. Clicks
 * update the index at once, and CheckModeRadio does the reverse, showing the index on the buttons
 * when the page opens and after a successful reset.
 */
#include "calibration/wizard/ui/CalModeBasicPage.h"

#include "calibration/wizard/CalConfig.h"
#include "calibration/wizard/ui/CalPropSheet.h"
#include "core/Global.h"
#include "core/ResString.h"
#include "platform/ui/Prompts.h"
#include "resources/StringIds.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

CCalModeBasicPage::CCalModeBasicPage(CCalPropSheet& sheet) : platform::PropertyPage(IDD), m_sheet(sheet)
{
    SetHeader(LoadResString(sid::CalModeTitle), LoadResString(sid::CalModeSubtitle));
    auto* top = new QVBoxLayout(this);
    top->addWidget(Add<QLabel>(platform::IDC_STATIC));
    // The loop index is both the mode and the offset from IDC_VERIFY, so the four ids must be
    // consecutive: mode 2 is button 2034.
    for (int i = 0; i < 4; ++i) {
        top->addWidget(Add<QRadioButton>(IDC_VERIFY + i));
        OnClicked(IDC_VERIFY + i, [this, i] { m_modeIndex = i; });
    }
    top->addStretch(1);
    auto* reset = new QHBoxLayout;
    reset->addStretch(1);
    reset->addWidget(Add<QPushButton>(IDC_RESET));
    top->addLayout(reset);
    OnClicked(IDC_RESET, [this] { OnResetSettings(); });
}

void CCalModeBasicPage::CheckModeRadio()
{
    // An index outside 0 to 3 leaves the buttons alone instead of asking for a control that was
    // not created.
    if (m_modeIndex >= 0 && m_modeIndex < 4)
        Control<QRadioButton>(IDC_VERIFY + m_modeIndex)->setChecked(true);
}

void CCalModeBasicPage::OnResetSettings()
{
    if (platform::AfxMessageBox(LoadResString(sid::ResetAllSettingsPrompt),
                                platform::MB_ICONQUESTION | platform::MB_YESNO) != platform::IDYES)
        return;
    CCalConfig& cal = CCalConfig::Instance();
    // This changes the shared settings in memory before anything is written to the file.
    cal.SetDefaults();
    m_modeIndex = cal.ModeBasic;
    // A failed write or reload leaves the defaults in memory and the radios as they were.
    if (cal.Write(CGlobal::Instance().m_calibrationSettingsFile) && m_sheet.LoadSettings(nullptr))
        CheckModeRadio();
}

bool CCalModeBasicPage::OnInitDialog()
{
    platform::PropertyPage::OnInitDialog();
    CheckModeRadio();
    return true;
}

bool CCalModeBasicPage::OnSetActive()
{
    m_sheet.SetWizardButtons(platform::PSWIZB_BACK | platform::PSWIZB_NEXT);
    return platform::PropertyPage::OnSetActive();
}

bool CCalModeBasicPage::OnKillActive()
{
    // The click handlers have kept m_modeIndex current, so the buttons need not be read here.
    m_sheet.UpdateTaskMask();
    return platform::PropertyPage::OnKillActive();
}
