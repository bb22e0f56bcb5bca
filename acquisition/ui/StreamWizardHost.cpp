/*
 * Collects the facts a streaming wizard needs into one struct, partly as plain values read once
 * and partly as callbacks that ask again on every call. The two memory callbacks are set even
 * without a board; everything that depends on the master board is filled in after the null check.
 */
#include "acquisition/ui/StreamWizardHost.h"

#include "board/Board.h"
#include "board/BoardFactory.h"
#include "board/BoardSystem.h"
#include "core/Config.h"
#include "core/Global.h"

#include <algorithm>

StreamWizardHost StreamWizardHost::ForMasterBoard(CBoard* master)
{
    StreamWizardHost host;
    CGlobal& global = CGlobal::Instance();
    // Looks the board system up at call time; with none open the count stays 0.
    host.planStreamBuffers = [](int bits, std::uint32_t samples, double percent) {
        std::uint32_t count = 0;
        if (CBoardSystem* system = CGlobal::Instance().m_boardSystem.get())
            system->PlanStreamBuffers(bits, samples, percent, count);
        return count;
    };
    host.freeMemory = [] {
        CGlobal& global = CGlobal::Instance();
        global.UpdateMemoryStatus();
        return static_cast<std::uint64_t>(std::min(global.m_availablePhysical, global.m_availableVirtual));
    };
    if (!master)
        return host;
    host.boardPresent = true;
    // The callbacks keep the raw master pointer, so the board must outlive the host and its
    // copies.
    host.modeSupported = [master](std::uint32_t mode) { return master->IsAcquisitionModeSupported(mode); };
    host.admaFlagsSupported = [master](std::uint32_t flags) { return master->AreAdmaFlagsSupported(flags); };
    host.packingSupported = [master](std::int32_t mode) { return master->SupportsDataPacking(mode); };
    host.recordSizeAlignment = [master](bool flag) { return master->GetRecordSizeAlignment(flag); };
    host.triggeredStreaming = master->SupportsTriggeredStreaming();
    host.sampleInterleave = master->SupportsSampleInterleave();
    host.recordHeaders = master->SupportsRecordHeaders();
    host.streaming = master->SupportsStreaming();
    host.bytesPerSample = master->GetBytesPerSample();
    host.channelCount = master->GetChannelCount();
    host.minSamplesPerRecord = master->GetMinSamplesPerRecord();
    host.maxSamplesPerChannel = master->GetMaxSamplesPerChannel();
    const CConfig& config = CConfig::Instance();
    // A configured count of zero or less is treated as one board.
    host.boardCount = std::max(config.BoardCount, 1);
    if (CBoardFactory* factory = global.GetBoardFactory(config.UseSimulator ? 1 : 0)) {
        const auto system = static_cast<std::uint32_t>(config.SystemId);
        bool pxi = false;
        // The link facts are asked of board 1 of the configured system, not through master.
        host.usbBoard = factory->IsUsbBoard(system, 1);
        host.pcieLink = factory->IsPcieBoard(system, 1, pxi);
        int lanes = 0;
        double speed = 0;
        // Locals take the answer, so a failed query leaves the struct's default lanes and speed in
        // place.
        if (factory->GetLinkInfo(system, 1, lanes, speed)) {
            host.pcieLanes = lanes;
            host.pcieGigaTransfers = speed;
        }
    }
    return host;
}
