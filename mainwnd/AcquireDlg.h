#pragma once

#include "core/ui/HtmlHelpDialog.h"

#include <cstdint>

class CWindowPos;
class CBoard;

// The modal "Configure Acquire" dialog: how much one acquisition captures and how a run
// repeats. Single-ported on-board memory (records per acquisition, optionally Pixfold) or
// dual-ported memory with AutoDMA (records per buffer, buffers per acquisition, the AutoDMA
// options), samples per record, record averaging and the number of acquisitions. Every value
// is checked against the master board's limits and record alignment before OK accepts; the
// opener copies the settings in and out. Without a master board it does not open (IDCANCEL).
//
// Sample counts are multiplied in 64 bits: limits lie near 2^30, so 32-bit products of record
// counts and lengths would wrap below them and pass.
class CAcquireDlg : public CHtmlHelpDialog
{
    Q_OBJECT
public:
    enum
    {
        IDD = 138
    };
    static constexpr int IDC_SAMPLES = 1005;
    static constexpr int IDC_SAMPLES_SPIN = 1007;
    static constexpr int IDC_SINGLE_PORTED = 1323;
    static constexpr int IDC_RECORDS_LABEL = 1505;
    static constexpr int IDC_RECORDS = 1004;
    static constexpr int IDC_RECORDS_SPIN = 1006;
    static constexpr int IDC_PIXFOLD = 1089;
    static constexpr int IDC_DUAL_PORTED = 1324;
    static constexpr int IDC_BUFFER_RECORDS_LABEL = 1326;
    static constexpr int IDC_BUFFER_RECORDS = 1008;
    static constexpr int IDC_BUFFER_RECORDS_SPIN = 1009;
    static constexpr int IDC_BUFFERS_LABEL = 1327;
    static constexpr int IDC_BUFFERS = 1013;
    static constexpr int IDC_BUFFERS_SPIN = 1014;
    static constexpr int IDC_OPTIONS = 1550;
    static constexpr int IDC_WAVEFORM_TYPE = 1415;
    static constexpr int IDC_WAVEFORM_RECORDS_LABEL = 1416;
    static constexpr int IDC_WAVEFORM_RECORDS = 1011;
    static constexpr int IDC_WAVEFORM_RECORDS_SPIN = 1012;
    static constexpr int IDC_UNTIL_STOP = 1502;
    static constexpr int IDC_UNTIL_COUNT = 1503;
    static constexpr int IDC_ACQUISITIONS_LABEL = 1504;
    static constexpr int IDC_ACQUISITIONS = 1010;
    static constexpr int IDC_ACQUISITIONS_SPIN = 1015;

    // DebugFlags bit that lifts every limit and check.
    static constexpr std::uint32_t kNoLimitsFlag = 0x20000;

    explicit CAcquireDlg(QWidget* parent = nullptr);
    ~CAcquireDlg() override;

    std::int32_t RecordsPerAcquisition = 0;
    std::uint32_t SamplesPerRecord = 0;
    std::int32_t RecordsPerBuffer = 1;
    std::int32_t Pixfold = 0;
    std::int32_t RecordsPerWaveform = 2;
    std::int32_t WaveformType = 0;
    std::int32_t Acquisitions = 0;
    std::int32_t BuffersPerAcquisition = 0;
    std::int64_t MinSamples = 16;
    std::int64_t MaxSamples = 1073741823;
    std::int32_t MaxRecords = 100;
    std::int64_t MaxBufferSamples = 1073741824;
    std::int32_t DualPorted = 0;
    CWindowPos* m_pWindowPos = nullptr;
    std::int32_t UntilStop = 1;
    std::int32_t FifoSource = 0;
    std::int32_t WaitForTrigger = 0;
    std::int32_t RecordHeaders = 0;
    std::int32_t Footers = 0;
    std::int32_t SampleInterleave = 0;
    std::int32_t SamplePacking = 0;
    std::int32_t PackMode = 1;
    std::int32_t AutoDmaMode = 0;

    // Nearest values below and above s (at most alignment - 1 steps each way) that pass the
    // test; 0 where none does.
    template <class Pred>
    static void Suggest(std::uint64_t s, std::uint32_t alignment, Pred ok, std::uint64_t& lower,
                        std::uint64_t& higher)
    {
        lower = 0;
        higher = 0;
        for (std::uint64_t i = 1; i < alignment && i <= s; ++i)
            if (ok(s - i)) {
                lower = s - i;
                break;
            }
        for (std::uint64_t i = 1; i < alignment; ++i)
            if (ok(s + i)) {
                higher = s + i;
                break;
            }
    }

protected:
    void DoDataExchange(platform::DataExchange& dx) override;
    bool OnInitDialog() override;
    void OnOK() override;

private:
    void UpdateControls();
    void OnRecordsChanged();
    void OnSamplesChanged();
    void OnOptions();
    // Shows the message and moves the focus to the control; the dialog stays open.
    void Refuse(const std::string& message, int focusId);
    std::uint64_t SamplesText() const;
    std::int64_t RecordsText() const;
};
