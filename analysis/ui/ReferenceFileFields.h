#pragma once

#include <cstdint>

class QWidget;

// The file parameters of a reference waveform as the import dialog edits them.
struct ReferenceFileFields
{
    std::int32_t BitsPerSample = 0;
    std::int32_t BytesPerSample = 0;
    std::uint32_t SamplesPerRecord = 0;
    double SamplesPerSecond = 0.0;
    std::uint32_t PreTriggerSamples = 0;
    std::int32_t InputRangeId = 0;
    double ProbeAttenuation = 1.0;
    std::uint32_t FirstSample = 0;
    std::uint32_t SampleCount = 0;
};

// Field mask bits of the import dialog: the fields the user may edit.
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

// The import dialog over fields, the fields of mask editable; true when the user chose OK and
// fields hold the answers (the "Import File" dialog).
bool EditReferenceFileFields(QWidget* parent, ReferenceFileFields& fields, std::uint32_t mask);
