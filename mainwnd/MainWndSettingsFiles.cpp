// The main window's settings files (load, load recent, load default, save, save as), the
// Preferences launcher, the program log and the driver's call log.
#include "mainwnd/KorvelDsoDlg.h"

#include "board/DriverApi.h"
#include "core/Config.h"
#include "core/ConfigList.h"
#include "core/Global.h"
#include "core/LogFile.h"
#include "core/ResString.h"
#include "core/ui/DisplayDlg.h"
#include "core/ui/ProgressWnd.h"
#include "display/Canvas.h"
#include "mainwnd/MainWindowCommands.h"
#include "platform/ui/Prompts.h"
#include "resources/StringIds.h"

#include <cerrno>
#include <cstring>

namespace {

// The file dialogs of the settings files: the filter of string 2055, suffix "ini".
platform::Prompt SettingsFilePrompt(QWidget* parent, platform::PromptKind kind)
{
    // The prompt starts at the current settings file, and Open and Save share everything except
    // kind.
    platform::Prompt prompt;
    prompt.kind = kind;
    prompt.parent = parent;
    prompt.path = CGlobal::Instance().m_currentSettingsFile.string();
    prompt.filter = LoadResString(sid::SettingsFileFilter);
    prompt.defaultExt = "ini";
    prompt.overwritePrompt = true;
    return prompt;
}

// Gives nullopt both for a cancelled dialog and for an OK without a path. The empty test has to
// come before front(), which is undefined on an empty list.
std::optional<std::string> AskSettingsFile(QWidget* parent, platform::PromptKind kind)
{
    platform::PromptAnswer answer = platform::Ask(SettingsFilePrompt(parent, kind));
    if (answer.result != platform::IDOK || answer.paths.empty())
        return std::nullopt;
    return answer.paths.front();
}

// Saves the settings to the current file before another file becomes current.
void SaveCurrentSettings()
{
    CConfig::Instance().Save(CGlobal::Instance().m_currentSettingsFile);
}

// Besides switching the file that later saves write to, this enters it in the recent list. Callers
// therefore resolve a recent index to a path first, since the list may be changed here.
void MakeCurrent(const std::filesystem::path& path)
{
    CGlobal::Instance().m_currentSettingsFile = path;
    CConfigList::Instance().AddHead(path.string());
}

} // namespace

void CKorvelDsoDlg::InstallSettingsCommands()
{
    MapCommand(cmd::SettingsLoad, [this] { OnSettingsLoad(); });
    // The index made here is turned back into a menu id by OnSettingsLoadRecent: first + 3 becomes
    // 3, and At(3) gives the id for the list lookup.
    MapCommandRange(cmd::RecentFiles.first, cmd::RecentFiles.last, [this](std::uint32_t id) {
        OnSettingsLoadRecent(static_cast<int>(id - cmd::RecentFiles.first));
    });
    MapCommand(cmd::SettingsLoadDefault, [this] { OnSettingsLoadDefault(); });
    MapCommand(cmd::SettingsSave, [this] { OnSettingsSave(); });
    MapCommand(cmd::SettingsSaveAs, [this] { OnSettingsSaveAs(); });
    // A load that stopped a run goes on where it stopped when the run has ended.
    CCommandRouter& router = m_mainCommands->Router();
    // The reissued command goes straight to LoadSettingsAndReopen and not to the OnSettings
    // handlers. The file was chosen and made current in the first pass, so the user is not asked
    // twice and the old settings are not saved into the new file. That is also why one id is
    // enough for all recent files.
    for (const cmd::Id id : {cmd::SettingsLoad, cmd::SettingsLoadRecent, cmd::SettingsLoadDefault})
        router.HandleReissue(id, [this, id] { LoadSettingsAndReopen(id); });

    MapCommand(cmd::ConfigurePreferences, [this] { OnPreferences(); });
    MapCommand(cmd::ViewLogFile, [this] { OnViewLogFile(); });
    MapCommand(cmd::ToolsApiTrace, [this] { OnApiTrace(); });
    MapCommand(cmd::ToolsApiLogView, [this] { OnViewApiLog(); });
    MapCommand(cmd::ToolsApiLogClear, [this] { OnClearApiLog(); });
}

// The order matters: the old settings are saved while their file is still current, then the chosen
// file becomes current, and only then does the load start, which takes its path from
// m_currentSettingsFile. A cancelled prompt changes nothing.
void CKorvelDsoDlg::OnSettingsLoad()
{
    const std::optional<std::string> chosen = AskSettingsFile(this, platform::PromptKind::OpenFile);
    if (!chosen)
        return;
    SaveCurrentSettings();
    MakeCurrent(*chosen);
    LoadSettingsAndReopen(cmd::SettingsLoad);
}

void CKorvelDsoDlg::OnSettingsLoadRecent(int index)
{
    std::string path;
    // An index without an entry is logged and leaves settings, current file and boards untouched.
    // ENOENT is a fixed code here, not one returned by the lookup.
    if (!CConfigList::Instance().GetPathFromMenuId(cmd::RecentFiles.At(static_cast<unsigned>(index)), path)) {
        LogPrintf("[030] GetPathFromID failed -- %d", ENOENT);
        return;
    }
    SaveCurrentSettings();
    MakeCurrent(path);
    LoadSettingsAndReopen(cmd::SettingsLoadRecent);
}

// Making the default file current does not cause it to be read. LoadSettingsAndReopen recognises
// this id and resets the settings in memory instead.
void CKorvelDsoDlg::OnSettingsLoadDefault()
{
    SaveCurrentSettings();
    MakeCurrent(CGlobal::Instance().m_defaultSettingsFile);
    LoadSettingsAndReopen(cmd::SettingsLoadDefault);
}

// Shared second half of the three load commands. The work is handed to RunStopped because the
// board system must not be running while it is closed and its settings are replaced. The lambda
// captures id by value, since it decides between reset and file load, and it reports through
// resume whether a stopped run may go on.
void CKorvelDsoDlg::LoadSettingsAndReopen(std::uint32_t id)
{
    m_mainCommands->Router().RunStopped(id, [this, id](bool& resume) {
        if (m_bFullScreen)
            OnFullScreen();
        // The boards are closed before config changes, so the old system is not left open on
        // settings that belong to the new one.
        CloseBoardSystem();
        delete m_pProgressWnd;
        // Cleared at once so that no later test or delete meets the freed window.
        m_pProgressWnd = nullptr;

        CConfig& config = CConfig::Instance();
        CGlobal& global = CGlobal::Instance();
        if (id == cmd::SettingsLoadDefault) {
            // The reset is given the system, board count and channels per board that config keeps
            // for this purpose, along with the present simulator choice.
            config.ResetForBoardSystem(config.ResetSystemId, config.ResetBoardCount,
                                       config.ResetChannelsPerBoard, config.UseSimulator);
        } else if (const std::filesystem::path loaded = global.m_currentSettingsFile; !config.Load(loaded)) {
            // The settings stay as they were; the user learns that the file was not taken.
            platform::AfxMessageBox(FormatResString(sid::SettingsLoadFailed, loaded.string()),
                                    platform::MB_OK | platform::MB_ICONWARNING);
        }
        // A loaded file is only read: from here on the settings go to the default file.
        MakeCurrent(global.m_defaultSettingsFile);
        // The loaded settings may call for another layout, so one is requested before the system
        // opens again. There may be no canvas, hence the test.
        if (m_canvasObject)
            m_canvasObject->RequestRelayout();
        // When the system does not open there is nothing to run on, so a run that was stopped for
        // the load is not started again.
        if (!OpenSystem())
            resume = false;
    });
}

void CKorvelDsoDlg::OnSettingsSave()
{
    // A copy of the path is kept so that the message names the file that was written. The error
    // code filled in by Save is only shown on failure.
    const std::filesystem::path path = CGlobal::Instance().m_currentSettingsFile;
    int error = 0;
    if (CConfig::Instance().Save(path, error))
        platform::AfxMessageBox(FormatResString(sid::SavedSettings, path.string()),
                                platform::MB_OK | platform::MB_ICONINFORMATION);
    else
        platform::AfxMessageBox(FormatResString(sid::SaveSettingsFailed, path.string(), error),
                                platform::MB_OK | platform::MB_ICONWARNING);
}

// Writes a copy and does not move the session to it: after a successful save the default file is
// made current, so later saves go there and not to the chosen file. The chosen file is still
// entered in the recent list. A failed save leaves both the list and the current file alone.
void CKorvelDsoDlg::OnSettingsSaveAs()
{
    const std::optional<std::string> chosen = AskSettingsFile(this, platform::PromptKind::SaveFile);
    if (!chosen)
        return;
    int error = 0;
    if (!CConfig::Instance().Save(*chosen, error)) {
        platform::AfxMessageBox(FormatResString(sid::SaveSettingsFailed, *chosen, error),
                                platform::MB_OK | platform::MB_ICONWARNING);
        return;
    }
    platform::AfxMessageBox(FormatResString(sid::SavedSettings, *chosen),
                            platform::MB_OK | platform::MB_ICONINFORMATION);
    CConfigList::Instance().AddHead(*chosen);
    MakeCurrent(CGlobal::Instance().m_defaultSettingsFile);
}

// Only fields that differ from the present settings are acted on, so OK without a change has no
// effect. Tooltips take effect at once, a changed channel count or language goes through Restart,
// and a new frame rate setting needs just a redraw.
void CKorvelDsoDlg::OnPreferences()
{
    CConfig& config = CConfig::Instance();
    CGlobal& global = CGlobal::Instance();
    CDisplayDlg dlg(this);
    dlg.ShowTooltips = config.ShowTooltips ? 1 : 0;
    dlg.MathChannelCount = config.MathChannelCount;
    dlg.ReferenceChannelCount = config.ReferenceChannelCount;
    dlg.ShowFPS = config.ShowFPS ? 1 : 0;
    dlg.Language = global.m_language;
    if (dlg.DoModal() != platform::IDOK)
        return;
    // Once a restart is under way the board system is closed (or a run is stopping for it):
    // nothing may be drawn any more.
    bool restarting = false;
    if (dlg.MathChannelCount != config.MathChannelCount) {
        // The new count is stored before Restart so that the restart finds it in config.
        config.MathChannelCount = dlg.MathChannelCount;
        Restart();
        restarting = true;
    }
    if (dlg.ReferenceChannelCount != config.ReferenceChannelCount) {
        config.ReferenceChannelCount = dlg.ReferenceChannelCount;
        Restart();
        restarting = true;
    }
    // Kept in a variable because config is overwritten next, while the redraw decision comes at
    // the end.
    const bool fpsChanged = (dlg.ShowFPS != 0) != config.ShowFPS;
    if (fpsChanged)
        config.ShowFPS = dlg.ShowFPS != 0;
    if ((dlg.ShowTooltips != 0) != config.ShowTooltips) {
        config.ShowTooltips = dlg.ShowTooltips != 0;
        ActivateTooltips(config.ShowTooltips);
    }
    if (dlg.Language != global.m_language) {
        global.m_language = dlg.Language;
        Restart();
    } else if (fpsChanged && !restarting) {
        // Reached when the frame rate display was switched and nothing else asked for a restart.
        // Switching it while also going from 2 to 4 math channels skips this.
        RefreshDisplay();
    }
}

void CKorvelDsoDlg::OnViewLogFile()
{
    const std::filesystem::path log = CLogFile::Instance().Path();
    if (!platform::OpenLocalFile(log.string())) {
        platform::AfxMessageBox(LoadResString(sid::OpenLogFileFailed), platform::MB_OK);
        // OpenLocalFile answers only true or false, so there is no system error to print and the
        // code is a constant 0.
        LogPrintf("[072] ShellExecute failed %u -- %s", 0u, log.string() + ": no program opens it");
    }
}

// The new state goes both to the driver, where it applies now, and to the registry. m_bApiTraceOn
// is not set here, since it follows the registry.
void CKorvelDsoDlg::OnApiTrace()
{
    // The menu text follows once the registry watcher reports the new value.
    const bool on = !m_bApiTraceOn;
    theDriverApi.ApplyApiTrace(on);
    SetApiTraceRegistry(on);
}

void CKorvelDsoDlg::OnViewApiLog()
{
    std::filesystem::path log;
    // Without a log path the command ends silently; only a failure to open the file is logged.
    if (!theDriverApi.GetApiLogPath(log))
        return;
    if (!platform::OpenLocalFile(log.string()))
        LogPrintf("[1580] ShellExecute failed %u -- %u", 0u, static_cast<unsigned>(ENOENT));
}

// Nothing is cleared unless the user answers Yes.
void CKorvelDsoDlg::OnClearApiLog()
{
    if (platform::AfxMessageBox(LoadResString(sid::ClearLogFilesPrompt),
                                platform::MB_YESNO | platform::MB_ICONQUESTION) == platform::IDYES)
        theDriverApi.ClearApiLog();
}
