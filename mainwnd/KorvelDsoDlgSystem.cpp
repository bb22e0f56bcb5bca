// The main window's side of the driver binding, the board system and the engine, and the
// refreshes that follow an opened system.
#include "mainwnd/KorvelDsoDlg.h"

#include "core/Config.h"
#include "core/Global.h"
#include "core/ResString.h"
#include "platform/Format.h"

#include <QWidget>

void CKorvelDsoDlg::LoadDriverBinding()
{
    // No binding yet: the library stays unloaded and the simulated boards open.
}

bool CKorvelDsoDlg::OpenBoardSystem()
{
    return true;
}

void CKorvelDsoDlg::CloseBoardSystem() {}

std::uint32_t CKorvelDsoDlg::OpenSystemId() const
{
    const std::int32_t id = CConfig::Instance().SystemId;
    return id < 1 ? 1u : static_cast<std::uint32_t>(id);
}

std::string CKorvelDsoDlg::OpenSystemName() const
{
    return {};
}

int CKorvelDsoDlg::MasterBoardIndex() const
{
    return 0;
}

bool CKorvelDsoDlg::IsAcquisitionRunning() const
{
    return false;
}

bool CKorvelDsoDlg::StopAcquisition(std::uint32_t /*pendingCommand*/, intptr_t /*pendingValue*/)
{
    return false;
}

void CKorvelDsoDlg::RefreshDisplay() {}

// --- refreshes after an opened system, kept minimal here ---

void CKorvelDsoDlg::UpdateTitle()
{
    std::string title = OpenSystemName();
    if (title.empty())
        title = FormatResString(2184, static_cast<int>(OpenSystemId()), 1);
    title += " - KorvelDSO";
    if (const std::string& version = CGlobal::Instance().m_productVersionText; !version.empty())
        title += " v" + version;
    setWindowTitle(QString::fromStdString(title));
}

void CKorvelDsoDlg::UpdateControls()
{
    const bool running = IsAcquisitionRunning();
    EnableItem(IDC_RUN, !running);
    EnableItem(IDC_STOP, running);
    EnableItem(IDC_FORCE, running);
}

void CKorvelDsoDlg::UpdateAllPanels()
{
    UpdateControls();
}

void CKorvelDsoDlg::FillTimebaseCombo() {}
void CKorvelDsoDlg::BuildInputMenus() {}
void CKorvelDsoDlg::BuildMathMenus() {}
void CKorvelDsoDlg::BuildReferenceMenus() {}
void CKorvelDsoDlg::OrderPanelControls() {}
void CKorvelDsoDlg::UpdateSampleRate() {}
void CKorvelDsoDlg::SetRangeFromScale(int /*channel*/) {}
void CKorvelDsoDlg::UpdateTriggerMarkers(int /*board*/) {}
void CKorvelDsoDlg::UpdateTriggerColor() {}
void CKorvelDsoDlg::UpdateOpenToolWindows() {}
