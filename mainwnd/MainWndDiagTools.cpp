// The register and coprocessor tools of the main window: their commands, and the coprocessor
// download that waits for a run to stop.
#include "mainwnd/KorvelDsoDlg.h"

#include "board/Board.h"
#include "board/BoardSystem.h"
#include "core/Config.h"
#include "core/Global.h"
#include "mainwnd/CommandRouter.h"
#include "mainwnd/FrontPanel.h"
#include "mainwnd/MainWindowCommands.h"
#include "tools/diag/ui/CoprocDlg.h"
#include "tools/diag/ui/DacDlg.h"
#include "tools/diag/ui/FpgaDlg.h"
#include "tools/diag/ui/RelayDlg.h"

void CKorvelDsoDlg::InstallDiagTools()
{
    MapCommand(cmd::ToolsRegisters, [this] { OpenFpgaDlg(); });
    MapCommand(cmd::ToolsDacVca, [this] { OpenDacDlg(); });
    MapCommand(cmd::ToolsRelay, [this] { OpenRelayDlg(); });
    // The offset of the id is the board index that OpenCoprocDlg expects.
    MapCommandRange(cmd::ToolsCoprocessor.first, cmd::ToolsCoprocessor.last, [this](std::uint32_t id) {
        OpenCoprocDlg(static_cast<int>(id - cmd::ToolsCoprocessor.first));
    });
    // F5: the coprocessor of the selected board, when it has one.
    MapCommand(cmd::ToolsCoprocessorSelected, [this] {
        const int board = m_frontPanel->m_nSelectedBoard;
        CBoardSystem* system = CGlobal::Instance().m_boardSystem.get();
        // The configured count and the count of the open system can differ, so the index must be
        // within both before GetBoard is called.
        if (board < 0 || board >= CConfig::Instance().BoardCount || !system ||
            board >= system->GetBoardCount())
            return;
        // Goes through the board's own menu command instead of opening the dialog directly: board
        // 1 sends the second id of the range, which ends in OpenCoprocDlg(1).
        if (CBoard* b = system->GetBoard(board); b && b->HasCoprocessor())
            OnCommand(static_cast<int>(cmd::ToolsCoprocessor.At(static_cast<std::uint32_t>(board))));
    });
    // The stop a download asked for: the open tool downloads now.
    MainCommands().Router().HandleReissue(cmd::ToolsCoprocessor.first, [this] {
        if (CCoprocDlg* tool = CoprocTool())
            tool->Download();
    });
}

CFpgaDlg* CKorvelDsoDlg::FpgaTool() const
{
    return OpenTool<CFpgaDlg>();
}

void CKorvelDsoDlg::OpenFpgaDlg()
{
    if (RaiseTool(FpgaTool()))
        return;
    StartTool(MakeTool<CFpgaDlg>(this), "FpgaDlg", "[565] New CFpgaDlg failed");
}

CCoprocDlg* CKorvelDsoDlg::CoprocTool() const
{
    return OpenTool<CCoprocDlg>();
}

// Shows the coprocessor tool for one board. There is a single such window, so an open one is
// switched to the board rather than joined by a second.
void CKorvelDsoDlg::OpenCoprocDlg(int board)
{
    if (board < 0 || board >= CConfig::Instance().BoardCount)
        return;
    if (CCoprocDlg* open = CoprocTool()) {
        open->SelectBoard(board);
        RaiseTool(open);
        return;
    }
    CCoprocDlg* dlg = MakeTool<CCoprocDlg>(this);
    // Set before StartTool, so that the dialog starts on the requested board.
    if (dlg)
        dlg->BoardIndex = board;
    StartTool(dlg, "CoprocDlg", "[1185] Alloc CCoprocDlg failed");
}

CDacDlg* CKorvelDsoDlg::DacTool() const
{
    return OpenTool<CDacDlg>();
}

void CKorvelDsoDlg::OpenDacDlg()
{
    if (RaiseTool(DacTool()))
        return;
    StartTool(MakeTool<CDacDlg>(this), "DacDlg", "[566] New CDacDlg failed");
}

CRelayDlg* CKorvelDsoDlg::RelayTool() const
{
    return OpenTool<CRelayDlg>();
}

void CKorvelDsoDlg::OpenRelayDlg()
{
    if (RaiseTool(RelayTool()))
        return;
    StartTool(MakeTool<CRelayDlg>(this), "RelayDlg", "[639] New CRelayDlg failed");
}
