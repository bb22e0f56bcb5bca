/*
 * Edits the input enables as a 64-bit mask through check boxes and pattern buttons. Mask is the
 * pending state and AppliedMask the one last loaded or posted; an edit changes Mask and then calls
 * ShowMask, which redraws the boxes and enables Apply only while the two differ. Initialize and
 * Refresh load both masks from the settings, and Apply hands Mask to the main window by message.
 */
#include "mainwnd/ChannelMaskDlg.h"

#include "core/Config.h"
#include "core/Global.h"
#include "core/ui/WindowPosition.h"
#include "mainwnd/ChannelMask.h"
#include "platform/Messages.h"
#include "platform/ui/UiContext.h"
#include "resources/CommandIds.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QPushButton>
#include <QVBoxLayout>

CChannelMaskDlg::CChannelMaskDlg(QWidget* parent) : platform::Dialog(IDD, parent)
{
    auto* top = new QVBoxLayout(this);
    auto* group = Add<QGroupBox>(platform::IDC_STATIC); // "Select enabled channels"
    auto* grid = new QGridLayout(group);
    for (int k = 0; k < kBoxCount; ++k) {
        const int id = IDC_CH1 + k;
        // Fills by column, eight boxes each: k = 8 lands in row 0 of column 1. The pattern buttons
        // take column 2.
        grid->addWidget(Add<QCheckBox>(id), k % 8, k / 8);
        OnClicked(id, [this, k, id] {
            const std::uint64_t bit = std::uint64_t{1} << k;
            // Only this box's bit changes, so channels above the sixteenth, which have no box,
            // keep their state.
            Mask = Control<QCheckBox>(id)->isChecked() ? Mask | bit : Mask & ~bit;
            ShowMask();
        });
    }
    int row = 0;
    for (int id : {IDC_ENABLE_ALL, IDC_INVERT, IDC_ENABLE_1, IDC_ENABLE_2, IDC_ENABLE_4, IDC_ENABLE_8})
        grid->addWidget(AddButton(id), row++, 2);
    top->addWidget(group);
    top->addLayout(ButtonRow({platform::IDOK, platform::IDCANCEL, IDC_APPLY}));

    OnClicked(IDC_ENABLE_ALL, [this] { SetPattern(LowBits(ChannelCount)); });
    // The XOR is limited to existing channels: with four, 0101 becomes 1010 and no higher bit is
    // set.
    OnClicked(IDC_INVERT, [this] { SetPattern(Mask ^ LowBits(ChannelCount)); });
    OnClicked(IDC_ENABLE_1, [this] { SetPattern(1); });
    OnClicked(IDC_ENABLE_2, [this] { SetPattern(3); });
    OnClicked(IDC_ENABLE_4, [this] { SetPattern(15); });
    OnClicked(IDC_ENABLE_8, [this] { SetPattern(255); });
    OnClicked(IDC_APPLY, [this] { Apply(); });
}

CChannelMaskDlg::~CChannelMaskDlg() = default;

std::uint64_t CChannelMaskDlg::LowBits(int n)
{
    // For n = 4 the shift gives 16 and the result is 15, bits 0 to 3.
    if (n <= 0)
        return 0;
    // A shift by the full width is undefined, so 64 channels take every bit directly.
    return n >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1;
}

bool CChannelMaskDlg::OnInitDialog()
{
    platform::Dialog::OnInitDialog();
    RestoreWindowPosition(this, m_pWindowPos);
    Initialize();
    return true;
}

void CChannelMaskDlg::Initialize()
{
    const CConfig& config = CConfig::Instance();
    ChannelCount = config.ChannelCount;
    Mask = AppliedMask = ChannelCount > 0 ? ChannelEnableMask(config) : 0;
    for (int k = 0; k < kBoxCount; ++k)
        Item(IDC_CH1 + k)->setEnabled(ChannelCount > k);
    // A pattern button needs as many channels as it enables, which keeps its pattern from setting
    // bits beyond the count.
    Item(IDC_ENABLE_1)->setEnabled(ChannelCount > 0);
    Item(IDC_ENABLE_2)->setEnabled(ChannelCount > 1);
    Item(IDC_ENABLE_4)->setEnabled(ChannelCount > 3);
    Item(IDC_ENABLE_8)->setEnabled(ChannelCount > 7);
    ShowMask();
}

// Leaves the enabling of boxes and pattern buttons as it was, so a changed channel count calls for
// Initialize instead.
void CChannelMaskDlg::Refresh()
{
    const CConfig& config = CConfig::Instance();
    ChannelCount = config.ChannelCount;
    Mask = AppliedMask = ChannelCount > 0 ? ChannelEnableMask(config) : 0;
    ShowMask();
}

void CChannelMaskDlg::ShowMask()
{
    for (int k = 0; k < kBoxCount; ++k)
        Control<QCheckBox>(IDC_CH1 + k)->setChecked(k < ChannelCount && (Mask >> k & 1) != 0);
    Item(IDC_APPLY)->setEnabled(Mask != AppliedMask);
}

void CChannelMaskDlg::SetPattern(std::uint64_t mask)
{
    Mask = mask;
    ShowMask();
}

bool CChannelMaskDlg::Apply()
{
    const platform::HWND main = platform::MainWindowHandle();
    const bool posted =
        main && platform::PostMessage(main, CGlobal::Instance().WM_DSO_CANVAS_UPDATE,
                                      cmd::ConfigureInputEnables, static_cast<intptr_t>(Mask));
    // The mask counts as applied once the message is queued, before the main window has handled
    // it.
    if (posted)
        AppliedMask = Mask;
    ShowMask();
    // ShowMask has greyed Apply after a successful post, so the focus moves on to OK.
    Item(platform::IDOK)->setFocus();
    return posted;
}

void CChannelMaskDlg::Close(int result)
{
    SaveWindowPosition(this, m_pWindowPos);
    EndDialog(result);
}

void CChannelMaskDlg::OnOK()
{
    // Posts the mask even when it is unchanged, and the window closes whatever Apply returns.
    Apply();
    Close(platform::IDOK);
}

void CChannelMaskDlg::OnCancel()
{
    Close(platform::IDCANCEL);
}
