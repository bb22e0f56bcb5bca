#pragma once

#include <cstdint>
#include <mutex>
#include <string>

class CReferenceChannelConfig;
struct TraceTarget;

// One reference waveform of the board system, bound to its settings block by Init. This holds
// the channel's file parameters and the binding; the readers that load samples, the spectrum
// and the drawing belong with the signal analysis.
class CReferenceChannel
{
public:
    static constexpr std::uint32_t kMaxRecordLength = 134217728; // 2^27 samples

    CReferenceChannel();
    virtual ~CReferenceChannel();
    CReferenceChannel(const CReferenceChannel&) = delete;
    CReferenceChannel& operator=(const CReferenceChannel&) = delete;

    // Binds reference settings block 0..7 of CConfig and copies its file parameters; an index
    // outside logs "[199] Invalid reference channel index %d" and fails.
    bool Init(int index);
    bool ReloadFileParameters();
    // Loads the waveform of a file. No reader is available yet: nothing loads, the result is
    // false and the channel stays empty.
    bool Load(const std::string& path, bool askUser);
    void Free();
    bool IsLoaded() const;
    // The scope trace; timeOffset = the trigger time minus the horizontal position (seconds).
    // Acquisition worker.
    void Draw(TraceTarget& target, int index, double timeOffset);
    // The stored spectrum over startHz .. endHz from originX at pixelsPerHz. Acquisition worker.
    void DrawSpectrum(TraceTarget& target, double startHz, double endHz, double originX, double pixelsPerHz);

    CReferenceChannelConfig* GetConfig() const { return m_config; }
    const std::string& GetPath() const { return m_path; }
    bool HaveFileParams() const { return m_haveFileParams != 0; }

private:
    void CopyFromConfig();

    std::string m_path;
    std::uint32_t m_bitsPerSample = 0;
    std::uint32_t m_bytesPerSample = 0;
    std::uint32_t m_samplesPerRecord = 0;
    double m_samplesPerSecond = 0.0;
    std::uint32_t m_inputRange = 0;
    double m_probeAttenuation = 1.0;
    std::uint32_t m_haveFileParams = 0;
    std::uint32_t m_cancelled = 0;
    std::uint32_t m_firstSample = 0;
    std::uint32_t m_sampleCount = 0;
    CReferenceChannelConfig* m_config = nullptr;
    // Loading and freeing against the drawing on the acquisition worker.
    mutable std::mutex m_lock;
    bool m_hasSamples = false;
};
