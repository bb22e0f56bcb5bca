/*
 * Edits a 32-bit flag word that is shown twice, as hexadecimal text and as check boxes. Flags is
 * the state both views share: a click on a box changes Flags and rewrites the text, and an edit of
 * the text changes Flags and redraws the boxes. Each path ends in UpdateMaxSamples, which enables
 * the sample limit fields.
 */
#include "tools/diag/ui/DebugFlagsDlg.h"

#include "core/ui/HexEdit.h"
#include "platform/ui/DataExchange.h"
#include "platform/ui/SpinButton.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace {

// (bit, check box) in the order the dialog shows them.
constexpr int kBoxes[][2] = {
    {0, 1875}, {1, 1876}, {2, 1877}, {4, 1878}, {5, 1879}, {6, 1880}, {10, 1881},
    {7, 1882}, {9, 1883}, {11, 1887}, {12, 1888}, {19, 1889},
};

} // namespace

int CDebugFlagsDlg::BoxOfBit(int bit)
{
    for (const auto& [b, id] : kBoxes)
        if (b == bit)
            return id;
    return 0;
}

CDebugFlagsDlg::CDebugFlagsDlg(QWidget* parent) : platform::Dialog(IDD, parent)
{
    auto* top = new QVBoxLayout(this);
    auto* word = new QHBoxLayout;
    word->addWidget(Add<QLabel>(platform::IDC_STATIC)); // "Debug flags (hex)"
    word->addWidget(Add<CHexEdit>(IDC_WORD, IDC_WORD));
    top->addLayout(word);
    for (const auto& [bit, id] : kBoxes) {
        top->addWidget(Add<QCheckBox>(id));
        // Captured by value, so each handler keeps its own bit; box 1879 gets 1u << 5 = 0x20.
        const std::uint32_t mask = 1u << bit;
        OnClicked(id, [this, id, mask] {
            Flags = Control<QCheckBox>(id)->isChecked() ? Flags | mask : Flags & ~mask;
            {
                // Holds back the change handler of the word while the click handler itself writes
                // the text.
                NotifyBlocker blocker(*this);
                Control<CHexEdit>(IDC_WORD)->SetValue(Flags);
            }
            UpdateMaxSamples();
        });
    }
    auto* samples = new QHBoxLayout;
    samples->addWidget(Add<QLabel>(IDC_MAX_SAMPLES_LABEL));
    auto* edit = Add<QLineEdit>(IDC_MAX_SAMPLES);
    samples->addWidget(edit);
    auto* spin = Add<platform::SpinButton>(IDC_MAX_SAMPLES_SPIN);
    spin->SetBuddy(edit);
    samples->addWidget(spin);
    top->addLayout(samples);
    top->addLayout(ButtonRow({platform::IDOK, platform::IDCANCEL}));

    OnChanged(IDC_WORD, [this] {
        // Changes made before the dialog is on screen are ignored; OnInitDialog sets up both views
        // itself.
        if (!isVisible())
            return;
        const std::uint32_t value = Control<CHexEdit>(IDC_WORD)->GetValue();
        if (value == Flags)
            return;
        Flags = value;
        ShowFlags();
    });
}

CDebugFlagsDlg::~CDebugFlagsDlg() = default;

void CDebugFlagsDlg::DoDataExchange(platform::DataExchange& dx)
{
    using namespace platform;
    DDX_Text(dx, IDC_MAX_SAMPLES, MaxKSamplesPerBuffer);
    DDV_MinMaxUInt(dx, MaxKSamplesPerBuffer, 1, kMaxKSamples);
    if (dx.m_bSaveAndValidate) {
        Flags = Control<CHexEdit>(IDC_WORD)->GetValue();
        // The boxes have the last word on their own bits, while bits without a box, such as 3 and
        // 8, come from the text. A typed 0x108 therefore survives whatever the boxes say.
        for (const auto& [bit, id] : kBoxes) {
            const std::uint32_t mask = 1u << bit;
            Flags = Control<QCheckBox>(id)->isChecked() ? Flags | mask : Flags & ~mask;
        }
    }
}

bool CDebugFlagsDlg::OnInitDialog()
{
    platform::Dialog::OnInitDialog();
    Control<platform::SpinButton>(IDC_MAX_SAMPLES_SPIN)->SetRange(1, static_cast<int>(kMaxKSamples));
    Control<CHexEdit>(IDC_WORD)->SetDigitWidth(8);
    {
        // DoDataExchange does not fill the word, so it is written here, followed by the boxes.
        NotifyBlocker blocker(*this);
        Control<CHexEdit>(IDC_WORD)->SetValue(Flags);
    }
    ShowFlags();
    return true;
}

void CDebugFlagsDlg::ShowFlags()
{
    for (const auto& [bit, id] : kBoxes)
        Control<QCheckBox>(id)->setChecked((Flags >> bit & 1u) != 0);
    UpdateMaxSamples();
}

void CDebugFlagsDlg::UpdateMaxSamples()
{
    // Bit 5, the box 1879, decides whether the limit can be edited.
    const bool on = (Flags & 0x20u) != 0;
    for (const int id : {IDC_MAX_SAMPLES_LABEL, IDC_MAX_SAMPLES, IDC_MAX_SAMPLES_SPIN})
        EnableItem(id, on);
}
