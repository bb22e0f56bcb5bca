#pragma once

#include <cstdint>

// What the pages of a streaming wizard share: zeroed when the sheet is built, reached by every
// page through a pointer. The two transfer fields are the memory wizard's.
struct StreamWizardData
{
    std::int32_t mode = 0;          // 0..3 as the Mode page's radios
    std::int32_t pageAfterMode = 0; // template id of the Single or Multi page
    std::int64_t totalSamples = 0;  // per channel
    std::int64_t fileSize = 0;      // bytes, estimated
    std::int32_t save = 0;
    std::uint32_t samplesPerRecord = 0;
    std::int32_t transferSamples = 0; // per transfer and channel
    std::int32_t transfers = 0;       // per acquisition
    std::int32_t packMode = 0;        // sample packing mode id
};
