#pragma once

#include "core/ChartPoint.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class IDiskBenchmarkFile;
class IWizardProgress;

// One disk benchmark run: writes a new work file of equal blocks of random bytes as fast as
// the drive takes them, records the write rate every update interval, and removes the file.
// Runs on the wizard's worker thread; the abort flag is set by the UI thread.
class CDiskBenchmark
{
public:
    CDiskBenchmark(std::filesystem::path filePath, std::int32_t blockSize, std::int32_t blockCount,
                   IWizardProgress* sheet, const std::atomic<std::uint32_t>* abortFlag,
                   std::vector<CChartPoint>* ratePoints, std::int32_t updateInterval_ms,
                   std::int32_t pause_ms);
    virtual ~CDiskBenchmark();

    // True when every block was written; bytes written and the elapsed time are filled in
    // whenever the file was created.
    virtual bool Run();

    std::int64_t BytesWritten() const { return m_bytesWritten; }
    std::int32_t ElapsedTime() const { return m_elapsedTime; }

    // Makes the work file (tests hand in their own); the default writes through platform::File.
    std::function<std::unique_ptr<IDiskBenchmarkFile>()> makeFile;
    static std::unique_ptr<IDiskBenchmarkFile> MakeSystemFile();

private:
    void Send(int code, std::int64_t value, const std::string& text = {});

    std::filesystem::path m_filePath;
    std::int32_t m_blockSize;
    std::int32_t m_blockCount;
    IWizardProgress* m_sheet;
    const std::atomic<std::uint32_t>* m_abortFlag;
    std::int64_t m_bytesWritten = 0;
    std::int32_t m_elapsedTime = 0;
    std::int32_t m_updateInterval;
    std::int32_t m_pause;
    std::vector<CChartPoint>* m_ratePoints;
};
