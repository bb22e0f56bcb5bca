#pragma once

#include "core/ui/HtmlHelpDialog.h"

#include <cstdint>

// "Import File": the acquisition parameters of a file of raw samples and the span of its record
// to take. The caller presets every member, enables fields by the mask (bit 0 bits per sample,
// 1 bytes, 2 samples per record, 3 samples per second, 4 pre-trigger, 5 input range, 6 probe
// attenuation, 7 first sample, 8 number of samples) and gives the file's size, when known, for the
// plausibility check; after OK it reads the members back.
class CImportDlg : public CHtmlHelpDialog
{
    Q_OBJECT
public:
    enum
    {
        IDD = 187
    };
    static constexpr int IDC_BITS = 1301;
    static constexpr int IDC_INPUT_RANGE = 1302;
    static constexpr int IDC_PROBE = 1303;
    static constexpr int IDC_BITS_SPIN = 1304;
    static constexpr int IDC_BYTES = 1305;
    static constexpr int IDC_BYTES_SPIN = 1306;
    static constexpr int IDC_SAMPLES_PER_RECORD = 1307;
    static constexpr int IDC_SAMPLES_PER_RECORD_SPIN = 1308;
    static constexpr int IDC_RATE = 1309;
    static constexpr int IDC_PRETRIGGER = 1310;
    static constexpr int IDC_PRETRIGGER_SPIN = 1311;
    static constexpr int IDC_FIRST = 1312;
    static constexpr int IDC_FIRST_SPIN = 1313;
    static constexpr int IDC_COUNT = 1314;
    static constexpr int IDC_COUNT_SPIN = 1315;
    static constexpr int IDC_RATE_SPIN = 1316;

    explicit CImportDlg(QWidget* parent = nullptr);

    std::int32_t BitsPerSample = 0;
    std::int32_t BytesPerSample = 0;
    std::uint32_t SamplesPerRecord = 0;
    double SamplesPerSecond = 0.0;
    std::uint32_t PreTriggerSamples = 0;
    std::int32_t InputRangeId; // the range of 2 V peak to peak
    double ProbeAttenuation = 1.0;
    std::uint32_t FirstSample = 0;
    std::int32_t SampleCount = 0;
    std::uint32_t EnableMask = 0;
    std::uint64_t FileSize = 0; // 0: not given

protected:
    void DoDataExchange(platform::DataExchange& dx) override;
    bool OnInitDialog() override;
    void OnOK() override;

private:
    void OnChangeBits();
    bool Refuse(std::uint32_t stringId, std::uint64_t low, std::uint64_t high, int focusId);
};
