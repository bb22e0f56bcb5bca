#pragma once

#include "acquisition/VolumeFacts.h"
#include "core/Config.h"
#include "core/Global.h"
#include "platform/Tick.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ManualClock.h"
#include "tests/support/TempHome.h"
#include "tools/bench/IDiskBenchmarkFile.h"
#include "tools/bench/IWizardProgress.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace korvel::test {

// Progress as the busy page would get it.
struct RecordedProgress : IWizardProgress
{
    void OnWizardProgress(int code, std::int64_t value, const std::string& text) override
    {
        // Serialises callbacks with each other only; a test reading the fields takes no lock, so
        // it must wait until the run is over.
        const std::lock_guard lock(mutex);
        if (code == Range)
            range = value;
        else if (code == Step)
            ++steps;
        else if (code == Text)
            texts.push_back(text);
    }
    std::mutex mutex;
    // Stays -1 until a Range arrives, which keeps "never reported" distinct from a range of 0.
    std::int64_t range = -1;
    int steps = 0;
    std::vector<std::string> texts;
};

// A work file that writes nothing: each write moves the clock on and may fail or abort.
struct CountingFile : IDiskBenchmarkFile
{
    // Lives outside the file object, so counts and the closed flag can still be read after the run
    // has destroyed its file. It must outlive that file.
    struct Log
    {
        std::filesystem::path path;
        bool unbuffered = false;
        int writes = 0;
        int syncs = 0;
        bool closed = false;
    };
    explicit CountingFile(Log& log) : log(log) {}
    bool Create(const std::filesystem::path& path, bool unbuffered) override
    {
        log.path = path;
        log.unbuffered = unbuffered;
        return true;
    }
    std::size_t Write(const void*, std::size_t bytes) override
    {
        ++log.writes;
        // Called before the failure check, so a failing write also advances a clock driven from
        // here.
        if (onWrite)
            onWrite(log.writes);
        // Counts from 1, so 0 never fails. With failAt 3 and 512-byte blocks, two writes succeed
        // and 1024 bytes are reported.
        if (failAt == log.writes) {
            error = ENOSPC;
            return 0;
        }
        return bytes;
    }
    bool Sync() override
    {
        ++log.syncs;
        return true;
    }
    void Close() override { log.closed = true; }
    int Error() const override { return error; }

    Log& log;
    std::function<void(int)> onWrite;
    int failAt = 0;
    int error = 0;
};

// A temporary home whose data, benchmark and temporary folders the program uses; the log
// captured; settings and folders put back afterwards.
class DiskBenchmarkFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CGlobal& global = CGlobal::Instance();
        CConfig::Instance() = CConfig();
        // TearDown restores by index, so the order here must match it.
        m_saved = {global.m_tempFolder, global.m_userDataRoot, global.m_benchmarkFolder};
        global.m_tempFolder = home.Temp() / "KorvelDSO/";
        global.m_userDataRoot = home.Root() / "data/";
        global.m_benchmarkFolder = home.Root() / "data/Benchmark";
        for (const auto& folder : {global.m_tempFolder, global.m_benchmarkFolder})
            std::filesystem::create_directories(folder);
    }
    void TearDown() override
    {
        CGlobal& global = CGlobal::Instance();
        VolumeFacts::SetSource({});
        global.m_tempFolder = m_saved[0];
        global.m_userDataRoot = m_saved[1];
        global.m_benchmarkFolder = m_saved[2];
        // Back to defaults, not to the values held before SetUp.
        CConfig::Instance() = CConfig();
    }
    static std::vector<std::filesystem::path> FilesIn(const std::filesystem::path& folder)
    {
        std::vector<std::filesystem::path> files;
        // A folder that cannot be opened yields an empty list instead of an exception.
        std::error_code ec;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, ec))
            files.push_back(entry.path());
        // Directory iteration order is unspecified; sorting makes the lists comparable.
        std::sort(files.begin(), files.end());
        return files;
    }

    TempHome home;
    LogCapture log;

private:
    std::vector<std::filesystem::path> m_saved;
};

} // namespace korvel::test
