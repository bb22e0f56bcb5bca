#pragma once

#include "tools/bench/DataVerifier.h"
#include "tools/bench/PmTask.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// The text reports of the verification wizard (CR LF lines beside the capture file) and the
// texts its pages and reports share.
namespace verifyreport {

// A failure text as the summary shows it: "[n] text" becomes "Error: text"; empty: the
// fallback ("Error: Verify failed.").
std::string ErrorSummary(const std::string& text, const std::string& fallback);

// "%I64d" up to 1024, else "%-.4g K", "M", "G" or "T" of the count in thousands, millions ...
std::string CountText(std::int64_t count);

// The report's name beside the capture file: "<name><suffix>.txt", else with -1, -2 ...,
// created exclusively; empty when none could be made.
std::filesystem::path ClaimReportName(const std::filesystem::path& captureFile, const std::string& suffix);

struct VerificationRun
{
    std::filesystem::path file;
    int channel = 1; // from 1
    double errorLevel = 0;
    std::uint32_t limitLsb = 0;
    std::uint32_t bitsPerSample = 16;
    std::uint32_t samplesPerRecord = 1;
    double sampleRate = 0;
};

// False (logged "[1046] Save results failed - %s") after a file error.
bool WriteVerification(const std::filesystem::path& path, const VerificationRun& run,
                       const DV_RESULTS& results, const std::vector<DV_ENTRY>& entries);

struct PulseRun
{
    std::filesystem::path file;
    int channel = 1; // from 1
};

// The mean period in samples over all periods of the bins; 0 without periods.
double MeanPeriod(const std::vector<CPmBin>& bins, std::int64_t* periods = nullptr);

// False (logged "[1585] Save results failed - %s") after a file error.
bool WritePulse(const std::filesystem::path& path, const PulseRun& run, const PM_RESULTS& results,
                const std::vector<CPmBin>& bins);

} // namespace verifyreport
