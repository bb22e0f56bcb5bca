#pragma once

#include "analysis/IReferenceReaderHost.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace korvel::test {

// The user and the board system as a script: the import dialog records its presets and answers
// with what edit makes of them (or cancels).
class ScriptedReaderHost : public IReferenceReaderHost
{
public:
    bool RunImportDialog(ReferenceImportFields& fields) override
    {
        presets.push_back(fields);
        if (cancel)
            return false;
        if (edit)
            edit(fields);
        return true;
    }
    bool ChooseArray(const std::vector<CRecordInfo>& arrays, int& index) override
    {
        listed = arrays;
        index = chosen;
        return chosen >= 0;
    }
    int GetMasterBitsPerSample() const override { return masterBits; }
    int GetMasterBytesPerSample() const override { return (masterBits + 7) / 8; }
    std::uint64_t GetMasterMaxSamplesPerChannel() const override { return maxSamples; }
    double GetCurrentSampleRate() const override { return 1e6; }
    std::uint32_t GetCurrentPreTrigger() const override { return 4; }

    std::vector<ReferenceImportFields> presets;
    std::function<void(ReferenceImportFields&)> edit;
    std::vector<CRecordInfo> listed;
    int chosen = 0; // below 0: the chooser is cancelled
    bool cancel = false;
    int masterBits = 12;
    std::uint64_t maxSamples = 1 << 20;
};

} // namespace korvel::test
