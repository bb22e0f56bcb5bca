/*
 * Implements what the calibration option dialogs share: the load, show and store round, Reset, a
 * set of layout builders and the plugin choices. A derived dialog builds its rows top to bottom
 * through a small cursor (current grid, next row, last button position) that each new group or row
 * block restarts. Edit and OnReset both go through the derived LoadFrom, so the dialog's copies
 * are refreshed the same way in either case. The plugin actions go through replaceable static
 * hooks, and the checks on the catalogue are made before a hook is called.
 */
#include "calibration/wizard/ui/CalOptionsDlg.h"

#include "board/BoardSystem.h"
#include "calibration/wizard/CalConfig.h"
#include "calibration/wizard/CalPluginInfoList.h"
#include "calibration/wizard/ui/CalPluginConfigure.h"
#include "calibration/wizard/ui/CalPluginSelectDlg.h"
#include "core/Global.h"
#include "core/ResString.h"
#include "core/ui/FpSpinButtonCtrl.h"
#include "platform/ui/Prompts.h"
#include "platform/ui/SpinButton.h"
#include "resources/StringIds.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

// m_config starts at the process-wide settings so that it is never null, even for a dialog shown
// without Edit.
CCalOptionsDlg::CCalOptionsDlg(int templateId, QWidget* parent)
    : CHtmlHelpDialog(templateId, parent), m_top(new QVBoxLayout(this)), m_config(&CCalConfig::Instance())
{
}

CCalOptionsDlg::~CCalOptionsDlg() = default;

int CCalOptionsDlg::Edit(CCalConfig& config)
{
    // Reset works on m_config, so it must point to the same object that is loaded and stored here.
    // The pointer stays after Edit returns, so config has to outlive any later use of the dialog.
    m_config = &config;
    LoadFrom(config);
    const int result = DoModal();
    if (result == platform::IDOK)
        StoreTo(config);
    return result;
}

CCalOptionsDlg::ChoosePluginFn& CCalOptionsDlg::ChoosePluginHook()
{
    // The local static is made on first use and returned by reference, so assigning to the result
    // replaces the hook for all option dialogs from then on.
    static ChoosePluginFn hook = [](platform::Dialog& owner, const CCalPluginInfoList& list, std::string& path) {
        CCalPluginSelectDlg chooser(&list, &owner);
        chooser.m_path = path;
        if (chooser.DoModal() != platform::IDOK)
            return false;
        path = chooser.m_path;
        return true;
    };
    return hook;
}

CCalOptionsDlg::ConfigurePluginFn& CCalOptionsDlg::ConfigurePluginHook()
{
    static ConfigurePluginFn hook = [](platform::Dialog& owner, const std::string& path) {
        // The hook only receives a platform::Dialog, so the catalogue is recovered by a cast. An
        // owner that is not an option dialog passes a null catalogue on.
        const auto* dialog = dynamic_cast<const CCalOptionsDlg*>(&owner);
        ConfigureCalibratorPlugin(path, owner.Handle(), dialog ? dialog->PluginList : nullptr);
    };
    return hook;
}

CBoard* CCalOptionsDlg::MasterBoard()
{
    const auto& system = CGlobal::Instance().m_boardSystem;
    return system ? system->GetMasterBoard() : nullptr;
}

void CCalOptionsDlg::OnReset()
{
    if (platform::AfxMessageBox(LoadResString(sid::ResetAllSettingsPrompt),
                                platform::MB_ICONWARNING | platform::MB_YESNO) != platform::IDYES)
        return;
    // The order matters: the settings are reset first, the dialog's copies are loaded from them,
    // and only then does UpdateData(false) move the copies into the controls. AfterReset comes
    // last because it builds on the new values, and it runs with notifications blocked until the
    // function ends.
    ResetSettings(*m_config);
    LoadFrom(*m_config);
    UpdateData(false);
    const NotifyBlocker quiet(*this);
    AfterReset();
}

QGridLayout* CCalOptionsDlg::BeginGroup()
{
    auto* box = Add<QGroupBox>(platform::IDC_STATIC);
    m_grid = new QGridLayout(box);
    m_row = 0;
    // Row numbers start again in the new grid, so the button position must be forgotten too. A
    // leftover m_buttonRow of 0 would match the first row of the new grid, and its first button
    // would continue at the old grid's column.
    m_buttonRow = -1;
    m_top->addWidget(box);
    return m_grid;
}

QGridLayout* CCalOptionsDlg::BeginRows()
{
    m_grid = new QGridLayout;
    m_row = 0;
    m_buttonRow = -1;
    m_top->addLayout(m_grid);
    return m_grid;
}

QLineEdit* CCalOptionsDlg::EditRow(int labelId, int editId, int spinId, bool floatingSpin)
{
    // A builder called before any BeginGroup or BeginRows starts a plain block of rows itself; the
    // other row builders do the same.
    if (!m_grid)
        BeginRows();
    // Column 0 holds the label, 1 the edit and 2 the spin. Without a label the edit still goes to
    // column 1, so the edits stay aligned.
    if (labelId != 0)
        m_grid->addWidget(Add<QLabel>(labelId), m_row, 0);
    auto* edit = Add<QLineEdit>(editId);
    m_grid->addWidget(edit, m_row, 1);
    if (spinId != 0) {
        if (floatingSpin) {
            auto* spin = Add<CFpSpinButtonCtrl>(spinId, spinId);
            spin->SetBuddy(edit);
            m_grid->addWidget(spin, m_row, 2);
        } else {
            auto* spin = Add<platform::SpinButton>(spinId);
            spin->SetBuddy(edit);
            m_grid->addWidget(spin, m_row, 2);
        }
    }
    ++m_row;
    return edit;
}

QCheckBox* CCalOptionsDlg::CheckRow(int id)
{
    if (!m_grid)
        BeginRows();
    auto* check = Add<QCheckBox>(id);
    m_grid->addWidget(check, m_row++, 0, 1, 3);
    return check;
}

QLineEdit* CCalOptionsDlg::CheckEditRow(int checkId, int editId)
{
    if (!m_grid)
        BeginRows();
    m_grid->addWidget(Add<QCheckBox>(checkId), m_row, 0);
    auto* edit = Add<QLineEdit>(editId);
    m_grid->addWidget(edit, m_row++, 1);
    return edit;
}

void CCalOptionsDlg::RadioRow(std::initializer_list<int> ids, int labelId)
{
    if (!m_grid)
        BeginRows();
    auto* row = new QHBoxLayout;
    if (labelId != 0)
        m_grid->addWidget(Add<QLabel>(labelId), m_row, 0);
    // The button group makes the row exclusive by itself. Without it, Qt would treat all radio
    // buttons under the same parent as one exclusive set, and rows would clear each other.
    auto* group = new QButtonGroup(this);
    bool first = true;
    for (int id : ids) {
        auto* radio = Add<QRadioButton>(id);
        radio->setProperty("groupStart", first);
        first = false;
        group->addButton(radio);
        row->addWidget(radio);
    }
    row->addStretch();
    // With a label the buttons take columns 1 and 2; without one they take 0 to 2. Either way
    // column 3 stays free for ButtonInRow.
    m_grid->addLayout(row, m_row++, labelId != 0 ? 1 : 0, 1, labelId != 0 ? 2 : 3);
}

QComboBox* CCalOptionsDlg::ComboRow(int labelId, int comboId)
{
    if (!m_grid)
        BeginRows();
    if (labelId != 0)
        m_grid->addWidget(Add<QLabel>(labelId), m_row, 0);
    auto* combo = Add<QComboBox>(comboId);
    m_grid->addWidget(combo, m_row++, 1, 1, 2);
    return combo;
}

void CCalOptionsDlg::ButtonInRow(int id)
{
    if (!m_grid)
        BeginRows();
    auto* button = AddButton(id);
    // With no row to join yet, the button gets row 0 for itself. A second button then finds m_row
    // at 1 and joins that row at column 3.
    if (m_row == 0) {
        m_grid->addWidget(button, m_row++, 0);
        return;
    }
    // The row to join is the last one built, m_row - 1. With two rows built, the first button goes
    // to row 1, column 3 and the next to column 4; after a third row the column starts at 3 again,
    // in row 2.
    if (m_buttonRow != m_row - 1) {
        m_buttonRow = m_row - 1;
        m_buttonColumn = 3;
    }
    m_grid->addWidget(button, m_buttonRow, m_buttonColumn++);
}

void CCalOptionsDlg::EndLayout(std::initializer_list<int> buttons)
{
    m_top->addLayout(ButtonRow(buttons));
}

void CCalOptionsDlg::SetSpinRange(int spinId, int lower, int upper)
{
    Control<platform::SpinButton>(spinId)->SetRange(lower, upper);
}

void CCalOptionsDlg::SetFloatSpin(int spinId, double minimum, double maximum, double step, double value)
{
    auto* spin = Control<CFpSpinButtonCtrl>(spinId);
    spin->SetRange(minimum, maximum, step);
    spin->SetPos(value);
}

void CCalOptionsDlg::CheckRadio(std::initializer_list<int> ids, int index)
{
    // Every button other than the index-th is cleared, so an index of -1 or one past the end
    // leaves the whole row unchecked.
    int i = 0;
    for (int id : ids) {
        auto* radio = Control<QRadioButton>(id);
        if (i == index) {
            radio->setChecked(true);
        } else if (radio->isChecked()) {
            // An exclusive group refuses to clear its checked button by itself.
            QButtonGroup* group = radio->group();
            const bool exclusive = group && group->exclusive();
            if (group)
                group->setExclusive(false);
            radio->setChecked(false);
            // The former exclusivity is put back at once, so that the user's next click again
            // clears the other buttons.
            if (group)
                group->setExclusive(exclusive);
        }
        ++i;
    }
}

bool CCalOptionsDlg::IsChecked(int id) const
{
    return Control<QAbstractButton>(id)->isChecked();
}

void CCalOptionsDlg::ReplaceOhm(int labelId)
{
    SetItemText(labelId, QString::fromStdString(TemplateText(labelId)).replace("Ohm", "Ω").toStdString());
}

std::string CCalOptionsDlg::PluginDisplayName(const std::string& path) const
{
    std::string name;
    // A failed lookup clears the name, so nothing GetDisplayName may have left in it is shown.
    if (PluginList && !path.empty() && !PluginList->GetDisplayName(path, name))
        name.clear();
    return name;
}

bool CCalOptionsDlg::ChoosePlugin(std::string& path)
{
    if (!PluginList)
        return false;
    // The hook works on a copy, so path keeps its value when the chooser is cancelled, even if the
    // hook has changed its argument.
    std::string chosen = path;
    if (!ChoosePluginHook()(*this, *PluginList, chosen))
        return false;
    path = chosen;
    return true;
}

void CCalOptionsDlg::ConfigurePlugin(const std::string& path)
{
    if (path.empty()) {
        platform::AfxMessageBox(LoadResString(sid::CalSelectPlugin));
        return;
    }
    // Only a library the catalogue holds byte for byte is ever opened.
    if (!PluginList || !PluginList->ContainsExact(path)) {
        platform::AfxMessageBox(LoadResString(sid::CalOpenPluginFailed));
        return;
    }
    ConfigurePluginHook()(*this, path);
}
