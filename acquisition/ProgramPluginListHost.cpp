/*
 * Answers the plugin list's questions from the program's two singletons: the plugin settings from
 * CConfig, the folders from CGlobal. Nothing is cached here, so each call sees the values of that
 * moment. GetOpenFacts draws on both and on the driver API to fill one structure that describes
 * the open system.
 */
#include "acquisition/ProgramPluginListHost.h"

#include "board/DriverApi.h"
#include "core/Config.h"
#include "core/Global.h"

bool ProgramPluginListHost::GetEnablePlugins() const
{
    return CConfig::Instance().EnablePlugins;
}

std::string ProgramPluginListHost::GetEnabledPluginNames() const
{
    return CConfig::Instance().EnabledPluginNames;
}

void ProgramPluginListHost::SetEnabledPluginNames(const std::string& names)
{
    CConfig::Instance().EnabledPluginNames = names;
}

std::filesystem::path ProgramPluginListHost::GetProgramFolder() const
{
    return CGlobal::Instance().m_programFolder;
}

std::filesystem::path ProgramPluginListHost::GetUserDataFolder() const
{
    return CGlobal::Instance().m_userDataRoot;
}

IPluginListHost::OpenFacts ProgramPluginListHost::GetOpenFacts() const
{
    const CGlobal& global = CGlobal::Instance();
    const CConfig& config = CConfig::Instance();
    OpenFacts facts;
    facts.LanguageId = global.m_language;
    // Loaded once, so the facts keep the window of this moment even if the global changes
    // afterwards.
    facts.MainWindow = global.m_hMainWnd.load();
    facts.ProgressMessage = global.WM_DSO_PROGRESS;
    facts.ProductVersionMS = global.m_productVersionMS;
    facts.ProductVersionLS = global.m_productVersionLS;
    facts.SystemId = static_cast<std::uint32_t>(config.SystemId);
    facts.BoardCount = static_cast<std::uint32_t>(config.BoardCount);
    // The open system is simulated exactly when its factory was the simulated one.
    facts.Simulated = UseSimulatedBoards() != 0;
    // Without a master board the kind is 0, which also avoids reading boardType through a null
    // pointer.
    facts.MasterBoardKind =
        global.m_masterBoard ? static_cast<std::uint32_t>(global.m_masterBoard->boardType) : 0;
    facts.RegisterAccessCode = theDriverApi.RegisterAccessCode();
    return facts;
}
