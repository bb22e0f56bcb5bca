#pragma once

#include "core/ui/HtmlHelpDialog.h"

#include <cstdint>
#include <string>

// "Advanced Options": the board simulator, memory and transfer options, a few program options
// and the program mode (Standard, R&D, Calibration Station). A copy of the settings: the main
// window hands them in and, after OK, stores them and applies what the changes require. Leaving
// the Standard mode for a factory mode asks the factory-mode password first.
class CDebugDlg : public CHtmlHelpDialog
{
    Q_OBJECT
public:
    enum
    {
        IDD = 158
    };
    static constexpr int IDC_PIXFOLD_EMULATOR = 1077;
    static constexpr int IDC_SHADOW_SETTINGS = 1079;
    static constexpr int IDC_SIMULATOR = 1080;
    static constexpr int IDC_NO_CAPTURE_DURING_DISPLAY = 1081;
    static constexpr int IDC_NO_MAPPED_FILES = 1082;
    static constexpr int IDC_AUTO_MEMORY = 1083;
    static constexpr int IDC_ABORT_CAPTURE = 1084;
    static constexpr int IDC_OLD_ADC = 1085;
    static constexpr int IDC_NO_WRITE_CACHE = 1086;
    static constexpr int IDC_DISABLE_ECC = 1087;
    static constexpr int IDC_STREAM_RAW = 1088;
    static constexpr int IDC_LIMIT_ALLOC = 1089;
    static constexpr int IDC_BOARD_TYPE = 1263;
    static constexpr int IDC_BOARD_COUNT = 1264;
    static constexpr int IDC_BOARD_COUNT_SPIN = 1265;
    static constexpr int IDC_MAX_KSAMPLES = 1266;
    static constexpr int IDC_MAX_KSAMPLES_SPIN = 1267;
    static constexpr int IDC_TRANSFER_KB = 1268;
    static constexpr int IDC_TRANSFER_KB_SPIN = 1269;
    static constexpr int IDC_PIXFOLD_K = 1270;
    static constexpr int IDC_PIXFOLD_K_SPIN = 1271;
    static constexpr int IDC_TRIGGER_TIMEOUT = 1272;
    static constexpr int IDC_TRIGGER_TIMEOUT_SPIN = 1273;
    static constexpr int IDC_BUFFER_COUNT = 1274;
    static constexpr int IDC_BUFFER_COUNT_SPIN = 1275;
    static constexpr int IDC_KB_PER_CHANNEL = 1276;
    static constexpr int IDC_KB_PER_CHANNEL_SPIN = 1277;
    static constexpr int IDC_KB_PER_CHANNEL_LABEL = 1710;
    static constexpr int IDC_TEMP_FOLDER = 1909;
    static constexpr int IDC_BROWSE = 1911;
    static constexpr int IDC_MODE_STANDARD = 2314;
    static constexpr int IDC_MODE_RND = 2315;
    static constexpr int IDC_MODE_STATION = 2316;
    // The settings file takes no more (the key's range): a larger value would void the file.
    static constexpr std::int32_t kMaxKSamples = 2097152;

    explicit CDebugDlg(QWidget* parent = nullptr);
    ~CDebugDlg() override;

    std::int32_t EnablePixfoldEmulator = 1;
    std::int32_t UseSimulator = 0;
    std::int32_t SimBoardType = 9;
    std::int32_t SimBoardCount = 3;
    std::int32_t SimTriggerTimeout_ms = 500;
    std::int32_t MinKSamplesForPixfoldTransfer = 16;
    std::int32_t SimBoardMaxKSamples = 8192;
    std::int32_t EnableShadowSettings = 1;
    std::int32_t DisableCaptureDuringDisplay = 0;
    std::int32_t DisableMemoryMappedFiles = 0;
    std::int32_t AutoConfigureMemory = 1;
    std::int32_t UseKorvelAbortCapture = 1;
    std::int32_t MaxKBytesPerTransfer = 65536;
    std::int32_t UseOldAdcCalibration = 0;
    std::int32_t DisableFileCache = 1;
    std::int32_t StreamBufferCount = 8;
    std::int32_t StreamWriteRawData = 1;
    std::int32_t LimitAllocPerChannel = 1;
    std::int32_t MaxKBytesAllocPerChannel = 8192;
    bool HasECC = false;
    std::int32_t DisableECC = 0;
    // 0 Standard, 1 R&D, 2 Calibration Station; the stored mode decides whether the password
    // is asked.
    std::int32_t Mode = 0;
    std::int32_t StoredMode = 0;
    std::string TempFolder;
    // The program's own temporary folder, for an empty edit.
    std::string DefaultTempFolder;

protected:
    void DoDataExchange(platform::DataExchange& dx) override;
    bool OnInitDialog() override;
    void OnOK() override;

private:
    void UpdateMemoryControls();
    void OnSimulatorClicked();
    void OnBrowse();
};
