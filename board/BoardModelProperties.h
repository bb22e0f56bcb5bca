#pragma once

#include "kvx/Versions.h"

#include <cstdint>

// What a board model is, by its board type alone (and, for type 29, its revision): the table
// behind CBoard's per-model properties. Nothing here asks the driver; the hardware board
// corrects some values from the driver afterwards.
struct BoardModelProperties
{
    std::int32_t bitsPerSample = 16;
    std::int32_t bytesPerSample = 2;
    std::uint64_t constantA = 0;
    std::int32_t channelCount = 2; // at least 2
    std::int32_t constantB = 0;
    double minClockMHz = 0.0;
    double maxClockMHz = 0.0;
    std::int32_t constantC = 2;
    std::int32_t constantD = 1024;
    std::uint32_t maxTriggerDelay = 9999999; // samples
    std::uint32_t recordLimit = 256000;
    std::uint32_t samplesPerTimestampTick = 0;
    std::int32_t auxIo = 0;
    std::int32_t dreqAssert = 0;
    std::uint32_t sampleLimit = 0;
    std::int32_t constantF = 0;
    std::int32_t gainDacBits = 0;
    std::int32_t positionDacBits = 0;
    std::uint32_t varicapDacMask = 0;
    std::int32_t constantH = 0;
    std::int32_t flagJ = 0;
    std::int32_t extendedAuxOutput = 0; // follows auxIo
    std::int32_t decimationAdjustment = 0;
    double maxRateHz = 0.0;
    std::int32_t pcieLinkWidth = 0;
    std::int32_t perCouplingFlag = 0;
    std::int32_t revisionFlag = 0;
    std::int32_t flagO = 0;
    std::int32_t boardOption128 = 0;
    std::int32_t fastRateFlag = 0;
    std::int32_t pllInternalClock = 0;
    std::int32_t referenceInputRange = 0; // the first valid range of 0 V offset and 4 V span
    std::uint32_t onBoardFirChannelMask = 0;
};

// Any type: one outside the model table gets the values of the types without a row.
BoardModelProperties GetBoardModelProperties(std::uint32_t boardType, kvu::version_pair_t revision);

// The types that have no row of their own in the model table.
bool IsBoardTypeWithoutModelRow(std::uint32_t boardType);
