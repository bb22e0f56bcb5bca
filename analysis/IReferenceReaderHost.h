#pragma once

#include "analysis/RecordInfo.h"

#include <cstdint>
#include <vector>

// The acquisition parameters a reference reader presets in the import dialog and reads back
// after OK. mask enables the fields: bit 0 bits per sample, 1 bytes per sample, 2 samples per
// record, 3 samples per second, 4 pre-trigger samples, 5 input range, 6 probe attenuation,
// 7 first sample, 8 sample count.
struct ReferenceImportFields
{
    std::uint32_t bits = 0;
    std::uint32_t bytes = 0;
    std::uint32_t samplesPerRecord = 0;
    double samplesPerSecond = 0.0;
    std::uint32_t preTrigger = 0;
    std::uint32_t inputRange = 0;
    bool haveInputRange = false; // else the dialog starts on its own default range
    double probe = 1.0;
    std::uint32_t first = 0;
    std::uint32_t count = 0;
    std::uint64_t fileSize = 0; // 0: not given
    std::uint32_t mask = 0;
};

// The import dialog's field mask bits.
enum : std::uint32_t
{
    kImportBits = 1u << 0,
    kImportBytes = 1u << 1,
    kImportSamplesPerRecord = 1u << 2,
    kImportSamplesPerSecond = 1u << 3,
    kImportPreTrigger = 1u << 4,
    kImportInputRange = 1u << 5,
    kImportProbe = 1u << 6,
    kImportFirstSample = 1u << 7,
    kImportSampleCount = 1u << 8,
};

// What the reference readers ask of the user and of the open board system. The program
// registers one host (the import dialog and the master board); tests register a scripted one,
// so the parsers hold no widgets.
class IReferenceReaderHost
{
public:
    virtual ~IReferenceReaderHost() = default;

    // Shows the import dialog on the fields; false when the user cancelled.
    virtual bool RunImportDialog(ReferenceImportFields& fields) = 0;
    // Shows the array chooser on the file's arrays, nothing selected; false when the user
    // cancelled or chose nothing, else index is the chosen entry.
    virtual bool ChooseArray(const std::vector<CRecordInfo>& arrays, int& index) = 0;
    // The master board's bits and bytes per sample and its largest record; 0 without a system.
    virtual int GetMasterBitsPerSample() const = 0;
    virtual int GetMasterBytesPerSample() const = 0;
    virtual std::uint64_t GetMasterMaxSamplesPerChannel() const = 0;
    // The acquisition settings' sample rate and pre-trigger samples.
    virtual double GetCurrentSampleRate() const = 0;
    virtual std::uint32_t GetCurrentPreTrigger() const = 0;
};

// Lends the host to the readers (null detaches it); the host must outlive its registration.
// Without a host the readers cannot ask and refuse files that need asking.
void SetReferenceReaderHost(IReferenceReaderHost* host);
IReferenceReaderHost* GetReferenceReaderHost();
