/*
 * Declares an options dialog that keeps its own copy of the reflection fields of CCalConfig. The
 * numeric fields follow the edit controls, and the polarity follows the radio buttons.
 */
#pragma once

#include "calibration/wizard/ui/CalOptionsDlg.h"

#include <cstdint>

// "Reflection Options": the test pulse's amplitude, width and polarity, and the acquisition
// and measurement window of the reflection measurement.
class CCalReflectDlg : public CCalOptionsDlg
{
    Q_OBJECT
public:
    enum
    {
        IDD = 291
    };
    // A spin's id cannot be worked out from its edit's id: amplitude is 1999 with spin 2004, but
    // width is 2000 with spin 2003. Each pair has to be named in full.
    static constexpr int IDC_AMPLITUDE = 1999;
    static constexpr int IDC_AMPLITUDE_SPIN = 2004;
    static constexpr int IDC_WIDTH = 2000;
    static constexpr int IDC_WIDTH_SPIN = 2003;
    static constexpr int IDC_POSITIVE = 2001;
    static constexpr int IDC_NEGATIVE = 2002;
    static constexpr int IDC_SAMPLES_PER_RECORD = 2013;
    static constexpr int IDC_SAMPLES_PER_RECORD_SPIN = 2014;
    static constexpr int IDC_RECORDS_PER_AVERAGE = 2005;
    static constexpr int IDC_RECORDS_PER_AVERAGE_SPIN = 2006;
    static constexpr int IDC_ACQUISITIONS = 2011;
    static constexpr int IDC_ACQUISITIONS_SPIN = 2012;
    static constexpr int IDC_IGNORE = 2009;
    static constexpr int IDC_IGNORE_SPIN = 2010;
    static constexpr int IDC_WINDOW = 2015;
    static constexpr int IDC_WINDOW_SPIN = 2017;
    static constexpr int IDC_PASS_RANGE = 2007;
    static constexpr int IDC_PASS_RANGE_SPIN = 2008;
    static constexpr int IDC_RESET = 2016;

    explicit CCalReflectDlg(QWidget* parent = nullptr);
    ~CCalReflectDlg() override;

    void LoadFrom(const CCalConfig& config) override;
    void StoreTo(CCalConfig& config) const override;

    double Amplitude_percent = 0;
    double Width_samples = 0;
    // 0 is a positive pulse and anything else a negative one.
    std::int32_t NegatePulse = 0;
    // The zero defaults of most numeric fields are out of the accepted range (a record needs at
    // least 256 samples), so LoadFrom has to run before the values are used.
    std::int32_t SamplesPerRecord = 0;
    std::int32_t RecordsPerAverage = 0;
    std::int32_t AcquisitionCount = 0;
    std::int32_t SamplesToIgnore = 0;
    std::int32_t SamplesPerWindow = 0;
    double MaxError_percent = 0;

protected:
    void DoDataExchange(platform::DataExchange& dx) override;
    bool OnInitDialog() override;
    void ResetSettings(CCalConfig& config) override;
    void AfterReset() override;

private:
    // Shared by OnInitDialog and AfterReset, so both set the same limits.
    void SetSpins();
};
