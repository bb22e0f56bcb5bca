#pragma once

#include "core/ui/HtmlHelpDialog.h"

#include <QTimer>

#include <cstdint>
#include <string>

namespace platform {
class SpinButton;
}

// "Acquire To File" (dialog 188): the file, folder, number of acquisitions and their pause, and
// the display options of an Acquire To File run, with the disk space the run needs beside what
// the folder's volume has (refreshed every second). The caller sets the members and the bytes
// one acquisition takes, runs DoModal and reads the members back after IDOK.
class CStreamDlg : public CHtmlHelpDialog
{
    Q_OBJECT

public:
    enum
    {
        IDD = 188
    };
    static constexpr int IDC_FILE = 1308;
    static constexpr int IDC_DIRECTORY = 1309;
    static constexpr int IDC_BROWSE = 1310;
    static constexpr int IDC_ACQUISITIONS = 1321;
    static constexpr int IDC_ACQUISITIONS_SPIN = 1322;
    static constexpr int IDC_PAUSE = 1323;
    static constexpr int IDC_PAUSE_SPIN = 1324;
    static constexpr int IDC_REQUIRED = 1325;
    static constexpr int IDC_UPDATE_DISPLAY = 1326;
    static constexpr int IDC_DISPLAY_FILE = 1327;
    static constexpr int IDC_AVAILABLE = 1328;
    static constexpr int kMaxAcquisitions = 0x7FFFFFFE;

    explicit CStreamDlg(QWidget* parent = nullptr);

    std::string FileName;
    std::string Directory;
    std::int32_t Acquisitions = 1;
    std::uint32_t Pause_ms = 0;
    std::int32_t UpdateDisplay = 0;
    std::int32_t DisplayFile = 0;
    // Set by the caller: what one acquisition writes, and the header of the file.
    std::int64_t BytesPerAcquisition = 0;
    std::uint32_t HeaderBytes = 0;
    // Where an empty folder points.
    std::string UserDataFolder;

    // -1 while the volume's free space cannot be read.
    std::int64_t FreeBytes() const { return m_freeBytes; }
    std::int32_t MaxAcquisitions() const { return m_maxAcquisitions; }
    // One tick of the once-a-second refresh (public for tests).
    void OnTimerTick();

protected:
    void DoDataExchange(platform::DataExchange& dx) override;
    bool OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;

private:
    void ReadFreeSpace();
    void UpdateRequired();
    void OnBrowse();
    void SetDefaultButton(bool acquire);

    platform::SpinButton* m_acquisitionsSpin = nullptr;
    platform::SpinButton* m_pauseSpin = nullptr;
    QTimer m_timer;
    std::int64_t m_freeBytes = -1;
    std::int32_t m_maxAcquisitions = kMaxAcquisitions;
};
