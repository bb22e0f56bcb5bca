#pragma once

#include "dsp/FFT.h"
#include "dsp/FftSettings.h"
#include "dsp/FirFilter.h"
#include "analysis/RecordInfo.h"
#include "board/MappedTempFile.h"
#include "platform/AlignedBuffer.h"
#include "platform/File.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CDisplaySettings;
class CReferenceChannelConfig;
struct ReferenceImportFields;
struct TraceTarget;
namespace platform {
class TextFile;
}

// One reference waveform of the board system, bound to its settings block by Init: a stored
// record drawn beside the live traces and as a spectrum. The UI thread loads and frees it
// holding the lock; the acquisition worker draws it only when it gets the lock at once, from the
// channel's members and the frame's settings snapshot.
class CReferenceChannel
{
public:
    static constexpr std::uint32_t kMaxRecordLength = 134217728; // 2^27 samples
    // The column table covers at least this many columns, whatever the screen reports.
    static constexpr int kMinTableColumns = 4096;

    CReferenceChannel();
    virtual ~CReferenceChannel();
    CReferenceChannel(const CReferenceChannel&) = delete;
    CReferenceChannel& operator=(const CReferenceChannel&) = delete;

    // Lets the board systems built afterwards make and load their eight reference channels
    // (CBoardSystem::SetReferenceHooks); the process's owner and the test main call it once.
    static void InstallBoardSystemHooks();

    // Binds reference settings block 0..7 of CConfig and copies its file parameters; an index
    // outside logs "[199] Invalid reference channel index %d" and fails.
    bool Init(int index);
    bool ReloadFileParameters();
    // Loads the waveform of a file by its extension; true with nothing loaded when the user
    // cancelled a reader's dialog. UI thread.
    bool Load(const std::string& path, bool askUser);
    void Free();
    bool IsLoaded() const;
    bool IsCancelled() const { return m_cancelled != 0; }
    // Brings the spectrum up to date with the window and length settings; false when busy.
    bool ComputeSpectrum();

    // The scope trace; timeOffset = the trigger time minus the horizontal position (seconds).
    // Acquisition worker; skipped while a load or free holds the lock.
    void Draw(TraceTarget& target, int index, double timeOffset);
    // The stored spectrum over startHz .. endHz at pixelsPerHz, its first column at originX (the
    // board spectra's). Acquisition worker.
    void DrawSpectrum(TraceTarget& target, double startHz, double endHz, double originX, double pixelsPerHz);
    // The level under the pointer (x, y) at time seconds in the view of the settings: zeroOffset
    // is the channel's zero-line offset from plotTop in that view, division the pixels per
    // division. False, and no text, when nothing of the channel lies there or it is busy.
    bool GetPointText(const CDisplaySettings& settings, int plotTop, int division, int zeroOffset,
                      double time, int x, int y, std::string& text);

    // The readers, chosen by Load; each keeps the channel's lock held by Load.
    bool LoadRecordFile(const std::string& path, bool askUser);
    bool LoadDialdeckFile(const std::string& path, bool askUser);
    bool LoadCsvFile(const std::string& path, bool askUser);
    bool LoadFlexProFile(const std::string& path, bool askUser);
    bool LoadMatFile(const std::string& path, bool askUser);
    bool LoadRawFile(const std::string& path, bool askUser);
    bool LoadTextFile(const std::string& path, bool askUser);

    // The two MATLAB readers LoadMatFile chooses between. Without a name they list the file's
    // arrays into arrays; with one they load the array of that name.
    bool LoadMat4File(const std::string& path, std::vector<CRecordInfo>& arrays, const std::string* name,
                      bool askUser);
    bool LoadMat5File(const std::string& path, std::vector<CRecordInfo>& arrays, const std::string* name,
                      bool askUser);
    // A data element's tag, and a compressed element inflated piece by piece.
    struct Mat5Tag
    {
        std::uint32_t type = 0;
        std::uint32_t bytes = 0;
    };
    class Mat5Stream;
    // One miMATRIX element of n bytes: lists it (no name), or loads it when its name is the one
    // asked for; false when it does not parse, or does not match or load.
    bool ParseMat5Matrix(const std::uint8_t* data, std::uint64_t n, bool swap,
                         std::vector<CRecordInfo>& arrays, const std::string* name, bool askUser);
    // Starts inflating one miCOMPRESSED element into stream: tag becomes the inner element's. False
    // when not even the tag inflates or its count is beyond any loadable array.
    static bool InflateMat5Element(Mat5Tag& tag, const std::uint8_t* compressed, std::uint64_t n, bool swap,
                                   Mat5Stream& stream);

    // One "key = unsigned" line of a Dialdeck header, checked against min..max when max >= min.
    static bool ReadHeaderUInt(platform::TextFile& file, const char* key, std::uint32_t& value,
                               std::uint32_t min, std::uint32_t max);
    // The next entry of a CSV file, up to a comma, a line end or the end of the file; line and at
    // hold the rest of the line last read. 1 with the entry (ended: a separator followed it), 0 at
    // the end of the file, -1 for an entry over 80 characters (logged), -2 on a read error.
    static int ReadCsvEntry(platform::TextFile& file, std::string& line, std::size_t& at, std::string& text,
                            bool& ended);

    // Moves bytes between the chunk buffer and the backing file of file-backed storage.
    bool ReadChunk(std::uint32_t bytes, std::uint64_t offset);
    bool WriteChunk(std::uint32_t bytes, std::uint64_t offset);
    static constexpr std::size_t kHeapAlignment = 4096;
    std::uint8_t* HeapBytes() const { return reinterpret_cast<std::uint8_t*>(m_heap.Data()); }

    CReferenceChannelConfig* GetConfig() const { return m_config; }
    const std::string& GetPath() const { return m_path; }
    bool HaveFileParams() const { return m_haveFileParams != 0; }
    int Index() const { return m_index; }

    // What a load left, for the spectrum dialog and the tests.
    std::uint32_t BitsPerSample() const { return m_bitsPerSample; }
    std::uint32_t BytesPerSample() const { return m_bytesPerSample; }
    std::uint32_t SamplesPerRecord() const { return m_samplesPerRecord; }
    double SamplesPerSecond() const { return m_samplesPerSecond; }
    std::uint32_t PreTriggerSamples() const { return m_preTriggerSamples; }
    std::uint32_t InputRange() const { return m_inputRange; }
    double ProbeAttenuation() const { return m_probeAttenuation; }
    std::uint32_t FirstSample() const { return m_firstSample; }
    std::uint32_t SampleCount() const { return m_sampleCount; }
    double MidScaleCode() const { return m_midScale; }
    double FullScaleCode() const { return m_fullScale; }
    std::uint32_t CodeShift() const { return m_codeShift; }
    bool IsFileBacked() const { return m_fileBacked != 0; }
    bool IsMapped() const { return m_mapped.IsOpen(); }
    std::uint32_t ChunkSamples() const { return m_chunkSamples; }
    // Code i of the stored samples (memory storage only; 0 outside or file-backed).
    std::uint32_t CodeAt(std::uint32_t i) const;
    // Volts of a code in the channel's range.
    double CodeToVolts(double code) const;
    const CFFT& Spectrum() const { return m_fft; }

private:
    struct ColumnCache
    {
        std::int64_t start = 0;
        std::int64_t count = 0;
        std::int64_t perColumn = 0;
        int columns = 0;
        double pixelsPerSample = 0.0;
        bool valid = false;
    };
    // Pixel geometry of one scope frame of this channel.
    struct ScopeFrame;
    // The sample block of a record file.
    struct RecordSamples;
    // The two passes over a text or CSV number file.
    struct NumberFile;
    // What the MATLAB readers share: the parameters of an array and its codes.
    struct MatFile;

    // A file that is neither a record file nor a Dialdeck file: numbers as text, else raw samples.
    bool SniffFile(const std::string& path, bool askUser);
    // The import dialog's values become the channel's; false when they are outside its limits.
    bool TakeFields(const ReferenceImportFields& fields);
    ReferenceImportFields StoredFields() const;

    void CopyFromConfig();
    void CopyToConfig();
    void FreeLocked();
    bool ComputeSpectrumLocked();
    void SetScale();
    // P and O of the input range, looked up once per load.
    void UpdateRange();
    // Storage for m_sampleCount samples: heap, mapped or file-backed (record and FlexPro files);
    // tempFailure is logged when the backing file cannot be had and the samples go to memory.
    bool AllocateSamples(bool allowFileBacked, const char* allocFailure,
                         const char* tempFailure = "[717] Unable to create temporary file %lu bytes.");
    bool HasBuffer() const { return m_samples != nullptr; }
    // Hands the stored samples from start on, count of them, to visit(data, first, n) as spans of
    // codes (visit returns false to stop); file-backed storage through the chunk buffer. False when
    // a chunk cannot be read.
    template <class Visit> bool ForEachSpan(std::uint32_t start, std::uint32_t count, Visit&& visit);
    bool MinMax(std::uint32_t start, std::uint32_t count, std::uint32_t& lo, std::uint32_t& hi);

    bool BuildColumnTable(const ScopeFrame& f, std::int64_t start, std::int64_t n, double k);
    void DrawColumns(TraceTarget& target, const ScopeFrame& f, std::int64_t n, double k, double x0);
    bool SetUpInterpolation(const ScopeFrame& f, std::int64_t& start, std::int64_t& end, double& x0,
                            double k);
    void DrawSamples(TraceTarget& target, const ScopeFrame& f, std::int64_t start, std::int64_t end, double k,
                     double x0, bool interpolate);

    std::string m_path;
    std::uint32_t m_bitsPerSample = 0;
    std::uint32_t m_bytesPerSample = 0;
    std::uint32_t m_samplesPerRecord = 0;
    double m_samplesPerSecond = 0.0;
    std::uint32_t m_preTriggerSamples = 0;
    std::uint32_t m_inputRange = 0;
    double m_probeAttenuation = 1.0;
    std::uint32_t m_haveFileParams = 0;
    std::uint32_t m_cancelled = 0;
    std::uint32_t m_firstSample = 0;
    std::uint32_t m_sampleCount = 0;
    double m_midScale = 0.0;
    double m_fullScale = 1.0;
    std::uint32_t m_codeShift = 0;
    double m_rangeVolts = 0.0;
    double m_rangeOffset = 0.0;
    int m_index = -1;
    CReferenceChannelConfig* m_config = nullptr;

    // Storage: m_samples points into the heap buffer, the mapped file, or at the chunk buffer.
    std::uint8_t* m_samples = nullptr;
    // Page-aligned, as the chunk reads' file offsets are: the kernel copies whole pages then.
    platform::AlignedBuffer m_heap;
    CMappedTempFile m_mapped;
    platform::File m_backingFile;
    std::uint32_t m_fileBacked = 0;
    std::uint32_t m_chunkSamples = 0;

    // Column table: (minimum, maximum) codes per column, or pixel rows after a spectrum drawing.
    std::unique_ptr<std::int32_t[]> m_columnTable;
    int m_tableColumns = 0;
    ColumnCache m_cache;
    int m_viewCache = -1;

    FftSettings m_fftSettings;
    CFFT m_fft;
    std::uint32_t m_spectrumValid = 0;
    double m_spectrumPixelsPerColumn = 0.0;
    double m_spectrumHzPerPixel = 0.0;
    double m_spectrumFirstHz = 0.0;
    double m_spectrumFirstX = 0.0;
    int m_spectrumColumns = 0;

    CFirFilter m_filter;
    double m_filterCutoff = -1.0;
    std::vector<double> m_interpolation;
    double m_interpolationStep = 0.0;
    int m_interpolationFactor = 0;

    // Loading and freeing against the drawing on the acquisition worker and the read-outs.
    mutable std::mutex m_lock;
};
