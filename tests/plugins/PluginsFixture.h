/*
 * Gives plugin tests a real shared library loaded through the program's own plugin list, with the
 * clock, configuration and folders under the test's control. Load installs and enables the
 * library, Call sends commands straight to its entry point, and MakeCapture builds the buffers
 * that such commands take. Reload empties the list before loading again, so settings pass through
 * the plugin's own file. MakeCapture changes the process-wide CConfig, which the constructor saves
 * and the destructor puts back for the next test.
 */
#pragma once

#include "acquisition/KorvelPlugin.h"
#include "board/CaptureBuffer.h"
#include "core/Config.h"
#include "platform/Tick.h"
#include "tests/acquisition/EngineTestFixture.h"
#include "tests/support/WorkFolderScope.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace korvel::test {

inline const std::filesystem::path kPluginLibrary = KORVEL_PLUGIN_PLUGIN;
inline const std::filesystem::path kSumstackLibrary = KORVEL_SUMSTACK_PLUGIN;

// Binary mode keeps the \r\n line ends that tests compare byte for byte. A file that can't be
// opened gives an empty string, not an error.
inline std::string ReadWhole(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Replaces an existing file. The temporary stream closes at the end of its statement, so a plugin
// loaded next reads the complete text.
inline void WriteWhole(const std::filesystem::path& path, const std::string& bytes)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string GoldenFile(const std::string& name)
{
    return ReadWhole(std::filesystem::path(KORVEL_TEST_DATA_DIR) / "plugins" / name);
}

// A real plugin loaded by the program's plugin list from the temporary user "Plugins" folder,
// over the engine fixture's test boards; the wall clock stands still at a set local time.
class PluginsFixture : public EngineFixture
{
protected:
    PluginsFixture()
    {
        m_limit = CConfig::Instance().LimitAllocPerChannel;
        m_bytes = CConfig::Instance().MaxAllocBytesPerChannel;
        // Saved file names can carry this time, as in 2026.03.04_05.06.07, so tests can predict
        // them.
        SetClock(2026, 3, 4, 5, 6, 7);
    }
    ~PluginsFixture() override
    {
        // The plugins go first, while the clock and limits they ran with are still in place. A
        // derived fixture's destructor has already run by now, so it must unload them itself if
        // they use something it owns.
        list.RemoveAll();
        platform::ResetWallClockSource();
        CConfig::Instance().LimitAllocPerChannel = m_limit;
        CConfig::Instance().MaxAllocBytesPerChannel = m_bytes;
    }

    void SetClock(int year, int month, int day, int hour, int minute, int second)
    {
        // struct tm counts years from 1900 and months from 0, so 2026 and March become 126 and 2.
        // A tm_isdst of -1 lets mktime work out daylight saving for the date.
        std::tm tm{};
        tm.tm_year = year - 1900;
        tm.tm_mon = month - 1;
        tm.tm_mday = day;
        tm.tm_hour = hour;
        tm.tm_min = minute;
        tm.tm_sec = second;
        tm.tm_isdst = -1;
        const auto when = std::chrono::system_clock::from_time_t(std::mktime(&tm));
        platform::SetWallClockSource([when] { return when; });
    }

    // Installs the library as fileName in the user "Plugins" folder and loads the list.
    CPluginInfo& Load(const std::filesystem::path& library, const std::string& fileName, bool french = false)
    {
        host.facts.LanguageId = french ? 12 : 9;
        // A copy loaded before may still be mapped: never write over it.
        if (!std::filesystem::exists(UserPlugins() / fileName))
            InstallPlugin(library, UserPlugins(), fileName);
        // Set before ApplyEnabled, and left set for Reload to use.
        host.enabledPluginNames = fileName;
        list.Load();
        list.ApplyEnabled();
        CPluginInfo* plugin = Find(fileName);
        if (!plugin)
            throw std::runtime_error("plugin not loaded: " + fileName);
        return *plugin;
    }

    // Unloads every plugin (each writes its settings) and loads them again.
    CPluginInfo& Reload(const std::string& fileName)
    {
        // Callers should go on with the returned reference, as the list is emptied here.
        list.RemoveAll();
        list.Load();
        list.ApplyEnabled();
        return *Find(fileName);
    }

    static std::int32_t Call(CPluginInfo& plugin, std::uint32_t command, void* data = nullptr)
    {
        return plugin.m_entry(command, data);
    }

    std::filesystem::path UserData() const { return host.userDataFolder; }

    // A capture of channels x records x samples of bits bits, in memory or file-backed with a
    // window of the given samples; word(c, r, s) gives each stored word.
    template <class W>
    std::unique_ptr<CCaptureBuffer> MakeCapture(int channels, std::uint32_t records, std::uint32_t samples,
                                                std::uint32_t bits, bool file, W word, std::uint32_t window = 64,
                                                bool interleaved = false)
    {
        const std::uint32_t B = bits > 8 ? 2 : 1;
        CConfig& config = CConfig::Instance();
        // Set before Allocate. The window is given in samples but the limit is in bytes: 32
        // samples of 16 bits make 64.
        config.LimitAllocPerChannel = file;
        config.MaxAllocBytesPerChannel = static_cast<std::int32_t>(window * B);
        auto b = std::make_unique<CCaptureBuffer>();
        EXPECT_TRUE(b->Allocate(channels, std::uint64_t(records) * samples * B, static_cast<int>(records),
                                static_cast<int>(bits), file ? 1 : 0));
        b->BitsPerSample = bits;
        b->BytesPerSample = B;
        // Codes sit at the top of their word, so word(c, r, s) must return them already shifted:
        // 12 bits in 2 bytes give a shift of 4, 8 bits in 1 byte give 0.
        b->CodeShift = 8 * B - bits;
        b->SamplesPerRecord = samples;
        b->RecordsPerCapture = records;
        b->SamplesPerSecond = 1e6;
        b->SamplesPerTimestampTick = 2;
        b->EnabledChannelMask = (1u << channels) - 1;
        b->EnabledChannelCount = channels;
        b->FileBacked = file ? 1 : 0;
        // The layout must be settled before the fill below, which asks the buffer where each
        // sample lies.
        if (interleaved) {
            b->StreamLayout = 1;
            b->Flags |= CCaptureBuffer::FlagStreaming | CCaptureBuffer::FlagInterleaved;
            b->SampleStride = static_cast<std::uint32_t>(channels);
        }
        for (int c = 0; c < channels; ++c) {
            b->Channels[c].PeakToPeakInputRangeVolts = 2.0;
            b->Channels[c].OffsetVolts = 0.0;
            b->Channels[c].ProbeAttenuation = 1.0;
        }
        for (std::uint32_t r = 0; r < records; ++r) {
            if (b->RecordTimestamps && static_cast<std::int32_t>(r) < b->RecordCapacity)
                b->RecordTimestamps[r] = {r, 0};
            for (int c = 0; c < channels; ++c)
                for (std::uint32_t s = 0; s < samples; ++s)
                    PutWord(*b, c, r, s, word(c, r, s));
        }
        return b;
    }

    static void PutWord(CCaptureBuffer& b, int c, std::uint32_t r, std::uint32_t s, std::uint32_t value)
    {
        // Copies the first 1 or 2 bytes of the 32-bit value, its low ones on a little-endian
        // machine.
        const std::uint32_t B = b.BytesPerSample;
        if (b.FileBacked)
            EXPECT_TRUE(b.WriteBackingFile(&value, B, b.GetSampleOffset(static_cast<int>(r), c, s)));
        else
            std::memcpy(b.GetSamplePointer(static_cast<int>(r), c, s), &value, B);
    }

    static std::uint32_t GetWord(CCaptureBuffer& b, int c, std::uint32_t r, std::uint32_t s)
    {
        // Starts at zero because the read fills just the first 1 or 2 of the 4 bytes.
        std::uint32_t value = 0;
        const std::uint32_t B = b.BytesPerSample;
        if (b.FileBacked)
            EXPECT_TRUE(b.ReadBackingFile(&value, B, b.GetSampleOffset(static_cast<int>(r), c, s)));
        else
            std::memcpy(&value, b.GetSamplePointer(static_cast<int>(r), c, s), B);
        return value;
    }

    // home belongs to the base fixture, so it is built before this member and destroyed after it.
    WorkFolderScope work{home};

private:
    bool m_limit = false;
    std::int32_t m_bytes = 0;
};

} // namespace korvel::test
