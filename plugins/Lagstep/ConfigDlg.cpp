/*
 * Lets the user edit a copy of the delay plugin's settings and hands it back on OK. Run takes the
 * copy from the plugin, the constructor builds the rows from two tables, and DoDataExchange moves
 * values between the controls and m_values. Register flags and numbers pass through m_read and
 * m_register on the way, both indexed like kRegisterRows. Nothing reaches the plugin until the
 * dialog has closed with OK.
 */
#include "plugins/Lagstep/ConfigDlg.h"

#include "core/ErrorText.h"
#include "platform/ui/DataExchange.h"
#include "platform/ui/SpinButton.h"
#include "plugins/Lagstep/DebugDelay.h"
#include "plugins/common/PluginHost.h"
#include "plugins/common/DialogTextCatalog.h"

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <cerrno>

namespace {

using D = CConfigDlg;
using S = CDelaySettings;

// The Alt letters F, C, S, T and N used here share the window with B, E, M, O and A in kDelayRows;
// a new caption needs a letter outside both sets.
const KorvelResDialogText kDialogTexts[] = {
    {D::IDD, 0, "Configure Debug Delay"},
    {D::IDD, D::IDC_READ_BEFORE_FIRST_CONFIGURE, "Before &first configure"},
    {D::IDD, D::IDC_READ_BEFORE_CONFIGURE, "Before &configure"},
    {D::IDD, D::IDC_READ_BEFORE_CAPTURE, "Before &start capture"},
    {D::IDD, D::IDC_READ_AFTER_TRANSFER, "After &transfer"},
    {D::IDD, D::IDC_READ_AFTER_LAST_TRANSFER, "After last tra&nsfer"},
    {D::IDD, platform::IDOK, "OK"},
    {D::IDD, platform::IDCANCEL, "Cancel"},
};

// One pause line. The caption goes straight into a QLabel made by the constructor, which is why it
// has no entry in kDialogTexts.
struct DelayRow
{
    int edit;
    const char* caption;
    std::uint32_t S::*member;
};
// Table order is the order on screen, top to bottom. A new pause also needs its own transfer line
// in DoDataExchange, since that method doesn't walk this table.
constexpr DelayRow kDelayRows[] = {
    {D::IDC_BEFORE_CONFIGURE_MS, "&Before configure (ms)", &S::DelayBeforeConfigure_ms},
    {D::IDC_BEFORE_CAPTURE_MS, "B&efore start capture (ms)", &S::DelayBeforeCapture_ms},
    {D::IDC_AFTER_START_CAPTURE_MS, "After start capture (&ms)", &S::DelayAfterStartCapture_ms},
    {D::IDC_BEFORE_TRANSFER_MS, "Bef&ore transfer (ms)", &S::DelayBeforeTransfer_ms},
    {D::IDC_AFTER_TRANSFER_MS, "&After transfer (ms)", &S::DelayAfterTransfer_ms},
};

// One register line: the three control IDs and the two settings members they edit, so one loop can
// serve all steps.
struct RegisterRow
{
    int check, edit, spin;
    std::uint32_t S::*flag;
    std::uint32_t S::*reg;
};
// The index of a row is also its index in m_read and m_register. Adding a row means enlarging both
// arrays and the loops that count to 5.
constexpr RegisterRow kRegisterRows[5] = {
    {D::IDC_READ_BEFORE_FIRST_CONFIGURE, D::IDC_REG_BEFORE_FIRST_CONFIGURE,
     D::IDC_SPIN_BEFORE_FIRST_CONFIGURE, &S::ReadRegisterBeforeFirstConfigure,
     &S::RegisterToReadBeforeFirstConfigure},
    {D::IDC_READ_BEFORE_CONFIGURE, D::IDC_REG_BEFORE_CONFIGURE, D::IDC_SPIN_BEFORE_CONFIGURE,
     &S::ReadRegisterBeforeConfigure, &S::RegisterToReadBeforeConfigure},
    {D::IDC_READ_BEFORE_CAPTURE, D::IDC_REG_BEFORE_CAPTURE, D::IDC_SPIN_BEFORE_CAPTURE,
     &S::ReadRegisterBeforeCapture, &S::RegisterToReadBeforeCapture},
    {D::IDC_READ_AFTER_TRANSFER, D::IDC_REG_AFTER_TRANSFER, D::IDC_SPIN_AFTER_TRANSFER,
     &S::ReadRegisterAfterTransfer, &S::RegisterToReadAfterTransfer},
    {D::IDC_READ_AFTER_LAST_TRANSFER, D::IDC_REG_AFTER_LAST_TRANSFER, D::IDC_SPIN_AFTER_LAST_TRANSFER,
     &S::ReadRegisterAfterLastTransfer, &S::RegisterToReadAfterLastTransfer},
};

constexpr std::uint32_t kMaxBoundedDelay = 10000;

} // namespace

const platform::TextCatalog& CConfigDlg::Texts()
{
    return DialogTextCatalog(kDialogTexts);
}

CConfigDlg::CConfigDlg(const CDelaySettings& settings)
    : platform::Dialog(IDD, nullptr, Texts()), m_values(settings)
{
    auto* pause = new QGroupBox(QStringLiteral("Pause"), this);
    auto* pauseGrid = new QGridLayout(pause);
    int row = 0;
    for (const DelayRow& d : kDelayRows) {
        auto* edit = Add<QLineEdit>(d.edit);
        auto* label = new QLabel(QString::fromUtf8(d.caption), this);
        label->setBuddy(edit);
        pauseGrid->addWidget(label, row, 0);
        pauseGrid->addWidget(edit, row, 1);
        ++row;
    }
    // Shown but not editable. DoDataExchange still transfers it, so the stored value survives an
    // OK.
    Control<QLineEdit>(IDC_BEFORE_TRANSFER_MS)->setReadOnly(true);

    auto* reads = new QGroupBox(QStringLiteral("Read FPGA register"), this);
    auto* readGrid = new QGridLayout(reads);
    row = 0;
    for (const RegisterRow& r : kRegisterRows) {
        readGrid->addWidget(Add<QCheckBox>(r.check), row, 0);
        auto* edit = Add<QLineEdit>(r.edit);
        auto* spin = Add<platform::SpinButton>(r.spin);
        spin->SetBuddy(edit);
        readGrid->addWidget(edit, row, 1);
        readGrid->addWidget(spin, row, 2);
        // The handler captures just the dialog and refreshes every row, so it holds no reference
        // to the loop variable.
        OnClicked(r.check, [this] { UpdateControls(); });
        ++row;
    }

    auto* top = new QVBoxLayout(this);
    top->addWidget(pause);
    top->addWidget(reads);
    top->addLayout(ButtonRow({platform::IDOK, platform::IDCANCEL}));
    // Fills the signed working copies from the settings. Without this, the register rows would
    // start from zeros instead of the stored values.
    for (std::size_t i = 0; i < 5; ++i) {
        m_read[i] = static_cast<std::int32_t>(m_values.*kRegisterRows[i].flag);
        m_register[i] = static_cast<std::int32_t>(m_values.*kRegisterRows[i].reg);
    }
}

bool CConfigDlg::Run(CDebugDelay& plugin)
{
    // Widgets need a full QApplication. The cast gives null both when no application object exists
    // and when the process has a plain QCoreApplication.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        CPluginHost::Instance().Log("Error: DialogBox failed with error %lu - %s", std::uint32_t(ENXIO),
                                    ErrorText(ENXIO));
        return false;
    }
    CConfigDlg dialog(plugin.Settings());
    // SetSettings has to come first, because WriteSettings saves the plugin's own values and knows
    // nothing of the dialog's. Cancel skips both, yet Run still returns true: the dialog was
    // shown.
    if (dialog.DoModal() == platform::IDOK) {
        plugin.SetSettings(dialog.Values());
        plugin.WriteSettings();
    }
    return true;
}

bool CConfigDlg::OnInitDialog()
{
    platform::Dialog::OnInitDialog();
    // The same 0 to 63 is checked in DoDataExchange; keep the two in step.
    for (const RegisterRow& r : kRegisterRows)
        Control<platform::SpinButton>(r.spin)->SetRange(0, 63);
    // Click handlers cover later changes only, so the starting state is set here.
    UpdateControls();
    return true;
}

// Unticking a box greys its row but leaves the number in place. DoDataExchange doesn't look at the
// box before transferring the number, so it is range-checked and stored even for a row that is
// off.
void CConfigDlg::UpdateControls()
{
    for (const RegisterRow& r : kRegisterRows) {
        const bool on = Control<QCheckBox>(r.check)->isChecked();
        EnableItem(r.edit, on);
        EnableItem(r.spin, on);
    }
}

// Runs in both directions, with m_bSaveAndValidate set when controls are read back. Each range
// check directly follows the transfer of its value.
void CConfigDlg::DoDataExchange(platform::DataExchange& dx)
{
    using namespace platform;
    DDX_Text(dx, IDC_BEFORE_CONFIGURE_MS, m_values.DelayBeforeConfigure_ms);
    DDV_MinMaxUInt(dx, m_values.DelayBeforeConfigure_ms, 0, kMaxBoundedDelay);
    DDX_Text(dx, IDC_BEFORE_CAPTURE_MS, m_values.DelayBeforeCapture_ms);
    DDV_MinMaxUInt(dx, m_values.DelayBeforeCapture_ms, 0, kMaxBoundedDelay);
    // This pause and the next have no upper bound.
    DDX_Text(dx, IDC_AFTER_START_CAPTURE_MS, m_values.DelayAfterStartCapture_ms);
    DDX_Text(dx, IDC_BEFORE_TRANSFER_MS, m_values.DelayBeforeTransfer_ms);
    DDX_Text(dx, IDC_AFTER_TRANSFER_MS, m_values.DelayAfterTransfer_ms);
    DDV_MinMaxUInt(dx, m_values.DelayAfterTransfer_ms, 0, kMaxBoundedDelay);
    for (std::size_t i = 0; i < 5; ++i) {
        const RegisterRow& r = kRegisterRows[i];
        DDX_Check(dx, r.check, m_read[i]);
        DDX_Text(dx, r.edit, m_register[i]);
        DDV_MinMaxInt(dx, m_register[i], 0, 63);
        // Copy back just when saving; while the controls are being filled, m_values stays the
        // source. A ticked row with register 12 stores flag 1 and number 12.
        if (dx.m_bSaveAndValidate) {
            m_values.*r.flag = static_cast<std::uint32_t>(m_read[i] != 0);
            m_values.*r.reg = static_cast<std::uint32_t>(m_register[i]);
        }
    }
}
