#pragma once

// The calibrator plugins (Calprompt.so, Cablecue.so) loaded by path and called through their
// CalibratorPlugin entry, with a temporary plugin data folder and a test owner window that
// answers and records the prompts.
#include "core/Global.h"
#include "core/LogFile.h"
#include "kvx/CalibratorPlugin.h"
#include "platform/DynamicLibrary.h"
#include "platform/Messages.h"
#include "platform/Utf.h"
#include "platform/ui/Ids.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace korvel::test {

// The window that answers the plugin's prompts on the UI thread: the next scripted answer
// (OK when none is left), each text and board recorded.
class TestPromptOwner
{
public:
    TestPromptOwner() : message(platform::RegisterWindowMessage("WM_DSO_CALIBRATOR"))
    {
        handle = platform::CreateWindowHandle(
            [this](std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam) {
                if (msg != message)
                    return std::intptr_t{0};
                texts.push_back(platform::Utf16ToUtf8(reinterpret_cast<const char16_t*>(lParam)));
                boards.push_back(static_cast<std::intptr_t>(wParam));
                if (answers.empty())
                    return std::intptr_t{platform::IDOK};
                const int answer = answers.front();
                answers.pop_front();
                return std::intptr_t{answer};
            });
    }
    ~TestPromptOwner() { platform::DestroyWindowHandle(handle); }
    TestPromptOwner(const TestPromptOwner&) = delete;
    TestPromptOwner& operator=(const TestPromptOwner&) = delete;

    std::size_t Count() const { return texts.size(); }
    const std::string& Last() const { return texts.back(); }

    const std::uint32_t message;
    platform::HWND handle = nullptr;
    std::deque<int> answers;
    std::vector<std::string> texts;
    std::vector<std::intptr_t> boards;
};

inline CALIBRATOR_PLUGIN_ENTRY CalibratorEntryOf(const std::filesystem::path& library)
{
    // Loaded once and kept: a plugin stays mapped after an unload anyway.
    static std::vector<std::unique_ptr<platform::DynamicLibrary>> loaded;
    auto module = std::make_unique<platform::DynamicLibrary>();
    EXPECT_TRUE(module->Open(library, platform::DynamicLibrary::NoDelete)) << module->LastError();
    const auto entry = module->Symbol<CALIBRATOR_PLUGIN_ENTRY>("CalibratorPlugin");
    loaded.push_back(std::move(module));
    return entry;
}

inline std::string ReadFileBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void WriteFileBytes(const std::filesystem::path& path, const std::string& bytes)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// The program's facts a CCalPlugin opens with, for the object's lifetime: a program path that
// is not the built-in calibrator's, user data under root (its "Plugins" folder made) and the
// owner's prompt message.
class CalibratorHostScope
{
public:
    CalibratorHostScope(const std::filesystem::path& root, std::uint32_t promptMessage)
        : m_programPath(CGlobal::Instance().m_programPath), m_userDataRoot(CGlobal::Instance().m_userDataRoot)
    {
        CGlobal& global = CGlobal::Instance();
        global.m_programPath = root / "bin/KorvelDSO";
        global.m_userDataRoot = root / "data/";
        global.WM_DSO_CALIBRATOR = promptMessage;
        std::filesystem::create_directories(root / "data/Plugins");
    }
    ~CalibratorHostScope()
    {
        CGlobal::Instance().m_programPath = m_programPath;
        CGlobal::Instance().m_userDataRoot = m_userDataRoot;
    }
    CalibratorHostScope(const CalibratorHostScope&) = delete;
    CalibratorHostScope& operator=(const CalibratorHostScope&) = delete;

private:
    std::filesystem::path m_programPath;
    std::filesystem::path m_userDataRoot;
};

class CalibratorPluginFixture : public ::testing::Test
{
protected:
    explicit CalibratorPluginFixture(const std::filesystem::path& library)
        : entry(CalibratorEntryOf(library)), folder((home.Root() / "Plugins").string() + "/")
    {
        std::filesystem::create_directories(folder);
    }
    ~CalibratorPluginFixture() override
    {
        // The library outlives the test: leave no open behind for the next one.
        while (m_opens > 0)
            Close();
    }

    // Opens with the fixture's folder, with or without the owner window.
    CALIBRATOR_OPEN_PARAMS Open(bool withOwner = true, const std::string& dataFolder = {})
    {
        const std::u16string wide = platform::Utf8ToUtf16(dataFolder.empty() ? folder : dataFolder);
        CALIBRATOR_OPEN_PARAMS open{};
        open.size = sizeof open;
        open.languageId = 9;
        open.dataFolder = wide.c_str();
        open.logFunction = &LogPrintfV;
        open.ownerWindow = withOwner ? owner.handle : nullptr;
        open.promptMessage = owner.message;
        open.hostVersionMS = 2u << 16 | 1u;
        open.hostVersionLS = 5u << 16;
        open.versionMinor = 7; // the plugin leaves it as the host gave it
        EXPECT_EQ(entry(CALIBRATOR_OPEN, &open), CALIBRATOR_OK);
        ++m_opens;
        return open;
    }
    void Close()
    {
        EXPECT_EQ(entry(CALIBRATOR_CLOSE, nullptr), CALIBRATOR_OK);
        --m_opens;
    }

    std::string Identity()
    {
        CALIBRATOR_IDENTITY_TEXT identity{};
        EXPECT_EQ(entry(CALIBRATOR_IDENTIFY, &identity), CALIBRATOR_OK);
        return platform::Utf16FieldToUtf8(identity.text, std::size(identity.text));
    }
    CALIBRATOR_DEVICE GetDevice()
    {
        CALIBRATOR_DEVICE_LIST list{};
        EXPECT_EQ(entry(CALIBRATOR_GET_DEVICES, &list), CALIBRATOR_OK);
        EXPECT_EQ(list.count, 1);
        return list.devices[0];
    }

    TempHome home;
    LogCapture log;
    TestPromptOwner owner;
    const CALIBRATOR_PLUGIN_ENTRY entry;
    const std::string folder; // the plugin data folder, ending in "/"

private:
    int m_opens = 0;
};

} // namespace korvel::test
