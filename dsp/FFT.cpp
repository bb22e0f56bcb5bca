/*
 * Turns a record, a pair of records, a memory span or a file of ADC codes into a power spectrum,
 * and the spectrum into min/max columns for drawing. Samples are centred in m_data, windowed,
 * padded with zeros and transformed in place; the bin powers then go to the power table, directly
 * or as the mean of a block. Init must succeed before a calculation, since the transforms share
 * the tables it allocates. The reference is brought up to date before samples are loaded, because
 * computing it uses m_data as scratch. Cache keys let a repeated request for the same record skip
 * the work.
 */
#include "dsp/FFT.h"

#include "core/LogFile.h"
#include "dsp/IAnalysisHost.h"
#include "dsp/ISampleSource.h"
#include "dsp/RealFft.h"
#include "platform/VectorLoop.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>

#include <unistd.h>

namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;

// The memory is uninitialised and no constructor runs, so this suits plain value types only. A
// failed allocation gives null, which the caller must check.
template <class T> T* Allocate(std::size_t count)
{
    return static_cast<T*>(std::malloc(count * sizeof(T)));
}

// Takes the pointer by reference so that it ends up null: releasing it twice, or before it was
// allocated, does nothing.
template <class T> void Release(T*& p)
{
    std::free(p);
    p = nullptr;
}

bool UseOldAdcCalibration()
{
    const IAnalysisHost* host = GetAnalysisHost();
    return host ? host->UseOldAdcCalibration() : analysis_defaults::kUseOldAdcCalibration;
}

// The middle depends on the container's width and not on the significant bits: a 12-bit code held
// in two bytes is still centred on 32768.
double ContainerMid(int bytesPerSample)
{
    return bytesPerSample == 1 ? 128.0 : 32768.0;
}

// Container code of sample i of a span whose samples lie stride apart.
inline unsigned CodeAt(const unsigned char* p, int bytesPerSample, std::size_t i, std::size_t stride)
{
    if (bytesPerSample == 1) {
        return p[i * stride];
    }
    // Copied byte by byte because p need not be aligned for a 16-bit load. The stride counts
    // samples, hence the factor 2 in the offset.
    std::uint16_t v;
    std::memcpy(&v, p + 2 * i * stride, sizeof v);
    return v;
}

// out[i] = (code i - mid) x w[i] (w null: no window) for the n codes of a span whose codes lie
// stride apart; contiguous codes take a loop the compiler vectorizes.
template <class Code>
KORVEL_VECTOR_LOOP void CentreCodes(const unsigned char* p, std::size_t stride, std::uint32_t n, double mid,
                                    const double* w, double* out)
{
    // The index counts codes, not bytes, and the copy allows for a span that is not aligned for
    // Code.
    const auto code = [p](std::size_t i) {
        Code v;
        std::memcpy(&v, p + i * sizeof(Code), sizeof v);
        return double(v);
    };
    // The stride and window tests stay outside the loops, so that each loop body is a single
    // expression without branches.
    if (stride == 1) {
        if (w) {
            for (std::uint32_t i = 0; i < n; ++i) {
                out[i] = (code(i) - mid) * w[i];
            }
        } else {
            for (std::uint32_t i = 0; i < n; ++i) {
                out[i] = code(i) - mid;
            }
        }
    } else if (w) {
        for (std::uint32_t i = 0; i < n; ++i) {
            out[i] = (code(i * stride) - mid) * w[i];
        }
    } else {
        for (std::uint32_t i = 0; i < n; ++i) {
            out[i] = code(i * stride) - mid;
        }
    }
}

// The accepted range bounds the shifts and the half-scale value derived from the bit count later
// on.
bool ValidBits(int bits)
{
    return bits >= 1 && bits <= 16;
}

// The code must fit its container: 12 bits in one byte are refused, 8 bits in two bytes are
// accepted.
bool ValidBytes(int bits, int bytes)
{
    return (bytes == 1 || bytes == 2) && bits <= 8 * bytes;
}

// The window table for n samples (null: none), looked up again when the window or the length
// changed; a change is logged once when the window cannot be had.
const double* SelectWindow(int windowId, int n, int& currentId, int& currentLength,
                           CSpectrumTables::Window& table)
{
    // The length n is the number of real samples, not the padded transform length, so the window
    // tapers over the data and not over the zeros.
    if (windowId != currentId || n != currentLength) {
        // The new id and length are stored before the lookup, even if it fails. A window that
        // cannot be had is thus neither looked up nor logged again until one of the two changes.
        currentId = windowId;
        currentLength = n;
        table = CSpectrumTables::GetWindow(windowId, n);
        // The data stay unwindowed.
        if (windowId < CFFT::WindowNone || windowId > CFFT::WindowBartlett) {
            LogPrintf("[462] Unexpected FFT window Id %d", windowId);
        } else if (windowId != CFFT::WindowNone && !table) {
            LogPrintf("[088] malloc FFT window table %d bytes failed", static_cast<long long>(8) * n);
        }
    }
    // The pointer belongs to the table handle; the next change of window or length replaces that
    // handle, so callers should not keep the pointer across calls.
    return table ? table->data() : nullptr;
}

// power[k] = |z(k)|^2 of the n complex values z at d, and the largest of them (0 for none), found in
// four lanes rather than one chain of dependent comparisons.
KORVEL_VECTOR_LOOP double PowerOf(const double* d, double* power, int n)
{
    double lane[4] = {0, 0, 0, 0};
    int k = 0;
    for (; k + 4 <= n; k += 4) {
        for (int l = 0; l < 4; ++l) {
            const double* z = d + 2 * (k + l);
            const double p = z[0] * z[0] + z[1] * z[1];
            power[k + l] = p;
            lane[l] = std::max(lane[l], p);
        }
    }
    // Takes the bins left over by the groups of four. For n = 6, bins 0 to 3 go through the lanes
    // and bins 4 and 5 are folded into lane 0; a transform of length 2 has one bin and runs only
    // here.
    for (; k < n; ++k) {
        const double p = d[2 * k] * d[2 * k] + d[2 * k + 1] * d[2 * k + 1];
        power[k] = p;
        lane[0] = std::max(lane[0], p);
    }
    return std::max(std::max(lane[0], lane[1]), std::max(lane[2], lane[3]));
}

// The largest of n >= 0 powers (0 for none), in four independent lanes rather than one chain of
// dependent comparisons.
KORVEL_VECTOR_LOOP double Largest(const double* v, int n)
{
    double lane[4] = {0, 0, 0, 0};
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        for (int l = 0; l < 4; ++l) {
            lane[l] = std::max(lane[l], v[i + l]);
        }
    }
    for (; i < n; ++i) {
        lane[0] = std::max(lane[0], v[i]);
    }
    return std::max(std::max(lane[0], lane[1]), std::max(lane[2], lane[3]));
}

// The least and largest of n >= 1 powers, in four lanes as Largest.
KORVEL_VECTOR_LOOP CFFT::PowerColumn MinMax(const double* v, std::size_t n)
{
    // Seeded with the first value, which is why n must be at least 1. Starting the minimum at 0
    // would pin it there, since powers are not negative.
    double lo[4] = {v[0], v[0], v[0], v[0]};
    double hi[4] = {v[0], v[0], v[0], v[0]};
    std::size_t i = 1;
    for (; i + 4 <= n; i += 4) {
        for (int l = 0; l < 4; ++l) {
            lo[l] = std::min(lo[l], v[i + l]);
            hi[l] = std::max(hi[l], v[i + l]);
        }
    }
    // For n = 6, values 1 to 4 went through the lanes and value 5 is handled here.
    for (; i < n; ++i) {
        lo[0] = std::min(lo[0], v[i]);
        hi[0] = std::max(hi[0], v[i]);
    }
    return {std::min(std::min(lo[0], lo[1]), std::min(lo[2], lo[3])),
            std::max(std::max(hi[0], hi[1]), std::max(hi[2], hi[3]))};
}

} // namespace

CFFT::CFFT() = default;

CFFT::~CFFT()
{
    Free();
}

// Doubles from 2 until the samples fit or the limit is reached: 1000 samples under a limit of 4096
// give 1024, while 100000 samples give 4096. The result stays within the limit only if the limit
// is itself a power of two, which Init ensures.
int CFFT::TransformLength(std::uint32_t samples, int lengthLimit)
{
    int length = 2;
    if (samples > 2) {
        while (length < lengthLimit) {
            length *= 2;
            if (std::uint32_t(length) >= samples) {
                break;
            }
        }
    }
    return length;
}

// Can be called again on a live object, as it starts by freeing the previous tables. The settings
// block is kept by pointer and read again at each transform, so it must outlive its use here.
bool CFFT::Init(FftSettings* settings, int bitsPerSample)
{
    Free();
    if (!settings) {
        LogPrintf("[187] FFT.Init NULL channel config");
        return false;
    }

    // The capacity has a floor of 1024 that the length limit does not have: a setting of 100 gives
    // a capacity of 1024 and a limit of 128, and a setting of 3000 gives 4096 for both.
    int capacity = kMinCapacity;
    while (capacity < settings->FFTMaxEntries && capacity < kMaxCapacity) {
        capacity *= 2;
    }
    // Every transform runs at a power of two within the capacity, the reference one at the setting
    // itself: a setting off that grid is raised onto it and written back.
    int limit = 2;
    while (limit < settings->FFTMaxEntries && limit < capacity) {
        limit *= 2;
    }
    // The owner of the settings sees the adjusted value, for example 4096 in place of 3000.
    if (settings->FFTMaxEntries != limit) {
        settings->FFTMaxEntries = limit;
    }
    m_settings = settings;
    m_lengthLimit = limit;
    m_capacity = capacity;

    const std::size_t n = std::size_t(capacity);
    const std::size_t half = n / 2;
    const IAnalysisHost* host = GetAnalysisHost();
    const int screenWidth = host ? host->GetScreenWidth() : analysis_defaults::kScreenWidth;
    // At least one column per bin slot and per screen pixel; a negative screen width counts as 0.
    const std::size_t columns = std::max<std::size_t>(n, std::size_t(std::max(screenWidth, 0)));

    // One exit for a failed allocation. Free copes with tables not yet allocated because their
    // pointers are still null.
    auto fail = [this](const char* format, std::size_t bytes) {
        LogPrintf(format, static_cast<long long>(bytes));
        Free();
        return false;
    };
    // On the transform's own alignment, with its two values of scratch.
    if (!(m_data = RealFftAllocate(RealFftDataSize(n)))) {
        return fail("[085] malloc FFT entry table %d bytes failed", 8 * RealFftDataSize(n));
    }
    // Zeroed, because with averaging the table can be read before the first block has filled it.
    // The sum table needs no such start: the first record of a block overwrites it.
    if (!(m_powerTable = static_cast<double*>(std::calloc(half + 1, sizeof(double))))) {
        return fail("[444] malloc FFT average table %d bytes failed", 8 * half + 8);
    }
    if (!(m_sumTable = Allocate<double>(half + 1))) {
        return fail("[419] malloc FFT sum table %d bytes failed", 8 * half + 8);
    }
    if (!(m_columnTable = Allocate<PowerColumn>(columns))) {
        return fail("[089] malloc FFT power table %d bytes failed", 16 * columns);
    }
    m_columnCapacity = int(columns);

    // A stored length of 0 matches no request, so the first SelectWindow looks its table up.
    m_windowId = -1;
    m_windowLength = 0;
    m_key = CacheKey{};
    m_secondKey = SecondKey{};

    if (bitsPerSample == -1) {
        bitsPerSample = host ? host->GetMasterBitsPerSample() : analysis_defaults::kMasterBitsPerSample;
    }
    // This bit count is not stored. It serves to prepare the reference below, and each later
    // calculation brings its own.
    if (bitsPerSample < 8 || bitsPerSample > 16) {
        LogPrintf("[463] Invalid bits per sample %d", bitsPerSample);
        Free();
        return false;
    }
    ResetAverage();
    // What the first spectrum of a full record needs is made now rather than in its frame: the
    // transform's plan (ahead, on the planner thread), the window and the dB reference (unless a
    // spectrum object of the same settings made them already).
    RealFftPlanAhead(m_lengthLimit, m_data);
    SharedReferencePower(bitsPerSample, m_lengthLimit);
    return true;
}

// Also the cleanup path of Init and its first step, so it must work on a half-built object. The
// settings pointer is left as it is; GetPowerColumns then returns 0, as both reference values are
// cleared here.
void CFFT::Free()
{
    RealFftFree(m_data);
    m_data = nullptr;
    m_window.reset();
    Release(m_columnTable);
    Release(m_powerTable);
    Release(m_sumTable);
    m_capacity = 0;
    m_lengthLimit = 0;
    m_columnCapacity = 0;
    m_windowId = 0;
    m_windowLength = 0;
    m_key = CacheKey{};
    m_secondKey = SecondKey{};
    m_columnsKey = ColumnsKey{};
    // The read-outs describe tables that no longer exist.
    m_binCount = 0;
    m_maxPower = 0;
    m_referencePower = 0;
    m_referenceLength = 0;
    m_averageCount = 0;
}

// The sum table is left alone: with the count at 0, AccumulatePower overwrites it instead of
// adding to it. The column key is dropped because columns made from the old powers no longer match
// the zeroed table.
void CFFT::ResetAverage()
{
    if (m_powerTable) {
        std::fill_n(m_powerTable, m_capacity / 2, 0.0);
    }
    m_columnsKey = ColumnsKey{};
    m_averageCount = 0;
}

// Checks the request, then loads, transforms and accumulates. The checks come before the cache
// keys are touched, so a refused request leaves the last spectrum and its key intact.
bool CFFT::Calculate(ISampleSource* buffer, int channel, int record)
{
    if (!buffer) {
        LogPrintf("[090] NULL capture buffer");
        return false;
    }
    const int records = buffer->GetRecordCount();
    if (record < 0 || record >= records) {
        LogPrintf("[091] Invalid record %d max %d", record, records);
        return false;
    }
    if (buffer->HasPixfoldData()) {
        LogPrintf("[092] Calculate complex coeffients of Pixfold data is disabled");
        return false;
    }
    // A channel the buffer does not have is as unusable as a disabled one.
    if (channel < 0 || channel >= buffer->GetChannelCount() || buffer->IsChannelDisabled(channel)) {
        LogPrintf("[093] Channel is disabled");
        return false;
    }
    const std::uint32_t samples = buffer->GetSamplesPerRecord();
    if (samples < 2) {
        LogPrintf("[094] Not enough samples %u to calculate coefficients", samples);
        return false;
    }
    if (!m_data) {
        LogPrintf("FFT.Calculate without FFT.Init");
        return false;
    }
    const int bits = buffer->GetBitsPerSample();
    const int bytes = buffer->GetBytesPerSample();
    if (!ValidBits(bits)) {
        LogPrintf("[463] Invalid bits per sample %d", bits);
        return false;
    }
    if (!ValidBytes(bits, bytes)) {
        LogPrintf("Invalid bytes per sample %d", bytes);
        return false;
    }

    // With a limit of 4096, a record of 3000 samples gives length 4096 and count 3000, so 1096
    // zeros follow. With a limit of 1024 both are 1024 and the rest of the record is not used.
    const int length = TransformLength(samples, m_lengthLimit);
    const int count = int(std::min<std::uint32_t>(samples, std::uint32_t(length)));

    const std::int64_t sequence = buffer->GetSequenceNumber();
    // A hit returns before AccumulatePower, so asking again for the same record does not add it to
    // an averaging block twice.
    if (m_key.Sequence == sequence && m_key.Record == record && m_key.Channel == channel) {
        return true;
    }
    m_key = {sequence, record, channel};
    // CalculateCombined compares both keys. Clearing the second makes it compute afresh after this
    // spectrum has replaced its own.
    m_secondKey = SecondKey{};

    // Must come before ReadChannel. The reference may be computed in m_data, and a window change
    // is detected by comparing the setting with m_windowId, which ReadChannel updates.
    ComputeReference(bits, count);
    if (!ReadChannel(buffer, channel, record, count)) {
        // The power table still holds the previous spectrum: a retry must not hit the cache.
        m_key = CacheKey{};
        return false;
    }
    // Transform's steps, the samples windowed already.
    std::fill(m_data + count, m_data + length, 0.0);
    RealFftForwardConjugate(length, m_data);
    AccumulatePower(length, m_settings->FFTRecordsToAverage);
    return true;
}

// Fills the first count values of m_data, fetching them in pieces no longer than the buffer offers
// at once. With count 10000 and 4096 available, the spans are 4096, 4096 and 1808. No shift is
// applied, so the codes stay on the container's scale, as the reference sine does.
bool CFFT::ReadChannel(ISampleSource* buffer, int channel, int record, int count)
{
    const int bytes = buffer->GetBytesPerSample();
    const double mid = ContainerMid(bytes);
    const std::size_t stride = std::size_t(std::max(buffer->GetSampleStride(), 1));
    const std::uint32_t available = buffer->GetAvailableSamples();
    if (available == 0) {
        // With nothing available the span would be 0 and the loop below would not advance.
        return false;
    }
    // Windowed as they are read: one pass over the samples less than windowing afterwards.
    const double* window = SelectWindow(m_settings->FFTWindowId, count, m_windowId, m_windowLength, m_window);
    int done = 0;
    while (done < count) {
        const std::uint32_t span = std::min<std::uint32_t>(available, std::uint32_t(count - done));
        const auto* p = static_cast<const unsigned char*>(buffer->GetSamples(record, channel, done, span));
        if (!p) {
            return false;
        }
        double* out = m_data + done;
        // The window runs over the whole record, so each span continues where the previous one
        // stopped in the table.
        const double* w = window ? window + done : nullptr;
        if (bytes == 1) {
            CentreCodes<std::uint8_t>(p, stride, span, mid, w, out);
        } else {
            CentreCodes<std::uint16_t>(p, stride, span, mid, w, out);
        }
        done += int(span);
    }
    return true;
}

// Decodes both operands to volts, combines them, and codes the result back on X's scale so that it
// can be measured against the same kind of full-scale reference as a plain channel. While a span
// is processed, m_data holds Y's volts, which the results then replace in place.
bool CFFT::CalculateCombined(ISampleSource* bufferX, int channelX, ISampleSource* bufferY, int channelY,
                             int operation, int record)
{
    if (!bufferX || !bufferY) {
        LogPrintf("[454] NULL capture buffer %p %p", static_cast<const void*>(bufferX),
                  static_cast<const void*>(bufferY));
        return false;
    }
    const int records = std::min(bufferX->GetRecordCount(), bufferY->GetRecordCount());
    if (record < 0 || record >= records) {
        LogPrintf("[455] Invalid record %d max %d", record, records);
        return false;
    }
    if (bufferX->HasPixfoldData() || bufferY->HasPixfoldData()) {
        LogPrintf("[456] Calculate complex coeffients of Pixfold data is disabled");
        return false;
    }
    const int bytes = bufferX->GetBytesPerSample();
    if (bytes != bufferY->GetBytesPerSample()) {
        LogPrintf("[457] Invalid bytes per sample %d - %d", bytes, bufferY->GetBytesPerSample());
        return false;
    }
    const std::uint32_t samples = bufferX->GetSamplesPerRecord();
    if (samples != bufferY->GetSamplesPerRecord()) {
        LogPrintf("[458] Invalid samples per record %u - %u", samples, bufferY->GetSamplesPerRecord());
        return false;
    }
    if (samples < 16) {
        LogPrintf("[459] Not enough samples %u to calculate coefficients", samples);
        return false;
    }
    if (!m_data) {
        LogPrintf("FFT.CalculateCombined without FFT.Init");
        return false;
    }
    if (channelX < 0 || channelX >= bufferX->GetChannelCount() || channelY < 0 ||
        channelY >= bufferY->GetChannelCount()) {
        LogPrintf("Invalid math channel operands %d %d", channelX, channelY);
        return false;
    }
    if (operation < OperationAdd || operation > OperationMultiply) {
        LogPrintf("Unexpected math operation %d", operation);
        return false;
    }
    const int bits = bufferX->GetBitsPerSample();
    if (!ValidBits(bits)) {
        LogPrintf("[463] Invalid bits per sample %d", bits);
        return false;
    }
    if (!ValidBytes(bits, bytes)) {
        LogPrintf("Invalid bytes per sample %d", bytes);
        return false;
    }
    const double rangeX = bufferX->GetChannelRangeVolts(channelX);
    const double rangeY = bufferY->GetChannelRangeVolts(channelY);
    // Written as a negation so that NaN is refused along with zero and negative ranges; the range
    // is a divisor when the result is coded.
    if (!(rangeX > 0)) {
        LogPrintf("Invalid input range %g", rangeX);
        return false;
    }

    const int length = TransformLength(samples, m_lengthLimit);
    const int count = int(std::min<std::uint32_t>(samples, std::uint32_t(length)));

    const std::int64_t sequenceX = bufferX->GetSequenceNumber();
    const std::int64_t sequenceY = bufferY->GetSequenceNumber();
    // A hit needs both operands unchanged and the window setting equal to that of the last table
    // selected.
    if (m_key.Sequence == sequenceX && m_key.Channel == channelX && m_key.Record == record &&
        m_secondKey.Sequence == sequenceY && m_secondKey.Channel == channelY &&
        m_settings->FFTWindowId == m_windowId) {
        return true;
    }
    m_key = {sequenceX, record, channelX};
    m_secondKey = {sequenceY, channelY};

    ComputeReference(bits, count);

    const int shift = bufferX->GetCodeShift();
    const double mid = bufferX->GetMidScaleCode();
    const double span = bufferX->GetFullSpanCode();
    const double container = ContainerMid(bytes);
    const double limit = rangeX / 2;
    const std::size_t strideX = std::size_t(std::max(bufferX->GetSampleStride(), 1));
    const std::size_t strideY = std::size_t(std::max(bufferY->GetSampleStride(), 1));
    // The smaller of the two, so that one span length suits both buffers.
    const std::uint32_t available = std::min(bufferX->GetAvailableSamples(), bufferY->GetAvailableSamples());
    bool ok = available > 0;
    for (int done = 0; ok && done < count;) {
        const std::uint32_t n = std::min<std::uint32_t>(available, std::uint32_t(count - done));
        // Y first: an adapter's span stays valid only until its next call, and X and Y may share one.
        const auto* py = static_cast<const unsigned char*>(bufferY->GetSamples(record, channelY, done, n));
        if (!py) {
            ok = false;
            break;
        }
        // Copy Y's values before X's span can replace them.
        double* out = m_data + done;
        for (std::uint32_t i = 0; i < n; ++i) {
            out[i] = ((double(CodeAt(py, bytes, i, strideY) >> shift) - mid) / span) * rangeY;
        }
        const auto* px = static_cast<const unsigned char*>(bufferX->GetSamples(record, channelX, done, n));
        if (!px) {
            ok = false;
            break;
        }
        for (std::uint32_t i = 0; i < n; ++i) {
            const double vx = ((double(CodeAt(px, bytes, i, strideX) >> shift) - mid) / span) * rangeX;
            const double vy = out[i];
            double v = operation == OperationAdd        ? vx + vy
                       : operation == OperationSubtract ? vx - vy
                                                        : vx * vy;
            // Clamping to half of X's range keeps the result within its codes. With a range of 2,
            // mid 127.5 and span 255, a sum of 1.5 becomes 1 and gives 1 x 255 / 2 + 127.5 = code
            // 255, while -1 gives code 0.
            v = std::clamp(v, -limit, limit);
            const int code = int(std::trunc(v * span / rangeX + mid));
            // Shifted back to the container position and centred, the form Transform expects.
            out[i] = double(code << shift) - container;
        }
        done += int(n);
    }
    // The keys were set before the samples were read, so they must be withdrawn or a retry would
    // be taken for a hit.
    if (!ok) {
        m_key = CacheKey{};
        m_secondKey = SecondKey{};
        return false;
    }
    Transform(count, length);
    return true;
}

int CFFT::BeginRawTransform(const char* caller, int bitsPerSample, int bytesPerSample, std::uint32_t count,
                            int shift, int& length)
{
    if (!m_data) {
        LogPrintf("%s without FFT.Init", caller);
        return 0;
    }
    if (!ValidBits(bitsPerSample)) {
        LogPrintf("[463] Invalid bits per sample %d", bitsPerSample);
        return 0;
    }
    // The shift may not push a code out of its container: 12 bits in two bytes allow shifts of 0
    // to 4.
    if (!ValidBytes(bitsPerSample, bytesPerSample) || shift < 0 ||
        shift > 8 * bytesPerSample - bitsPerSample) {
        LogPrintf("Invalid bytes per sample %d shift %d", bytesPerSample, shift);
        return 0;
    }
    length = TransformLength(count, m_lengthLimit);
    const int n = int(std::min<std::uint32_t>(count, std::uint32_t(length)));
    // Raw samples carry no sequence number to compare. Dropping both keys stops a later buffer
    // request from mistaking this spectrum for its own.
    m_key = CacheKey{};
    m_secondKey = SecondKey{};
    ComputeReference(bitsPerSample, n);
    return n;
}

bool CFFT::CalculateSamples(const void* samples, int bitsPerSample, int bytesPerSample, std::uint32_t count,
                            int shift)
{
    if (!samples) {
        LogPrintf("[460] NULL sample buffer");
        return false;
    }
    if (count < 2) {
        LogPrintf("[461] Not enough samples %u to calculate coefficients", count);
        return false;
    }
    int length = 0;
    const int n =
        BeginRawTransform("FFT.CalculateSamples", bitsPerSample, bytesPerSample, count, shift, length);
    if (n == 0) {
        return false;
    }

    const auto* p = static_cast<const unsigned char*>(samples);
    const double mid = ContainerMid(bytesPerSample);
    for (int i = 0; i < n; ++i) {
        // A 12-bit code of 2048 with shift 4 becomes 32768 and is centred to 0. The reference is
        // built from codes shifted to the top of the container, so the levels are comparable when
        // the caller's shift does the same.
        m_data[i] = double(CodeAt(p, bytesPerSample, i, 1) << shift) - mid;
    }
    Transform(n, length);
    return true;
}

// The descriptor must be seekable and stays open; its position is moved by the reads.
bool CFFT::CalculateFile(int file, int bitsPerSample, int bytesPerSample, std::uint32_t count, int shift)
{
    if (file == kInvalidFile) {
        LogPrintf("[712] Invalid sample file handle");
        return false;
    }
    if (count < 2) {
        LogPrintf("[713] Not enough samples %u to calculate coefficients", count);
        return false;
    }
    int length = 0;
    const int n = BeginRawTransform("FFT.CalculateFile", bitsPerSample, bytesPerSample, count, shift, length);
    if (n == 0) {
        return false;
    }

    if (::lseek(file, 0, SEEK_SET) < 0) {
        LogPrintf("[714] SetFilePointer failed -- %d", errno);
        return false;
    }
    const IAnalysisHost* host = GetAnalysisHost();
    const std::size_t limit =
        host ? host->GetMaxAllocBytesPerChannel() : analysis_defaults::kMaxAllocBytesPerChannel;
    const std::size_t total = std::size_t(n) * std::size_t(bytesPerSample);
    // Whole samples per chunk; no larger than what is read.
    const std::size_t chunk =
        std::min(total, std::max<std::size_t>(limit / bytesPerSample, 1) * std::size_t(bytesPerSample));
    // The chunk ends on a sample boundary and holds at least one sample, so no two-byte code is
    // split between chunks: a limit of 5 bytes gives chunks of 4.
    auto* buffer = static_cast<unsigned char*>(std::malloc(chunk));
    if (!buffer) {
        LogPrintf("[715] Out of memory allocating %lu bytes", static_cast<unsigned long long>(chunk));
        return false;
    }
    const double mid = ContainerMid(bytesPerSample);
    std::size_t done = 0;
    while (done < total) {
        const std::size_t ask = std::min(chunk, total - done);
        std::size_t got = 0;
        int error = 0;
        // A read may deliver less than asked for, so it is repeated until the chunk is full. An
        // interrupted call is retried; end of file leaves the error at 0, which tells a short file
        // from a failed read in the log.
        while (got < ask) {
            const ssize_t r = ::read(file, buffer + got, ask - got);
            if (r < 0 && errno == EINTR) {
                continue;
            }
            if (r <= 0) {
                error = r < 0 ? errno : 0;
                break;
            }
            got += std::size_t(r);
        }
        if (got != ask) {
            LogPrintf("[716] ReadFile read %lu of %lu bytes -- %lu", static_cast<unsigned long long>(got),
                      static_cast<unsigned long long>(ask), static_cast<unsigned long long>(error));
            std::free(buffer);
            return false;
        }
        // Each chunk is a whole number of samples, so this division is exact and the values
        // continue directly after the previous chunk.
        const std::size_t first = done / std::size_t(bytesPerSample);
        const std::size_t values = ask / std::size_t(bytesPerSample);
        for (std::size_t i = 0; i < values; ++i) {
            m_data[first + i] = double(CodeAt(buffer, bytesPerSample, i, 1) << shift) - mid;
        }
        done += ask;
    }
    std::free(buffer);
    Transform(n, length);
    return true;
}

// For samples that were loaded without a window; Calculate does these steps itself, as ReadChannel
// has already windowed its data. The zeros also clear what an earlier, longer transform left in
// m_data.
void CFFT::Transform(int count, int length)
{
    std::fill(m_data + count, m_data + length, 0.0);
    ApplyWindow(m_settings->FFTWindowId, count);
    RealFftForwardConjugate(length, m_data);
    AccumulatePower(length, m_settings->FFTRecordsToAverage);
}

void CFFT::ApplyWindow(int windowId, int n)
{
    if (const double* w = SelectWindow(windowId, n, m_windowId, m_windowLength, m_window)) {
        for (int i = 0; i < n; ++i) {
            m_data[i] *= w[i];
        }
    }
}

// Recomputes when the window setting or the sample count differs from the last transform's. The
// average is then restarted, since powers taken through another window or length cannot be summed
// with new ones.
void CFFT::ComputeReference(int bitsPerSample, int count)
{
    if (m_settings->FFTWindowId == m_windowId && count == m_referenceLength) {
        return;
    }
    const int m = std::min(count, m_lengthLimit);
    const double largest = SharedReferencePower(bitsPerSample, m);
    m_referencePower = largest;
    // Until a spectrum is finished, which with averaging takes a whole block, the reference stands
    // in for the maximum.
    m_maxPower = largest;
    m_referenceLength = m;
    ResetAverage();
}

double CFFT::SharedReferencePower(int bitsPerSample, int count)
{
    // The length setting, captured as the limit at Init, so it always fits the tables.
    const int length = m_lengthLimit;
    const int m = std::min(count, length);
    const int windowId = m_settings->FFTWindowId;
    const bool old = UseOldAdcCalibration();
    // The key names each input the function below depends on. A new input to the sine must be
    // added here too, or objects with different settings would share one result.
    const CSpectrumTables::ReferenceKey key{windowId, m, length, bitsPerSample, old};
    return CSpectrumTables::GetReference(key, [&] {
        const int bytes = (bitsPerSample + 7) / 8;
        const int shift = 8 * bytes - bitsPerSample;
        const double container = ContainerMid(bytes);
        const double half = std::ldexp(1.0, bitsPerSample - 1);
        double mid;
        // For 8 bits, the old calibration has middle 128 and amplitude 127, giving codes 1 to 255;
        // the other has 127.5 for both, giving codes 0 to 255.
        double amplitude;
        if (old) {
            mid = half;
            amplitude = half - 1;
        } else {
            mid = amplitude = half - 0.5;
        }
        // A level of 0 dB is a factor of 1, so the amplitude remains full scale.
        amplitude *= std::pow(10.0, 0.0 / 20);
        for (int i = 0; i < m; ++i) {
            // The sine makes 64 whole cycles in the m samples. It is truncated to integer codes
            // and shifted to the top of the container: for 12 bits, code 4095 becomes 65520 and
            // then 32752 after centring.
            const int code = int(std::trunc(amplitude * std::sin(kTwoPi * 64 * i / m) + mid));
            m_data[i] = double(code << shift) - container;
        }
        std::fill(m_data + m, m_data + length, 0.0);
        // Fetched directly rather than through SelectWindow, which would update m_windowId and
        // hide the window change from ComputeReference's test.
        if (const CSpectrumTables::Window window = CSpectrumTables::GetWindow(windowId, m)) {
            const double* w = window->data();
            for (int i = 0; i < m; ++i) {
                m_data[i] *= w[i];
            }
        }
        RealFftForwardConjugate(length, m_data);
        double largest = 0;
        for (int k = 0; k < length / 2; ++k) {
            largest =
                std::max(largest, m_data[2 * k] * m_data[2 * k] + m_data[2 * k + 1] * m_data[2 * k + 1]);
        }
        return largest;
    });
}

// Without averaging, each transform replaces the power table. With averaging over 4, the first
// three calls only add to the sums and the table keeps its earlier content; the fourth writes the
// mean and starts a new block.
void CFFT::AccumulatePower(int length, int recordsToAverage)
{
    // The conjugate spectrum is read: the power needs no signs.
    const int bins = length / 2;
    m_binCount = bins;
    m_columnsKey = ColumnsKey{};
    const double* d = m_data;
    if (recordsToAverage < 2) {
        m_maxPower = PowerOf(d, m_powerTable, bins);
        return;
    }
    if (m_averageCount == 0) {
        for (int k = 0; k < bins; ++k) {
            m_sumTable[k] = d[2 * k] * d[2 * k] + d[2 * k + 1] * d[2 * k + 1];
        }
    } else {
        for (int k = 0; k < bins; ++k) {
            m_sumTable[k] += d[2 * k] * d[2 * k] + d[2 * k + 1] * d[2 * k + 1];
        }
    }
    // The test also ends the block if the setting was lowered midway. With 5 records summed and
    // the setting now 3, the next call makes 6, and the mean is divided by 6, the number actually
    // summed.
    if (++m_averageCount >= recordsToAverage) {
        const double count = m_averageCount;
        for (int k = 0; k < bins; ++k) {
            m_powerTable[k] = m_sumTable[k] / count;
        }
        m_maxPower = Largest(m_powerTable, bins);
        m_averageCount = 0;
    }
}

double CFFT::GetPowerColumns(int firstBin, int columnCount, int binsPerColumn)
{
    // A nonzero reference id selects the spectrum's own maximum, zero the ideal sine's power.
    const double reference = (m_settings && m_settings->FFTReferenceId != 0) ? m_maxPower : m_referencePower;
    if (!m_columnTable || !m_powerTable) {
        return reference;
    }
    const int columns = std::clamp(columnCount, 0, m_columnCapacity);
    const int per = std::max(binsPerColumn, 1);
    // The columns of the same power table asked for again (the drawing after the transform's
    // thread made them) are those in the table.
    const ColumnsKey key{firstBin, columns, per};
    // AccumulatePower and ResetAverage clear this key, so a match means the power table has not
    // changed since the columns were made.
    if (key == m_columnsKey) {
        return reference;
    }
    // Bins past the spectrum (or before it) leave their columns empty rather than read past the table.
    const long long bins = m_binCount;
    for (int c = 0; c < columns; ++c) {
        // Computed in 64 bits because the column index times the run length can exceed an int.
        // With 512 bins and 3 per column from bin 0, column 170 covers bins 510 and 511, and
        // column 171 is empty.
        const long long begin = std::max<long long>(firstBin + static_cast<long long>(c) * per, 0);
        const long long end = std::min<long long>(firstBin + static_cast<long long>(c + 1) * per, bins);
        m_columnTable[c] =
            begin < end ? MinMax(m_powerTable + begin, std::size_t(end - begin)) : PowerColumn{0.0, 0.0};
    }
    m_columnsKey = key;
    return reference;
}
