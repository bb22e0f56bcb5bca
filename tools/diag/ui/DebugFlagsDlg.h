#pragma once

#include "platform/ui/Dialog.h"

#include <cstdint>

// "Edit Debug Flags": the 32-bit debug flag word as eight hexadecimal digits and one check box
// per offered bit, and the most samples per display buffer (K). A copy: the main window stores
// the values after OK and applies what they change.
class CDebugFlagsDlg : public platform::Dialog
{
    Q_OBJECT
public:
    enum
    {
        IDD = 280
    };
    static constexpr int IDC_WORD = 1874;
    static constexpr int IDC_MAX_SAMPLES = 1884;
    static constexpr int IDC_MAX_SAMPLES_LABEL = 1885;
    static constexpr int IDC_MAX_SAMPLES_SPIN = 1886;
    static constexpr std::uint32_t kMaxKSamples = 4194303;
    // The check box of a bit, 0 when the bit has none.
    static int BoxOfBit(int bit);

    explicit CDebugFlagsDlg(QWidget* parent = nullptr);
    ~CDebugFlagsDlg() override;

    std::uint32_t Flags = 0;
    std::uint32_t MaxKSamplesPerBuffer = 65536;

protected:
    void DoDataExchange(platform::DataExchange& dx) override;
    bool OnInitDialog() override;

private:
    void ShowFlags();
    void UpdateMaxSamples();
};
