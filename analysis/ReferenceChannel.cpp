/*
 * Holds one waveform loaded from a file, with its scale, voltage range and power spectrum. Init
 * binds the object to a configuration block, which supplies parameters to the fields; Load picks a
 * loader by extension, sizes the working buffers and writes the parameters back to that block.
 * Samples lie either wholly in memory or in a temporary file that is worked through one heap chunk
 * at a time, and the code that reads them has to ask which. m_lock covers loading, freeing,
 * parameter reloads and the spectrum, and functions ending in Locked expect the caller to hold it.
 */
#include "analysis/ReferenceChannel.h"

#include "board/BoardSystem.h"
#include "dsp/IAnalysisHost.h"
#include "core/Config.h"
#include "core/Global.h"
#include "core/LogFile.h"
#include "kvx/Electrical.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <new>

// Has to run before CBoardSystem uses its reference hooks. The create hook hands out a plain new
// object that must go back through destroy. Loading through the hook never asks the user, so a
// .csv file fails there unless file parameters are already known.
void CReferenceChannel::InstallBoardSystemHooks()
{
    CBoardSystem::ReferenceHooks hooks;
    hooks.create = []() { return new CReferenceChannel; };
    hooks.destroy = [](CReferenceChannel* channel) { delete channel; };
    hooks.init = [](CReferenceChannel& channel, int index) { return channel.Init(index); };
    hooks.load = [](CReferenceChannel& channel, const std::string& path) { return channel.Load(path, false); };
    CBoardSystem::SetReferenceHooks(hooks);
}

CReferenceChannel::CReferenceChannel() = default;

CReferenceChannel::~CReferenceChannel()
{
    Free();
}

bool CReferenceChannel::Init(int index)
{
    if (index < 0 || index >= CConfig::kMaxReferenceChannels) {
        LogPrintf("[199] Invalid reference channel index %d", index);
        return false;
    }
    m_index = index;
    // Points into the configuration singleton instead of copying, so CopyToConfig changes the live
    // settings and a later ReloadFileParameters picks up edits made there.
    m_config = &CConfig::Instance().ReferenceChannels[index];
    CopyFromConfig();
    return true;
}

// Takes over edited parameters without reading the file again. The samples stay, but the column
// cache and spectrum were derived under the old parameters and are marked stale.
bool CReferenceChannel::ReloadFileParameters()
{
    if (!m_config) {
        LogPrintf("[448] Config is NULL");
        return false;
    }
    std::lock_guard lock(m_lock);
    CopyFromConfig();
    m_cache.valid = false;
    m_spectrumValid = 0;
    return true;
}

void CReferenceChannel::CopyFromConfig()
{
    const CReferenceChannelConfig& c = *m_config;
    m_path = c.Path;
    m_bitsPerSample = static_cast<std::uint32_t>(c.BitsPerSample);
    m_bytesPerSample = static_cast<std::uint32_t>(c.BytesPerSample);
    m_samplesPerRecord = c.SamplesPerRecord;
    m_samplesPerSecond = c.SamplesPerSecond;
    m_preTriggerSamples = c.PreTriggerSamples;
    m_inputRange = static_cast<std::uint32_t>(c.FileInputRangeId);
    m_probeAttenuation = c.FileProbeAttenuation;
    m_firstSample = c.FirstSample;
    m_sampleCount = c.SampleCount;
    m_haveFileParams = c.HaveFileParams ? 1 : 0;
    m_fftSettings.FFTWindowId = c.FFTWindowId;
    m_fftSettings.FFTReferenceId = c.FFTReferenceId;
    m_fftSettings.FFTMaxEntries = c.FFTMaxEntries;
    m_fftSettings.FFTRecordsToAverage = 1;
    UpdateRange();
}

// Counterpart of CopyFromConfig, except that the FFT fields are not written back: they travel from
// the configuration to the channel only.
void CReferenceChannel::CopyToConfig()
{
    if (!m_config) {
        LogPrintf("[449] Config is NULL");
        return;
    }
    CReferenceChannelConfig& c = *m_config;
    c.Path = m_path;
    c.HaveFileParams = true;
    c.BitsPerSample = static_cast<std::int32_t>(m_bitsPerSample);
    c.BytesPerSample = static_cast<std::int32_t>(m_bytesPerSample);
    c.SamplesPerRecord = m_samplesPerRecord;
    c.SamplesPerSecond = m_samplesPerSecond;
    c.PreTriggerSamples = m_preTriggerSamples;
    c.FileInputRangeId = static_cast<std::int32_t>(m_inputRange);
    c.FileProbeAttenuation = m_probeAttenuation;
    c.FirstSample = m_firstSample;
    c.SampleCount = m_sampleCount;
}

// Derives the code scale from the bit and byte widths, so both must be set first. For 12 bits in 2
// bytes, top is 4096: mid-scale is 2047.5 and full scale 4095.5, or 2048 and 4095 with the old
// calibration, and the shift is 16 - 12 = 4.
void CReferenceChannel::SetScale()
{
    const bool old = CConfig::Instance().UseOldAdcCalibration;
    const double top = std::ldexp(1.0, static_cast<int>(m_bitsPerSample));
    m_midScale = old ? top / 2.0 : top / 2.0 - 0.5;
    m_fullScale = old ? top - 1.0 : top - 0.5;
    m_codeShift = 8 * m_bytesPerSample - m_bitsPerSample;
}

// Zeroes both values before the lookups, because an exception from the first one leaves them as
// they are.
void CReferenceChannel::UpdateRange()
{
    m_rangeVolts = 0.0;
    m_rangeOffset = 0.0;
    try {
        const auto range = static_cast<kvx::input_range_t>(m_inputRange);
        m_rangeVolts = kvx::input_range_pkpk_volts(range);
        m_rangeOffset = kvx::input_range_offset_volts(range);
    } catch (...) {
        // An unknown range draws flat at 0 V.
    }
}

// Expects a code on the scale of m_bitsPerSample, with any left shift already removed. Mid-scale
// gives the range offset times the probe attenuation. With 8 bits, a 2 V range, no offset and
// attenuation 1, code 255 gives (255 - 127.5) / 255.5 * 2, about 0.998 V.
double CReferenceChannel::CodeToVolts(double code) const
{
    return (code - m_midScale) / m_fullScale * m_rangeVolts * m_probeAttenuation +
           m_rangeOffset * m_probeAttenuation;
}

// Returns the word as stored, without applying m_codeShift. File-backed data yields 0, since
// m_samples then holds just one chunk and i counts from the start of the whole waveform; a
// returned 0 can therefore also mean "not available".
std::uint32_t CReferenceChannel::CodeAt(std::uint32_t i) const
{
    if (!m_samples || m_fileBacked || i >= m_sampleCount)
        return 0;
    if (m_bytesPerSample == 1)
        return m_samples[i];
    std::uint16_t w;
    // Copying the bytes avoids any alignment demand on the address, and widening i first keeps the
    // doubled offset from wrapping at 32 bits.
    std::memcpy(&w, m_samples + 2 * std::size_t{i}, 2);
    return w;
}

bool CReferenceChannel::Load(const std::string& path, bool askUser)
{
    // Free takes m_lock itself, so it has to come before the lock below. The old waveform is gone
    // even if the new load fails, but m_haveFileParams survives and lets a .csv reload run without
    // the user.
    Free();
    m_cancelled = 0;
    std::lock_guard lock(m_lock);

    // The last four characters, lowercased, select the loader: "run.CSV" becomes ".csv". A shorter
    // path is compared whole and matches none.
    std::string ext = path.size() >= 4 ? path.substr(path.size() - 4) : path;
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    bool ok = false;
    if (ext == ".txt" || ext == ".bin") {
        ok = LoadRecordFile(path, askUser);
    } else if (ext == ".csv") {
        if (!askUser && !m_haveFileParams)
            return false;
        ok = LoadCsvFile(path, askUser);
    } else if (ext == ".fpf") {
        ok = LoadFlexProFile(path, askUser);
    } else if (ext == ".mat") {
        ok = LoadMatFile(path, askUser);
    } else {
        LogPrintf("[259] Unsupported file ext '%s'", ext);
        return false;
    }
    // A cancelled load passes on the loader's own result and skips the setup below, so true alone
    // does not prove that the column table and FFT are ready.
    if (!ok || m_cancelled)
        return ok;
    UpdateRange();

    const IAnalysisHost* host = GetAnalysisHost();
    const int screen = host ? host->GetScreenWidth() : analysis_defaults::kScreenWidth;
    // Sized for a canvas as wide as the screen, so that a window widened later still fits.
    m_tableColumns = std::max(screen, kMinTableColumns) + 2;
    // Two entries per column. The nothrow form turns a failed allocation into a null pointer that
    // can be logged here.
    m_columnTable.reset(new (std::nothrow) std::int32_t[2 * static_cast<std::size_t>(m_tableColumns)]);
    if (!m_columnTable) {
        LogPrintf("[197] Alloc Pixfold data buffer %lu bytes failed",
                  static_cast<unsigned long>(m_tableColumns * 4));
        m_tableColumns = 0;
        return false;
    }
    m_cache.valid = false;
    // The FFT fields are read again because the configuration may have changed since Init or the
    // last reload.
    if (m_config) {
        m_fftSettings.FFTWindowId = m_config->FFTWindowId;
        m_fftSettings.FFTReferenceId = m_config->FFTReferenceId;
        m_fftSettings.FFTMaxEntries = m_config->FFTMaxEntries;
    }
    if (!m_fft.Init(&m_fftSettings, static_cast<int>(m_bitsPerSample)))
        return false;
    m_path = path;
    m_haveFileParams = 1;
    m_spectrumValid = 0;
    CopyToConfig();
    try {
        m_interpolation.assign(static_cast<std::size_t>(m_tableColumns), 0.0);
    } catch (const std::bad_alloc&) {
        LogPrintf("[1391] Alloc interpolation buffer %d points failed", m_tableColumns);
        return false;
    }
    return true;
}

void CReferenceChannel::Free()
{
    std::lock_guard lock(m_lock);
    FreeLocked();
}

// Closes or frees whichever storage is in use and resets everything derived from it. The caller
// holds m_lock; Free is the variant that takes it.
void CReferenceChannel::FreeLocked()
{
    if (m_samples) {
        if (m_mapped.IsOpen())
            m_mapped.Close();
        m_heap.Free();
        m_samples = nullptr;
    }
    m_chunkSamples = 0;
    m_columnTable.reset();
    m_tableColumns = 0;
    m_fft.Free();
    m_spectrumValid = 0;
    m_cache = ColumnCache{};
    m_spectrumColumns = 0;
    if (m_backingFile.IsOpen())
        m_backingFile.Close();
    m_fileBacked = 0;
    m_interpolation.clear();
    m_interpolation.shrink_to_fit();
    m_filterCutoff = -1.0;
    m_filter.Free();
}

bool CReferenceChannel::IsLoaded() const
{
    std::lock_guard lock(m_lock);
    return m_haveFileParams != 0 && m_samples != nullptr;
}

// Goes file-backed only if the caller allows it, the limit is enabled, the data exceeds it and at
// least one sample fits. Three million 2-byte samples under a 4,000,000-byte limit give a chunk of
// 2,000,000 samples. If no temporary file can be created, the whole waveform is tried in memory
// instead.
bool CReferenceChannel::AllocateSamples(bool allowFileBacked, const char* allocFailure,
                                        const char* tempFailure)
{
    const CConfig& config = CConfig::Instance();
    const std::uint64_t bytes = std::uint64_t{m_sampleCount} * m_bytesPerSample;
    const std::uint64_t limit = static_cast<std::uint64_t>(std::max(config.MaxAllocBytesPerChannel, 0));
    if (allowFileBacked && config.LimitAllocPerChannel && bytes > limit && limit >= m_bytesPerSample) {
        platform::File file = CGlobal::Instance().CreateTempFile(bytes);
        if (file.IsOpen()) {
            m_chunkSamples = static_cast<std::uint32_t>(limit / m_bytesPerSample);
            if (!m_heap.Allocate(std::size_t{m_chunkSamples} * m_bytesPerSample, kHeapAlignment)) {
                LogPrintf(allocFailure, static_cast<unsigned long>(limit));
                m_chunkSamples = 0;
                return false;
            }
            // The file becomes a member only once the chunk buffer exists, so a failed allocation
            // leaves the channel without a backing file.
            m_backingFile = std::move(file);
            m_fileBacked = 1;
            m_samples = HeapBytes();
            return true;
        }
        LogPrintf(tempFailure, static_cast<unsigned long long>(bytes));
    }
    if (config.DisableMemoryMappedFiles) {
        // Asking for at least one byte keeps an empty waveform from requesting a zero-size block.
        m_samples = m_heap.Allocate(std::max<std::size_t>(static_cast<std::size_t>(bytes), 1), kHeapAlignment) ? HeapBytes() : nullptr;
    } else {
        m_samples = static_cast<std::uint8_t*>(m_mapped.Open(bytes));
    }
    if (!m_samples) {
        LogPrintf(allocFailure, static_cast<unsigned long long>(bytes));
        return false;
    }
    // In memory the single chunk is the whole waveform.
    m_chunkSamples = m_sampleCount;
    return true;
}

// Overwrites the start of the chunk buffer, so changes still held there must be written out first.
// The count must not exceed the buffer size, the offset is in bytes, and a short read counts as
// failure.
bool CReferenceChannel::ReadChunk(std::uint32_t bytes, std::uint64_t offset)
{
    if (!m_backingFile.IsOpen() || !m_heap) {
        LogPrintf("[722] SetFilePointer failed -- %d", EBADF);
        return false;
    }
    const platform::File::IoResult r = m_backingFile.PositionedRead(HeapBytes(), bytes, offset);
    if (r.bytes != bytes) {
        LogPrintf("[723] ReadFile read %lu of %lu bytes -- %lu", static_cast<unsigned long>(r.bytes),
                  static_cast<unsigned long>(bytes), static_cast<unsigned long>(r.error));
        return false;
    }
    return true;
}

bool CReferenceChannel::WriteChunk(std::uint32_t bytes, std::uint64_t offset)
{
    if (!m_backingFile.IsOpen() || !m_heap) {
        LogPrintf("[724] SetFilePointer failed -- %d", EBADF);
        return false;
    }
    const platform::File::IoResult r = m_backingFile.PositionedWrite(HeapBytes(), bytes, offset);
    if (r.bytes != bytes) {
        LogPrintf("[725] WriteFile wrote %lu of %lu bytes -- %lu", static_cast<unsigned long>(r.bytes),
                  static_cast<unsigned long>(bytes), static_cast<unsigned long>(r.error));
        return false;
    }
    return true;
}

// Gives up at once if another thread holds m_lock, for instance during a load, so false may simply
// mean "busy, try again".
bool CReferenceChannel::ComputeSpectrum()
{
    std::unique_lock lock(m_lock, std::try_to_lock);
    return lock.owns_lock() && ComputeSpectrumLocked();
}

bool CReferenceChannel::ComputeSpectrumLocked()
{
    if (!m_samples || !m_haveFileParams)
        return false;
    // The last result is reused while window and length limit match the settings. A changed
    // FFTReferenceId alone does not trigger a new transform.
    if (m_spectrumValid && m_fft.GetWindowId() == m_fftSettings.FFTWindowId &&
        m_fft.GetLengthLimit() == m_fftSettings.FFTMaxEntries)
        return true;
    const int bits = static_cast<int>(m_bitsPerSample);
    const int bytes = static_cast<int>(m_bytesPerSample);
    const int shift = static_cast<int>(m_codeShift);
    // File-backed data goes to the transform by file handle, because m_samples covers only one
    // chunk of it.
    const bool ok = m_fileBacked
                        ? m_fft.CalculateFile(m_backingFile.Handle(), bits, bytes, m_sampleCount, shift)
                        : m_fft.CalculateSamples(m_samples, bits, bytes, m_sampleCount, shift);
    if (!ok)
        return false;
    m_spectrumValid = 1;
    return true;
}
