#pragma once

#include "platform/ui/Dialog.h"

#include <cstdint>
#include <string>

class CPowerMonitor;
namespace platform {
class DataExchange;
class TextCatalog;
} // namespace platform

// "Configure Power Monitor" (template 6500): the recorded channel (board, chip, input), the
// sampling interval, the chart and its range, and the channel log file. A new channel renames
// the log file after it; "&Status..." opens the status window on the chosen board.
class CConfigDlg : public platform::Dialog
{
public:
    enum : int
    {
        IDD = 6500,
        IDC_SAVE = 6601,
        IDC_FILE = 6602,
        IDC_BROWSE = 6603,
        IDC_SHOW_GRAPH = 6605,
        IDC_INTERVAL = 6606,
        IDC_INTERVAL_SPIN = 6607,
        IDC_DIRECTORY = 6609,
        IDC_TIME_PER_DIV = 6611,
        IDC_CHANNEL = 6615,
        IDC_DEVICE = 6616,
        IDC_STATUS = 6617,
        IDC_RANGE = 6619,
        IDC_RANGE_SPIN = 6620,
        IDC_BOARD = 6650,
    };

    explicit CConfigDlg(CPowerMonitor& monitor);

    // Modal without a parent; OK takes the values into the settings, writes the settings file
    // and applies them to the recorder. False when no dialog can be shown.
    static bool Run(CPowerMonitor& monitor);
    static const platform::TextCatalog& Texts();

    std::int32_t m_saveToFile = 0;
    std::int32_t m_channelIndex = 0;
    std::int32_t m_showGraph = 0;
    std::int32_t m_deviceIndex = 0;
    std::int32_t m_boardIndex = 0;
    std::string m_file;
    std::string m_directory;
    double m_rangePercent = 0.0;
    std::uint32_t m_interval = 1000;
    int m_boardCount = 1;
    int m_deviceCount = 2;

protected:
    bool OnInitDialog() override;
    void DoDataExchange(platform::DataExchange& dx) override;
    void OnOK() override;

private:
    // The controls' values, checked as OK checks them; false after the message.
    bool Validate();
    void FillChannels(int device);
    void RenameLogFile();
    void OnIntervalEdited();
    void OnBrowse();
    void UpdateControls();
    void Warn(const std::string& text, int focusId);

    CPowerMonitor& m_monitor;
};
