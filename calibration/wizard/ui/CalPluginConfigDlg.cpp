/*
 * Lets the user switch an optional plugin on or off, pick it from the catalogue and configure it.
 * The constructor lays out the controls and binds the buttons. The Select handler changes m_path
 * directly, while the check box reaches m_enable through DoDataExchange. UpdateControls brings the
 * controls in line with the check box and the path, at the start and after a click on either.
 */
#include "calibration/wizard/ui/CalPluginConfigDlg.h"

#include "calibration/wizard/CalPluginInfoList.h"
#include "calibration/wizard/ui/CalPluginConfigure.h"
#include "calibration/wizard/ui/CalPluginSelectDlg.h"
#include "platform/ui/DataExchange.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

CCalPluginConfigDlg::CCalPluginConfigDlg(const CCalPluginInfoList* pluginList, QWidget* parent)
    : platform::Dialog(IDD, parent), m_pluginList(pluginList)
{
    auto* top = new QVBoxLayout(this);
    auto* group = Add<QGroupBox>(platform::IDC_STATIC); // "RF switch"
    auto* grid = new QGridLayout(group);
    grid->addWidget(Add<QCheckBox>(IDC_ENABLE), 0, 0, 1, 2);
    grid->addWidget(Add<QLabel>(IDC_PLUGIN_LABEL), 1, 0);
    auto* box = Add<QLineEdit>(IDC_PLUGIN);
    box->setReadOnly(true);
    grid->addWidget(box, 1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(Add<QPushButton>(IDC_SELECT));
    buttons->addWidget(Add<QPushButton>(IDC_CONFIGURE));
    grid->addLayout(buttons, 2, 0, 1, 2);
    top->addWidget(group);
    top->addLayout(ButtonRow({platform::IDOK, platform::IDCANCEL}));

    OnClicked(IDC_ENABLE, [this] { UpdateControls(); });
    // The chooser works on its own copy of the path, so a cancelled choice leaves m_path as it
    // was.
    OnClicked(IDC_SELECT, [this] {
        CCalPluginSelectDlg chooser(m_pluginList, this);
        chooser.m_path = m_path;
        if (chooser.DoModal() == platform::IDOK)
            m_path = chooser.m_path;
        UpdateControls();
    });
    OnClicked(IDC_CONFIGURE, [this] { ConfigureCalibratorPlugin(m_path, Handle(), m_pluginList); });
}

void CCalPluginConfigDlg::DoDataExchange(platform::DataExchange& dx)
{
    DDX_Check(dx, IDC_ENABLE, m_enable);
}

bool CCalPluginConfigDlg::OnInitDialog()
{
    platform::Dialog::OnInitDialog();
    // Reads the check box itself, not m_enable, so it has to follow the base initialization.
    UpdateControls();
    return true;
}

void CCalPluginConfigDlg::UpdateControls()
{
    const bool on = Control<QCheckBox>(IDC_ENABLE)->isChecked();
    // Configure is not in this list and stays usable with the box cleared;
    // ConfigureCalibratorPlugin answers an empty path with a message.
    for (const int id : {IDC_PLUGIN_LABEL, IDC_PLUGIN, IDC_SELECT})
        EnableItem(id, on);
    std::string name;
    // A path the catalogue cannot name shows as an empty box, but m_path itself is kept.
    if (m_path.empty() || !m_pluginList || !m_pluginList->GetDisplayName(m_path, name))
        name.clear();
    SetItemText(IDC_PLUGIN, name);
}
