#pragma once

#include "dsp/FftSettings.h"
#include "dsp/SpectrumTables.h"

#include <cstdint>

class ISampleSource;

// Power spectrum of one channel's record: centred codes, window, real FFT, power per bin, block
// averaging and the dB reference (an ideal full-scale sine through the same window and transform).
// One per board, math and reference channel; used by its owner's thread only.
class CFFT
{
public:
    struct PowerColumn
    {
        double Min;
        double Max;
    };

    // Window ids of the settings.
    enum : int
    {
        WindowNone = 0,
        WindowHanning = 1,
        WindowHamming = 2,
        WindowBlackman = 3,
        WindowBlackmanHarris = 4,
        WindowBartlett = 5,
    };
    // Operations of CalculateCombined.
    enum : int
    {
        OperationAdd = 0,
        OperationSubtract = 1,
        OperationMultiply = 2,
    };
    static constexpr int kMinCapacity = 1024;
    static constexpr int kMaxCapacity = 1 << 30;
    static constexpr int kInvalidFile = -1;

    CFFT();
    virtual ~CFFT();
    CFFT(const CFFT&) = delete;
    CFFT& operator=(const CFFT&) = delete;

    // Binds the settings block (lent) and allocates every table for its FFT length. Bits -1 means
    // those of the open system's master board; 8..16 are accepted.
    bool Init(FftSettings* settings, int bitsPerSample);
    void Free();

    bool Calculate(ISampleSource* buffer, int channel, int record);
    // Spectrum of X op Y (OperationAdd, OperationSubtract, OperationMultiply) in X's scale.
    bool CalculateCombined(ISampleSource* bufferX, int channelX, ISampleSource* bufferY, int channelY,
                           int operation, int record);
    // Codes of a waveform held in memory, shifted left by shift into their containers.
    bool CalculateSamples(const void* samples, int bitsPerSample, int bytesPerSample, std::uint32_t count,
                          int shift);
    // The same read from the start of a sample file (a file descriptor; kInvalidFile for none).
    bool CalculateFile(int file, int bitsPerSample, int bytesPerSample, std::uint32_t count, int shift);

    void ResetAverage();
    // Fills the first columnCount column pairs with the (minimum, maximum) power of each run of
    // binsPerColumn bins from firstBin on; returns the dB reference power of the settings.
    double GetPowerColumns(int firstBin, int columnCount, int binsPerColumn);

    // Transform capacity N (0 when freed) and the length limit every transform stays within.
    int GetCapacity() const { return m_capacity; }
    int GetLengthLimit() const { return m_lengthLimit; }
    // Power per bin of the last transform (or the mean of the last completed averaging block).
    const double* GetPowerTable() const { return m_powerTable; }
    int GetBinCount() const { return m_binCount; }
    double GetMaxPower() const { return m_maxPower; }
    const PowerColumn* GetColumnTable() const { return m_columnTable; }
    int GetColumnCapacity() const { return m_columnCapacity; }
    double GetReferencePower() const { return m_referencePower; }
    // Window id the window table was last built for (-1 before any, 0 after Free).
    int GetWindowId() const { return m_windowId; }
    int GetAverageCount() const { return m_averageCount; }
    const FftSettings* GetSettings() const { return m_settings; }

    // Transform length for a record of the given length: the smallest power of two reaching it,
    // capped by the length limit.
    static int TransformLength(std::uint32_t samples, int lengthLimit);

private:
    struct CacheKey
    {
        std::int64_t Sequence = -1;
        int Record = -1;
        int Channel = -1;
    };
    struct SecondKey
    {
        std::int64_t Sequence = -1;
        int Channel = -1;
    };
    // The arguments the column table was made with from the current power table.
    struct ColumnsKey
    {
        int FirstBin = 0;
        int Columns = -1;
        int BinsPerColumn = 0;
        bool operator==(const ColumnsKey&) const = default;
    };

    bool ReadChannel(ISampleSource* buffer, int channel, int record, int count);
    // Checks a raw span's layout and readies the transform of its first samples: how many (0 on
    // error, logged under caller's name), with the transform length in length.
    int BeginRawTransform(const char* caller, int bitsPerSample, int bytesPerSample, std::uint32_t count,
                          int shift, int& length);
    void ApplyWindow(int windowId, int n);
    void ComputeReference(int bitsPerSample, int count);
    // The largest bin power of the full-scale sine of count samples through the window and the
    // transform at the length limit, shared with every spectrum object of the same settings.
    double SharedReferencePower(int bitsPerSample, int count);
    void AccumulatePower(int length, int recordsToAverage);
    void Transform(int count, int length);

    int m_capacity = 0;
    int m_lengthLimit = 0;
    double* m_data = nullptr;
    int m_windowId = -1;
    int m_windowLength = 0;
    CSpectrumTables::Window m_window;
    PowerColumn* m_columnTable = nullptr;
    int m_columnCapacity = 0;
    CacheKey m_key;
    double m_maxPower = 0;
    int m_binCount = 0;
    FftSettings* m_settings = nullptr;
    double* m_powerTable = nullptr;
    double* m_sumTable = nullptr;
    int m_averageCount = 0;
    SecondKey m_secondKey;
    ColumnsKey m_columnsKey;
    double m_referencePower = 0;
    int m_referenceLength = 0;
};
