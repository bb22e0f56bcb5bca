#pragma once

#include "core/ui/HtmlHelpDialog.h"
#include "tools/diag/FindSearch.h"

#include <cstdint>
#include <string>
#include <vector>

class CCaptureBuffer;
class CWindowPos;

// The modeless "Find" tool: searches the display capture buffers of the last acquisition (or of
// the loaded data) for a sample position, a sample value, a level crossing or a pulse of a given
// width over a chosen range of channels, records and samples, and shows the match on the
// waveform display. It refuses to search while an acquisition runs. Its fields are kept in the
// [FindDlg] settings.
//
// The main window keeps one instance (Create); closing it destroys the window, which announces
// template 313. A reopened board system closes it: the buffers it searched are gone.
class CFindDlg : public CHtmlHelpDialog
{
    Q_OBJECT
public:
    enum
    {
        IDD = 313
    };
    static constexpr int IDC_MODE = 2142;
    static constexpr int IDC_VALUE_X = 2143;
    static constexpr int IDC_VALUE_Y = 2144;
    static constexpr int IDC_UNITS_X = 2147;
    static constexpr int IDC_UNITS_Y = 2174;
    static constexpr int IDC_LABEL_X = 2175;
    static constexpr int IDC_LABEL_Y = 2177;
    static constexpr int IDC_ALL_CHANNELS = 2148;
    static constexpr int IDC_CHANNELS = 2149;
    static constexpr int IDC_CHANNEL_FROM = 2150;
    static constexpr int IDC_CHANNEL_TO_LABEL = 2151;
    static constexpr int IDC_CHANNEL_TO = 2152;
    static constexpr int IDC_CHANNEL_TO_SPIN = 2153;
    static constexpr int IDC_CHANNEL_FROM_SPIN = 2168;
    static constexpr int IDC_ALL_RECORDS = 2155;
    static constexpr int IDC_RECORDS = 2156;
    static constexpr int IDC_RECORD_FROM = 2157;
    static constexpr int IDC_RECORD_TO_LABEL = 2158;
    static constexpr int IDC_RECORD_TO = 2159;
    static constexpr int IDC_RECORD_TO_SPIN = 2160;
    static constexpr int IDC_RECORD_FROM_SPIN = 2169;
    static constexpr int IDC_ALL_SAMPLES = 2162;
    static constexpr int IDC_SAMPLES = 2163;
    static constexpr int IDC_SAMPLE_FROM = 2164;
    static constexpr int IDC_SAMPLE_TO_LABEL = 2165;
    static constexpr int IDC_SAMPLE_TO = 2166;
    static constexpr int IDC_SAMPLE_TO_SPIN = 2167;
    static constexpr int IDC_SAMPLE_FROM_SPIN = 2170;
    static constexpr int IDC_FIND_FIRST = 2171;
    static constexpr int IDC_FIND_NEXT = 2172;
    static constexpr int IDC_FIND_PREVIOUS = 2173;
    static constexpr int IDC_FIND_LAST = 2176;
    static constexpr int IDC_COUNT = 2178;
    static constexpr int IDC_RESULT_CHANNEL = 2182;
    static constexpr int IDC_RESULT_RECORD = 2183;
    static constexpr int IDC_RESULT_SAMPLE = 2184;
    static constexpr int IDC_RESULT_VALUE = 2185;
    static constexpr std::int32_t kRecordMaximum = 8191;
    static constexpr std::int32_t kSampleMaximum = 2147483647;

    explicit CFindDlg(QWidget* parent = nullptr);
    ~CFindDlg() override;

    CWindowPos* m_pWindowPos = nullptr;

    // The fields, 1-based as shown.
    std::int32_t ChannelFrom = 1;
    std::int32_t ChannelTo = 1;
    std::int32_t RecordFrom = 1;
    std::int32_t RecordTo = 1;
    std::uint32_t SampleFrom = 1;
    std::uint32_t SampleTo = 1;
    std::int32_t Mode = 0;
    std::int32_t UnitsX = -1;
    std::int32_t UnitsY = -1;
    std::string ValueX;
    std::string ValueY;
    std::int32_t ChannelRange = 0;
    std::int32_t RecordRange = 0;
    std::int32_t SampleRange = 0;

    const find::Position& LastMatch() const { return m_lastMatch; }
    std::uint32_t MatchCount() const { return m_matchCount; }

    void UpdateControls();
    // Whether a search may start: the fields checked (a message box and the focus on the field
    // when not), the buffers there, the fields stored.
    bool ValidateAndStore();
    // The search of one of the five buttons.
    void Find(int buttonId);
    // The result fields; a value of -1 empties them.
    void ShowResult(std::int64_t value, int channel, int record, std::int64_t sample, std::uint32_t bytesPerSample);
    void Close(int result);

protected:
    void DoDataExchange(platform::DataExchange& dx) override;
    bool OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;

private:
    // Fails with the message and the focus on the control.
    bool Refuse(const std::string& message, int focusId);

    std::int32_t m_channelMaximum = 1;
    // Set by ValidateAndStore.
    int m_channels = 1;
    int m_records = 1;
    std::int64_t m_samples = 1;
    find::Criteria m_criteria;
    find::Position m_lastMatch;
    std::uint32_t m_matchCount = 0;
};
