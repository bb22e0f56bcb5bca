#pragma once

#include "platform/ui/Dialog.h"

#include <cstdint>

class CWindowPos;

// The "Configure Input Enables" tool window: the system's input enables as a mask (bit i =
// channel i + 1), one box for each of the first 16 channels and buttons for common patterns.
// Apply posts the mask to the main window (WM_DSO_CANVAS_UPDATE, 33052), which writes the
// channels' Disabled settings; the dialog writes no settings itself. Modeless, one instance,
// template 321 announced when it closes.
class CChannelMaskDlg : public platform::Dialog
{
    Q_OBJECT
public:
    enum
    {
        IDD = 321
    };
    static constexpr int IDC_CH1 = 2275; // .. 2290 for "Ch 16"
    static constexpr int kBoxCount = 16;
    static constexpr int IDC_ENABLE_ALL = 2291;
    static constexpr int IDC_INVERT = 2293;
    static constexpr int IDC_ENABLE_1 = 2297;
    static constexpr int IDC_ENABLE_2 = 2295;
    static constexpr int IDC_ENABLE_4 = 2294;
    static constexpr int IDC_ENABLE_8 = 2296;
    static constexpr int IDC_APPLY = 2273;

    explicit CChannelMaskDlg(QWidget* parent = nullptr);
    ~CChannelMaskDlg() override;

    // Reads the channel count and the enables from the settings and sets the boxes and the
    // buttons the count allows (after the board system opened).
    void Initialize();
    // Reloads the enables from the settings, dropping a pending mask (after any change of the
    // input settings).
    void Refresh();
    // Posts the mask to the main window; false without one (the mask stays pending).
    bool Apply();

    // The bits of channels 0 .. n-1.
    static std::uint64_t LowBits(int n);

    std::uint64_t Mask = 0;
    std::uint64_t AppliedMask = 0;
    int ChannelCount = 0;
    CWindowPos* m_pWindowPos = nullptr;

protected:
    bool OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;

private:
    void ShowMask();
    void SetPattern(std::uint64_t mask);
    void Close(int result);
};
