#pragma once

#include "analysis/IReferenceReaderHost.h"
#include "analysis/ReferenceChannel.h"
#include "core/Config.h"
#include "core/ReferenceChannelConfig.h"
#include "tests/analysis/ScriptedReaderHost.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace korvel::test {

// Reference channel 0 over a fresh settings block, in memory (no mapped files, no per-channel
// limit, the current ADC calibration), with the settings saved and put back around each test, a
// temporary home for the files a test writes and the channel's backing files, and the scripted
// reader host registered unless the fixture asks for none.
class ReferenceChannelFixture : public ::testing::Test
{
protected:
    explicit ReferenceChannelFixture(bool scriptedHost = true) : m_registerHost(scriptedHost) {}

    void SetUp() override
    {
        m_saved = std::make_unique<CConfig>(CConfig::Instance());
        CConfig& c = CConfig::Instance();
        c.TempFolder = m_home.Temp().string();
        std::filesystem::create_directories(m_home.Temp());
        c.DisableMemoryMappedFiles = true;
        c.LimitAllocPerChannel = false;
        c.UseOldAdcCalibration = false;
        c.ReferenceChannels[0] = CReferenceChannelConfig{};
        ASSERT_TRUE(m_channel.Init(0));
        if (m_registerHost)
            SetReferenceReaderHost(&m_host);
    }
    void TearDown() override
    {
        if (m_registerHost)
            SetReferenceReaderHost(nullptr);
        m_channel.Free();
        CConfig::Instance() = *m_saved;
    }

    // A file of the bytes in the temporary home; its path.
    std::string Write(const std::string& name, const std::string& bytes)
    {
        const std::filesystem::path path = m_home.Root() / name;
        WriteFileBytes(path, bytes);
        return path.string();
    }
    // The channel's codes, all or the first n.
    std::vector<std::uint32_t> Codes(std::uint32_t n = 0)
    {
        std::vector<std::uint32_t> v;
        const std::uint32_t count = n ? std::min(n, m_channel.SampleCount()) : m_channel.SampleCount();
        for (std::uint32_t i = 0; i < count; ++i)
            v.push_back(m_channel.CodeAt(i));
        return v;
    }

    TempHome m_home;
    std::unique_ptr<CConfig> m_saved;
    ScriptedReaderHost m_host;
    CReferenceChannel m_channel;

private:
    bool m_registerHost;
};

} // namespace korvel::test
