#pragma once

#include "core/ui/HtmlHelpDialog.h"

#include <cstdint>
#include <string>
#include <vector>

// "Save As" (template 185): the name, folder and format of an export, and which channels, records
// and samples it takes. The caller presets the members (the maxima, the cursor channel, the
// enabled math channels, the remembered choices) and reads them back after OK. OK checks the
// folder and the name and asks before replacing files the export would write over.
class CExportDlg : public CHtmlHelpDialog
{
    Q_OBJECT
public:
    enum
    {
        IDD = 185
    };
    static constexpr int IDC_BROWSE = 1268;
    static constexpr int IDC_FOLDER = 1269;
    static constexpr int IDC_NAME = 1270;
    static constexpr int IDC_FORMAT = 1271;
    static constexpr int IDC_MERGE = 1696;
    static constexpr int IDC_CHANNEL_GROUP = 1279;
    static constexpr int IDC_CHANNEL_ALL = 1365;
    static constexpr int IDC_CHANNEL_CURSOR = 1366;
    static constexpr int IDC_CHANNEL_RANGE = 1367;
    static constexpr int IDC_CHANNEL_MATH = 1368;
    static constexpr int IDC_FIRST_CHANNEL = 1275;
    static constexpr int IDC_FIRST_CHANNEL_SPIN = 1296;
    static constexpr int IDC_CHANNEL_TO = 1291;
    static constexpr int IDC_LAST_CHANNEL = 1280;
    static constexpr int IDC_LAST_CHANNEL_SPIN = 1297;
    static constexpr int IDC_MATH_LIST = 1362;
    static constexpr int IDC_RECORD_GROUP = 1289;
    static constexpr int IDC_RECORD_ALL = 1276;
    static constexpr int IDC_RECORD_CURRENT = 1277;
    static constexpr int IDC_RECORD_RANGE = 1278;
    static constexpr int IDC_FIRST_RECORD = 1281;
    static constexpr int IDC_FIRST_RECORD_SPIN = 1298;
    static constexpr int IDC_RECORD_TO = 1293;
    static constexpr int IDC_LAST_RECORD = 1282;
    static constexpr int IDC_LAST_RECORD_SPIN = 1299;
    static constexpr int IDC_SAMPLE_GROUP = 1290;
    static constexpr int IDC_SAMPLE_ALL = 1283;
    static constexpr int IDC_SAMPLE_CURRENT = 1284;
    static constexpr int IDC_SAMPLE_RANGE = 1285;
    static constexpr int IDC_SAMPLE_CURSORS = 1286;
    static constexpr int IDC_FIRST_SAMPLE = 1287;
    static constexpr int IDC_FIRST_SAMPLE_SPIN = 1300;
    static constexpr int IDC_SAMPLE_TO = 1295;
    static constexpr int IDC_LAST_SAMPLE = 1288;
    static constexpr int IDC_LAST_SAMPLE_SPIN = 1301;

    // Channel, record and sample choices.
    enum ChannelChoice
    {
        ChannelsAll = 0,
        ChannelsCursor = 1,
        ChannelsRange = 2,
        ChannelsMath = 3
    };
    enum RecordChoice
    {
        RecordsAll = 0,
        RecordsCurrent = 1,
        RecordsRange = 2
    };
    enum SampleChoice
    {
        SamplesAll = 0,
        SamplesCurrent = 1,
        SamplesRange = 2,
        SamplesCursors = 3
    };

    // Formats written as one whole file (text and binary capture file, screen image) rather than
    // as files per channel and record.
    static bool IsWholeFileFormat(int format) { return format == 10 || format == 11 || format == 12; }

    explicit CExportDlg(QWidget* parent = nullptr);

    std::string Name;
    std::string Folder; // after OK it ends with "/"
    std::int32_t FormatId = 6;
    std::int32_t Merge = 0;
    std::int32_t Channels = ChannelsAll;
    std::int32_t FirstChannel = 1;
    std::int32_t LastChannel = 1;
    std::int32_t MathChannel = 0; // index of the math channel picked in the list
    std::int32_t Records = RecordsAll;
    std::int32_t FirstRecord = 1;
    std::int32_t LastRecord = 1;
    std::int32_t Samples = SamplesAll;
    std::uint32_t FirstSample = 1;
    std::uint32_t LastSample = 1;

    std::int32_t MaxChannel = 1;
    std::int32_t MaxRecord = 1;
    std::uint32_t MaxSample = 1;
    std::int32_t CursorChannel = -1; // -1: no channel shows its vertical cursors
    std::int32_t CurrentRecord = 0;
    bool HorizontalCursors = false;
    // The enabled math channels by index, and the letter of math channel 0.
    std::vector<int> MathChannels;
    char MathLetter = 'A';

protected:
    void DoDataExchange(platform::DataExchange& dx) override;
    bool OnInitDialog() override;
    void OnOK() override;

private:
    void OnBrowse();
    void OnFormatChange();
    void UpdateEnabling();
    // Keeps first <= last while either edit of a range pair changes.
    void KeepOrdered(int firstId, int lastId, bool firstChanged);
    // Asks whether to replace what exists; false (focus on the name) when the user says No.
    bool ConfirmReplace(const std::string& shown);
};
