/*
 * Carries the process from start to exit: prepares paths, log, recent list and settings, applies
 * the command line, runs the main window as a modal dialog, saves, and starts a fresh copy if the
 * window asked for one. The steps talk through process-wide singletons, so their order matters:
 * paths before anything that is stored in them, settings before the switches that change them.
 * InitInstance leaves its verdict in m_bRestart and ExitInstance acts on it. The fresh copy gets
 * the old pid as its "p" switch and waits for that process while it applies its command line.
 */
#include "mainwnd/KorvelDsoApp.h"

#include "board/BoardSystem.h"
#include "board/DriverApi.h"
#include "core/Config.h"
#include "core/ConfigList.h"
#include "core/Global.h"
#include "core/LogFile.h"
#include "core/UnreadableSettings.h"
#include "dsp/RealFft.h"
#include "mainwnd/CommandLineInfoEx.h"
#include "mainwnd/KorvelDsoDlg.h"
#include "platform/Format.h"
#include "platform/Process.h"
#include "platform/TerminationSignals.h"
#include "platform/WinParse.h"
#include "platform/ui/Prompts.h"
#include "platform/ui/UiContext.h"
#include "resources/MenuResources.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStringList>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <unistd.h>

namespace {

// Not owned: the constructor enters the object here and its destructor takes it out.
CKorvelDsoApp* g_app = nullptr;

// Board kinds the simulator builds, by kind id (model KV1nn has model number 100 + n).
constexpr int kSimulatedKinds[] = {1,  2,  3,  7,  8,  9,  11, 12, 13, 14, 15, 16, 17, 18, 19,
                                   20, 21, 22, 24, 25, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36,
                                   37, 40, 41, 42, 44, 45, 46, 47, 48, 49, 50, 54, 57};

// The kind a "b" value selects; 0 when it selects none.
int SimulatedKindOf(int given)
{
    // A value is tried as a kind first, then as a model number: 12 gives 12, and 112 gives 112 -
    // 100 = 12.
    const auto listed = [](int kind) {
        return std::find(std::begin(kSimulatedKinds), std::end(kSimulatedKinds), kind) !=
               std::end(kSimulatedKinds);
    };
    if (listed(given))
        return given;
    if (given > 100 && listed(given - 100))
        return given - 100;
    // 26 is not in the table, so it is accepted here in this form alone; 126 gives 0.
    if (given == 26)
        return 26;
    // Both forms of 52 stand for kind 54, which is in the table while 52 is not.
    if (given == 52 || given == 152)
        return 54;
    return 0;
}

// A name without a folder is looked for in the user data folder.
std::filesystem::path CommandLinePath(const std::string& value)
{
    // A slash anywhere makes the value a path used as it stands: "./a" stays relative to the
    // working folder, while "a" gets the data folder in front.
    if (value.find('/') != std::string::npos)
        return value;
    // The strings are joined without a separator, so m_userDataRoot has to end in a slash.
    return CGlobal::Instance().m_userDataRoot.string() + value;
}

// True when something exists at the path, a folder included; whether it can be opened is not
// tested. The error_code form reports a failed query as false instead of throwing.
bool FileStatusReadable(const std::filesystem::path& path)
{
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    return !ec && std::filesystem::exists(status);
}

void WaitForParent(const std::string& value)
{
    const std::int32_t pid = platform::ParseInt(value);
    // A pid that names no single process (0, negative) counts as one that has ended.
    if (pid > 0) {
        const auto shown = static_cast<std::uint32_t>(pid);
        // The outcomes differ in what is logged and nothing else: start-up goes on after each, so
        // a parent that hangs delays it by about 5000 ms and does not stop it.
        switch (platform::WaitForProcessExit(static_cast<pid_t>(pid), CKorvelDsoApp::kParentWait_ms)) {
        case platform::ProcessWait::Ended:
        case platform::ProcessWait::NoSuchProcess:
            break;
        case platform::ProcessWait::Timeout:
            LogPrintf("[387] Wait for parent process %lu timeout after %lu ms", shown,
                      static_cast<std::uint32_t>(CKorvelDsoApp::kParentWait_ms));
            break;
        case platform::ProcessWait::Failed:
            LogPrintf("[389] Wait for parent process %lu failed -- %lu", shown,
                      static_cast<std::uint32_t>(errno));
            break;
        }
    }
    // Set whatever the wait gave, even for a pid that was not waited for: the switch itself marks
    // a restart, and the main window comes to the front because of it.
    CConfig::Instance().StartupValues.Restarted = 1;
}

// The default m_startProcess. The child is detached, so it outlives this process, and each list
// entry reaches it as one argument without quoting.
bool StartDetached(const std::string& program, const std::vector<std::string>& arguments)
{
    QStringList list;
    for (const std::string& a : arguments)
        list << QString::fromStdString(a);
    return QProcess::startDetached(QString::fromStdString(program), list);
}

} // namespace

CKorvelDsoApp::CKorvelDsoApp() : m_startProcess(&StartDetached)
{
    g_app = this;
}

CKorvelDsoApp::~CKorvelDsoApp()
{
    // An object that is no longer the registered one leaves the pointer to the newer one alone.
    if (g_app == this)
        g_app = nullptr;
}

CKorvelDsoApp* CKorvelDsoApp::Instance()
{
    return g_app;
}

bool CKorvelDsoApp::InitInstance()
{
    CGlobal& global = CGlobal::Instance();
    CConfig& config = CConfig::Instance();
    CConfigList& recent = CConfigList::Instance();

    global.InitPaths();
    CLogFile::Instance().Open(global.m_userDataRoot, std::nullopt);
    if (!global.m_passedOverUserData.empty())
        LogPrintf("[2336] User data folder \"%s\" cannot be used -- %d; using \"%s\"", global.m_passedOverUserData,
                  global.m_passedOverError, global.m_userDataRoot);
    // The spectra's measured FFT plans, kept so that a later start plans at once.
    if (!global.m_userDataRoot.empty())
        RealFftSetWisdomFile(global.m_userDataRoot / ".fftw-wisdom");
    // A list that exists but does not read is kept aside: the exit writes the list anew.
    CUnreadableSettings& unreadableList = CUnreadableSettings::RecentList();
    if (!recent.Load(global.m_recentFilesFile))
        unreadableList.StartupLoadFailed(global.m_recentFilesFile, global.m_recentFilesFile);
    global.InitLanguage();
    global.Initialize();
    // Read before the command line, so that the switches override what the file holds.
    config.LoadStartup();
    ParseCommandLine();
    // The command line may have loaded the settings again: told once, after both.
    CUnreadableSettings& unreadable = CUnreadableSettings::Instance();
    // Up to three notices go into one box, with a blank line put in only between two that are
    // there.
    std::string notice = global.UserDataFolderNotice();
    if (std::string list = unreadableList.TakeNotice(); !list.empty())
        notice += (notice.empty() ? "" : "\n\n") + list;
    if (std::string settings = unreadable.TakeNotice(); !settings.empty())
        notice += (notice.empty() ? "" : "\n\n") + settings;
    if (!notice.empty())
        platform::AfxMessageBox(notice, platform::MB_OK | platform::MB_ICONEXCLAMATION);
    m_hAccelTable = AcceleratorResource(kMainAcceleratorTable);

    int result = 0;
    {
        CKorvelDsoDlg dlg;
        m_pMainWnd = &dlg;
        // kill, Ctrl+C and a logout end the program as the end of the session does, with nobody
        // to answer: open dialogs close as Cancel, a recording keeps what it completed. A second
        // signal while that goes on ends the process at once, the settings saved first.
        int signalCount = 0;
        // Declared after dlg and signalCount, which the handler captures by reference, so it is
        // destroyed before either of them.
        const platform::TerminationSignals endSignals([&](int signal) {
            if (++signalCount > 1) {
                LogPrintf("Signal %d: exiting", signal);
                if (unreadableList.MayOverwrite(global.m_recentFilesFile))
                    recent.Save(global.m_recentFilesFile);
                if (unreadable.MayOverwrite(global.m_currentSettingsFile))
                    config.Save(global.m_currentSettingsFile);
                CLogFile::Instance().Close();
                // _Exit runs no destructors and no exit handlers, so the saves and the closing of
                // the log have to come before it.
                std::_Exit(0);
            }
            LogPrintf("Signal %d: ending", signal);
            platform::EndPrompts();
            dlg.OnEndSession();
        });
        dlg.Commands().SetAccelerators(m_hAccelTable);
        result = dlg.RunModalLoop();
        // OnExit ends the window with IDCANCEL, Restart with cmd::Restart; the result is the one
        // thing that tells them apart here.
        if (result == static_cast<int>(cmd::Restart))
            m_bRestart = 1;
        if (unreadableList.MayOverwrite(global.m_recentFilesFile))
            recent.Save(global.m_recentFilesFile);
        if (unreadable.MayOverwrite(global.m_currentSettingsFile))
            config.Save(global.m_currentSettingsFile);
        // The library stays loaded while boards are kept, as they still depend on it.
        if (!CBoardSystem::HasKeptBoards())
            theDriverApi.Unload();
        LogPrintf("Normal exit");
        CLogFile::Instance().Close();
        // Cleared inside the block, while dlg still exists, so that the pointer does not outlive
        // the window.
        m_pMainWnd = nullptr;
    }
    return false;
}

// For pid 4711 the words are the program path, "/p" and "4711"; WaitForParent in the new process
// reads the number back.
std::vector<std::string> CKorvelDsoApp::RestartCommandLine(const std::filesystem::path& program,
                                                           std::uint32_t pid)
{
    return {program.string(), "/p", platform::Format("%lu", pid)};
}

int CKorvelDsoApp::ExitInstance()
{
    if (m_bRestart) {
        const std::filesystem::path& program = CGlobal::Instance().m_programPath;
        // The pid is this process's own. InitInstance has saved the settings by now, so the copy
        // may read them before it waits for this process to end.
        const std::vector<std::string> words =
            RestartCommandLine(program, static_cast<std::uint32_t>(getpid()));
        // Without a shell: a program path with blanks stays one word.
        if (!m_startProcess(words.front(), {words.begin() + 1, words.end()})) {
            // The log was closed at the end of the start routine; the line still belongs in it.
            CLogFile& log = CLogFile::Instance();
            log.Open(CGlobal::Instance().m_userDataRoot, std::nullopt);
            LogPrintf("[357] CreateProcess() failed %lu", static_cast<std::uint32_t>(errno));
            log.Close();
        }
    }
    // A requested quit brings its own exit code, such as the 1 posted after a failed opening.
    return platform::QuitRequested() ? platform::QuitExitCode() : 0;
}

void CKorvelDsoApp::ParseCommandLine()
{
    std::vector<std::string> words;
    const QStringList arguments = QCoreApplication::arguments();
    // Word 0 is the program itself and is left out.
    for (qsizetype i = 1; i < arguments.size(); ++i)
        words.push_back(arguments[i].toStdString());
    ParseCommandLine(words);
}

void CKorvelDsoApp::ParseCommandLine(std::span<const std::string> words)
{
    CCommandLineInfoEx info;
    info.ParseWords(words);
    ApplyCommandLine(info);
}

void CKorvelDsoApp::ApplyCommandLine(const CCommandLineInfoEx& info)
{
    CConfig& config = CConfig::Instance();
    std::string value;
    // Parses value as it is at the moment of the call, so the number belongs to the switch looked
    // up last.
    const auto number = [&value] { return platform::ParseInt(value); };

    if (info.Lookup("b", value)) {
        if (const int kind = SimulatedKindOf(number()))
            config.SimBoardType = kind;
        else
            LogPrintf("[245] Invalid board type %d", number());
    }
    if (info.Lookup("c", value)) {
        // A count outside 1 to 32 is logged and the setting stays as it was; the record lengths
        // below are treated alike.
        if (number() >= 1 && number() <= 32)
            config.SimBoardCount = number();
        else
            LogPrintf("[246] Invalid board count %d", number());
    }
    if (info.Lookup("k", value)) {
        if (number() >= 128 && number() <= 131072)
            config.SimBoardMaxKSamples = number();
        else
            LogPrintf("[247] Invalid max samples per record %d K", number());
    }
    if (info.Lookup("m", value)) {
        // Given in M but stored in K: 4 becomes 4096 and 128 becomes 131072, the upper limit of
        // "k". With both switches given this one wins, being applied later.
        if (number() >= 4 && number() <= 128)
            config.SimBoardMaxKSamples = number() * 1024;
        else
            LogPrintf("[248] Invalid max samples per record %d M", number());
    }
    if (info.Lookup("p", value))
        WaitForParent(value);
    if (info.Lookup("sim", value))
        config.UseSimulator = true;
    if (info.Lookup("nosplash", value) || !info.m_bShowSplash)
        config.StartupValues.ShowSplash = false;
    // Looked up after "nosplash", so it wins when both are given; its value is the display time in
    // milliseconds.
    if (info.Lookup("splash", value)) {
        config.StartupValues.ShowSplash = true;
        config.StartupValues.SplashTime_ms = number();
    }
    if (info.Lookup("f", value)) {
        const std::filesystem::path path = CommandLinePath(value);
        if (FileStatusReadable(path)) {
            CConfigList::Instance().AddHead(path.string());
            // Reads the settings anew with the file at the head of the list. The switches further
            // down then apply to what was just read, so "autorun" can turn the run back on.
            config.LoadStartup();
            config.RunAcquisitionOnStartup = false;
        } else {
            LogPrintf("[391] File \"%s\" not found", path);
        }
    }
    if (info.Lookup("o", value)) {
        const std::filesystem::path path = CommandLinePath(value);
        // The path is just noted here; PostStartupActions in the main window has the file opened.
        if (FileStatusReadable(path))
            config.CommandLineFile = path.string();
        else
            LogPrintf("[1045] File \"%s\" not found", path);
    }
    if (info.Lookup("autorun", value))
        config.RunAcquisitionOnStartup = true;
    // Comes after "autorun" and so cancels it when both are given.
    if (info.Lookup("s", value)) {
        config.SystemId = number();
        config.RunAcquisitionOnStartup = false;
    }
    // Makes the main window post the repeat of the calibration at the end of its bring-up.
    if (info.Lookup("lastcal", value))
        config.LastCalibrationFlag = 1;
}
