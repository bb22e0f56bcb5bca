#include "KorvelVersion.h"
#include "acquisition/BoardSystemEngine.h"
#include "acquisition/PluginList.h"
#include "analysis/ReferenceChannel.h"
#include "board/BoardSystem.h"
#include "board/DriverApi.h"
#include "board/KorvelBoardFactory.h"
#include "calibration/wizard/CalConfig.h"
#include "core/Config.h"
#include "core/ConfigList.h"
#include "core/Global.h"
#include "mainwnd/KorvelDsoApp.h"
#include "platform/ui/PromptScript.h"
#include "resources/DialogTexts.h"
#include "sim/SimBoardFactory.h"
#include "sim/ui/SimCalibratorDlg.h"

#include <QApplication>

namespace {

// Unloads the driver binding when the process ends, whatever way main() is left.
struct DriverBindingUnloader
{
    ~DriverBindingUnloader()
    {
        // Boards kept for a worker that did not end still call into the library.
        if (!CBoardSystem::HasKeptBoards())
            theDriverApi.Unload();
    }
};

// The board objects CGlobal holds, made in its order.
CGlobal::BoardParts ProgramBoardParts()
{
    CGlobal::BoardParts parts;
    parts.makeSimulatedFactory = [] { return CGlobal::MakeBoardFactory<CSimBoardFactory>(); };
    parts.makeHardwareFactory = [] { return CGlobal::MakeBoardFactory<CKorvelBoardFactory>(); };
    parts.makeBoardSystem = [] { return CGlobal::MakeBoardSystem<CBoardSystem>(); };
    parts.driverLoaded = [] { return theDriverApi.IsLoaded(); };
    // Simulated board names carry the memory of the open system's boards.
    CSimBoardFactory::SetOpenBoardLookup([](std::uint32_t boardId) -> CBoard* {
        const auto& system = CGlobal::Instance().m_boardSystem;
        return system ? system->FindBoard(boardId) : nullptr;
    });
    return parts;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(KORVEL_PROGRAM_NAME);
    QApplication::setApplicationVersion(KORVEL_VERSION_TEXT);
    InstallEnglishDialogTexts();
    CSimCalibratorDlg::Install();
    // Runs without a user (end-to-end tests) answer their prompts from a script.
    platform::PromptScript::InstallFromEnvironment();

    // The process-wide objects in their order, before any window; none of them touches the
    // driver, the registry or a file.
    CKorvelDsoApp theApp;
    DriverBindingUnloader unloadDriverAtExit;
    CCalConfig::Instance();
    CConfig::Instance();
    CConfigList::Instance();
    CBoardSystemEngine::Install();
    CReferenceChannel::InstallBoardSystemHooks();
    CGlobal::CreateInstance(ProgramBoardParts());
    CPluginList::Instance();

    theApp.InitInstance();
    const int exitCode = theApp.ExitInstance();

    // In reverse, while the application object still exists.
    CPluginList::Instance().RemoveAll();
    CGlobal::DestroyInstance();
    return exitCode;
}
