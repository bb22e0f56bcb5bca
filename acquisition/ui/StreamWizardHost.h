#pragma once

#include <cstdint>
#include <functional>

class CBoard;
class QWidget;

// What a streaming wizard asks of the master board, the board system and the main window. The
// program fills it from the open system (ForMasterBoard); tests state the facts they need.
struct StreamWizardHost
{
    bool boardPresent = false;
    std::function<bool(std::uint32_t autoDmaMode)> modeSupported;
    std::function<bool(std::uint32_t autoDmaFlags)> admaFlagsSupported;
    std::function<bool(std::int32_t packMode)> packingSupported;
    std::function<std::uint32_t(bool flag)> recordSizeAlignment;
    bool triggeredStreaming = false;
    bool sampleInterleave = false;
    bool recordHeaders = false;
    bool streaming = false;
    bool usbBoard = false;
    bool pcieLink = false;
    int pcieLanes = 4;              // of the link query, 4 when it fails
    double pcieGigaTransfers = 2.5; // likewise
    int boardCount = 1;
    int bytesPerSample = 2;
    int channelCount = 2;
    std::uint32_t minSamplesPerRecord = 16;
    std::uint64_t maxSamplesPerChannel = 0x40000000;
    std::int32_t maxRecordsPerTransfer = 256000;

    // Transfers of samplesPerTransfer that fit in percent of the free memory.
    std::function<std::uint32_t(int bitsPerSample, std::uint32_t samplesPerTransfer, double percent)>
        planStreamBuffers;
    // The smaller of the free physical and virtual memory, refreshed.
    std::function<std::uint64_t()> freeMemory;
    // The main window's Configure Horizontal, Vertical and Trigger tools, run modally over the
    // wizard (or raised when the window shows them already).
    std::function<void(QWidget* parent)> openHorizontal;
    std::function<void(QWidget* parent)> openVertical;
    std::function<void(QWidget* parent)> openTrigger;

    // The facts of the master board (null: none) and the program's board system.
    static StreamWizardHost ForMasterBoard(CBoard* master);
};
