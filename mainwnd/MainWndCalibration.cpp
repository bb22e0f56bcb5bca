// The calibration wizard's commands: Board Calibration, and F6, which repeats the last
// calibration with the stored selections and instruments.
#include "mainwnd/KorvelDsoDlg.h"

#include "acquisition/StateMachine.h"
#include "board/Board.h"
#include "board/BoardSystem.h"
#include "calibration/engine/ICalReportWriter.h"
#include "calibration/report/CalReportWriter.h"
#include "calibration/wizard/CalConfig.h"
#include "calibration/wizard/CalPlugin.h"
#include "calibration/wizard/ui/CalOptionsPage.h"
#include "calibration/wizard/ui/CalPluginPage.h"
#include "calibration/wizard/ui/CalPropSheet.h"
#include "calibration/wizard/ui/CalSwitchPluginPage.h"
#include "core/Config.h"
#include "core/Global.h"
#include "core/ResString.h"
#include "core/ui/WizardArt.h"
#include "kvx/Electrical.h"
#include "mainwnd/MainWindowCommands.h"
#include "platform/ui/Ids.h"
#include "platform/ui/Prompts.h"
#include "resources/StringIds.h"

namespace {

// Compared with m_language as a whole: every other value gets the message box instead of the
// wizard.
constexpr std::uint16_t kEnglish = 9;

// The selections a repeated calibration starts with, resolved for the open system; false
// when one of them names nothing there.
bool ResolveStoredSelections(CCalOptionsPage& options)
{
    // A stored "all" flag skips its check and leaves that option as the page set it up. The first
    // check that fails ends the function, but selections already written to options stay there.
    const CCalConfig& cal = CCalConfig::Instance();
    const CGlobal& global = CGlobal::Instance();
    if (!cal.CalibrateAllChannels) {
        // The stored value is a list row, so it is bounds-checked before it indexes the table.
        // What the page receives is the id of that row, not the row number.
        if (cal.ChannelListItem < 0 ||
            cal.ChannelListItem >= static_cast<int>(global.ChannelNameTable.size()))
            return false;
        options.m_selectedChannel =
            global.ChannelNameTable[static_cast<std::size_t>(cal.ChannelListItem)].m_id;
    }
    if (!cal.CalibrateAllCouplings) {
        if (cal.CouplingListItem < 0 || cal.CouplingListItem >= static_cast<int>(global.CouplingTable.size()))
            return false;
        options.m_selectedCoupling =
            global.CouplingTable[static_cast<std::size_t>(cal.CouplingListItem)].m_id;
    }
    if (!cal.CalibrateAllInputRanges) {
        // Ranges are checked against the master board, so without an open system a single stored
        // range cannot be resolved, while "all ranges" still passes.
        const CBoardSystem* system = global.m_boardSystem.get();
        CBoard* master = system ? system->GetMasterBoard() : nullptr;
        if (!master)
            return false;
        try {
            // With all impedances selected, code 2 is used for the support test in place of the
            // stored impedance.
            const auto impedance =
                kvx::from_c<kvx::impedance_t>(cal.CalibrateAllImpedances ? 2 : cal.Impedance);
            bool found = false;
            // Unlike channel and coupling, the range is not written here. The page must already
            // hold m_selectedRange, and this loop confirms that the master board supports it at
            // the chosen impedance.
            for (const kvx::input_range_t range : kvx::valid_input_ranges()) {
                if (master->IsInputRangeSupported(range, impedance) &&
                    kvx::to_c(range) == options.m_selectedRange) {
                    found = true;
                    break;
                }
            }
            if (!found)
                return false;
        } catch (...) {
            // An exception from the conversions or the board query counts as a selection that does
            // not resolve, so the caller goes on with a normal wizard.
            return false;
        }
    }
    return true;
}

} // namespace

void CKorvelDsoDlg::InstallCalibrationCommands()
{
    CCommandRouter& router = m_mainCommands->Router();
    router.Handle(cmd::ToolsBoardCalibration, [this] { OnBoardCalibration(); });
    router.Handle(cmd::ToolsRepeatCalibration, [this] {
        // Stays set until the program ends.
        m_bRepeatLastCalibration = 1;
        OnBoardCalibration();
    });
}

void CKorvelDsoDlg::OnBoardCalibration()
{
    // Tested before RunStopped, so a refused request never stops a run.
    if (CGlobal::Instance().m_language != kEnglish) {
        platform::AfxMessageBox(LoadResString(sid::CalEnglishOnly), platform::MB_OK);
        return;
    }
    m_mainCommands->Router().RunStopped(cmd::ToolsBoardCalibration, [this](bool& resume) {
        // False covers a cancelled wizard as well as a finished one that asked for no restart. In
        // both cases resume keeps the value it came with.
        if (!RunCalibrationWizard())
            return;
        // The program restarts: a run stopped for the wizard starts with it.
        CConfig::Instance().RunAcquisitionOnStartup = resume;
        resume = false;
    });
}

// Returns true only after Restart() has been called. The caller stores the resume flag after that,
// so Restart() has to return for the flag to be kept.
bool CKorvelDsoDlg::RunCalibrationWizard()
{
    CConfig& config = CConfig::Instance();
    // The run writes its report through the program's writer.
    SetCalReportWriterMaker([] { return std::make_unique<CCalReportWriter>(); });
    CCalPropSheet sheet(sid::CalWizardCaption, this, 0, WizardWatermark(), WizardHeaderMark(),
                        config.KorvelDSOMode != 0);
    // When the selections do not resolve or the plugins do not open, no start page is set and the
    // wizard still opens.
    if (m_bRepeatLastCalibration && ResolveStoredSelections(sheet.OptionsPage())) {
        std::string error;
        if (sheet.OpenPlugins(&error)) {
            if (const CCalPlugin* analog = sheet.State().Device(CAL_DEVICE_ANALOG))
                sheet.PluginPage().m_displayName = analog->GetDisplayName();
            if (const CCalPlugin* matrix = sheet.State().Device(CAL_DEVICE_SWITCH))
                sheet.SwitchPage().m_displayName = matrix->GetDisplayName();
            sheet.SetStartPage(config.LastCalibrationFlag ? CCalPropSheet::PageConfirm
                                                          : CCalPropSheet::PageReport);
        }
    }
    if (sheet.DoModal() != platform::ID_WIZFINISH)
        return false;
    const CBoardSystem* system = CGlobal::Instance().m_boardSystem.get();
    // The refresh comes before the restart test, so a finished wizard without a restart also
    // updates the engine.
    if (CStateMachine* engine = system ? system->GetEngine() : nullptr)
        engine->Refresh(true);
    if (!sheet.RestartRequested())
        return false;
    Restart();
    return true;
}
