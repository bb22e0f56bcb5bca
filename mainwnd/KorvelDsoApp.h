#pragma once

#include "platform/ui/CommandSet.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

class CCommandLineInfoEx;
class CKorvelDsoDlg;

// The life of the process on the UI thread: the start routine, the main window as the one
// modal loop, the shut-down, and the start of a fresh copy after a restart. One instance, built
// by main() before the other process-wide objects.
class CKorvelDsoApp
{
public:
    // The new process waits this long for the old one.
    static constexpr int kParentWait_ms = 5000;

    // Starts a program without a shell; true when it started. Tests replace it.
    using ProcessStarter =
        std::function<bool(const std::string& program, const std::vector<std::string>& arguments)>;

    CKorvelDsoApp();
    virtual ~CKorvelDsoApp();
    CKorvelDsoApp(const CKorvelDsoApp&) = delete;
    CKorvelDsoApp& operator=(const CKorvelDsoApp&) = delete;

    // The application object main() built; null before and after.
    static CKorvelDsoApp* Instance();

    // Start-up, the main window, shut-down; always false (the program has no loop of its own).
    bool InitInstance();
    // Starts the new process after a restart; the process's exit code.
    int ExitInstance();

    // The process's own words (its arguments), then the switches applied to the settings.
    void ParseCommandLine();
    void ParseCommandLine(std::span<const std::string> words);
    // Applies the switches in their order.
    static void ApplyCommandLine(const CCommandLineInfoEx& info);

    // The new process's program and arguments: "%s /p %lu" as an argument list.
    static std::vector<std::string> RestartCommandLine(const std::filesystem::path& program,
                                                       std::uint32_t pid);

    // The keyboard table of the main window, loaded at start-up; empty until then.
    std::span<const platform::Accelerator> m_hAccelTable;
    // 1 when the main window ended with cmd::Restart.
    int m_bRestart = 0;
    // The main window while the start routine runs it.
    CKorvelDsoDlg* m_pMainWnd = nullptr;

    ProcessStarter m_startProcess;
};
