/*
 * Lets the user pick a plugin from the catalogue and holds its path, which the sheet presets and
 * reads back. The sheet sets m_pluginList and m_path before the page is initialized; OnInitDialog
 * fills the list, and UpdateSelection then carries the current record into the fields and the text
 * boxes. OnKillActive refuses to let go of the page without a path. OnMore edits a second,
 * optional plugin straight in CCalConfig.
 */
#include "calibration/wizard/ui/CalPluginPage.h"

#include "calibration/wizard/CalConfig.h"
#include "calibration/wizard/CalPluginInfoList.h"
#include "calibration/wizard/ui/CalPluginConfigDlg.h"
#include "calibration/wizard/ui/CalPluginConfigure.h"
#include "calibration/wizard/ui/CalPluginListBox.h"
#include "calibration/wizard/ui/CalPropSheet.h"
#include "core/ResString.h"
#include "platform/ui/Prompts.h"
#include "resources/StringIds.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

CCalPluginPage::CCalPluginPage(CCalPropSheet& sheet) : CCalPluginPage(sheet, IDD, true)
{
    SetHeader(LoadResString(sid::CalPluginTitle), LoadResString(sid::CalPluginSubtitle));
}

// The public constructor delegates here, and a derived page can pass its own template. hasMore
// decides whether the IDC_MORE button exists at all, so later uses of that id test m_hasMore
// first.
CCalPluginPage::CCalPluginPage(CCalPropSheet& sheet, int templateId, bool hasMore)
    : platform::PropertyPage(templateId), m_sheet(sheet), m_hasMore(hasMore)
{
    auto* top = new QVBoxLayout(this);
    top->addWidget(Add<QLabel>(platform::IDC_STATIC)); // "Select a plugin:"
    m_list = Add<CCalPluginListBox>(IDC_LIST);
    top->addWidget(m_list, 1);
    top->addWidget(Add<QLabel>(platform::IDC_STATIC)); // "Version:"
    auto* version = Add<QLineEdit>(IDC_VERSION);
    version->setReadOnly(true);
    top->addWidget(version);
    top->addWidget(Add<QLabel>(platform::IDC_STATIC)); // "Description:"
    auto* description = Add<QLineEdit>(IDC_DESCRIPTION);
    description->setReadOnly(true);
    top->addWidget(description);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(Add<QPushButton>(IDC_CONFIGURE));
    if (m_hasMore)
        row->addWidget(Add<QPushButton>(IDC_MORE));
    top->addLayout(row);

    OnChanged(IDC_LIST, [this] { UpdateSelection(); });
    connect(m_list, &QListWidget::itemDoubleClicked, this, [this] { RunHandler([this] { Configure(); }); });
    OnClicked(IDC_CONFIGURE, [this] { Configure(); });
    if (m_hasMore)
        OnClicked(IDC_MORE, [this] { OnMore(); });
}

bool CCalPluginPage::OnInitDialog()
{
    platform::PropertyPage::OnInitDialog();
    if (m_pluginList)
        m_pluginList->FillListBox(m_list, m_path);
    // Has to follow the filling, which takes the preset m_path as input; this call replaces m_path
    // with the path of the current record, if there is one.
    UpdateSelection();
    if (m_hasMore)
        EnableItem(IDC_MORE, m_moreEnabled);
    return true;
}

bool CCalPluginPage::OnSetActive()
{
    m_sheet.SetWizardButtons(platform::PSWIZB_BACK | platform::PSWIZB_NEXT);
    if (m_hasMore)
        EnableItem(IDC_MORE, m_moreEnabled);
    UpdateSelection();
    return platform::PropertyPage::OnSetActive();
}

bool CCalPluginPage::OnKillActive()
{
    // The test is on the path, not on the selection, so a preset path is enough. Without one, the
    // message depends on whether the list has anything to select.
    if (!m_path.empty())
        return platform::PropertyPage::OnKillActive();
    platform::AfxMessageBox(
        LoadResString(m_list->GetCount() > 0 ? sid::CalSelectPlugin : sid::CalNoPluginFound),
        platform::MB_OK);
    return false;
}

void CCalPluginPage::UpdateSelection()
{
    std::size_t record = 0;
    // The record is an index into GetPlugins(), so it is checked against the size before it is
    // used.
    if (m_pluginList && m_list->GetCount() > 0 && m_list->CurrentRecord(record) &&
        record < m_pluginList->GetPlugins().size()) {
        const CCalPluginInfo& info = m_pluginList->GetPlugins()[record];
        m_displayName = info.displayName;
        m_path = info.path.string();
        SetItemText(IDC_VERSION, info.version);
        SetItemText(IDC_DESCRIPTION, info.description);
        return;
    }
    // m_path and m_displayName keep their values here, so an empty list does not wipe a preset
    // path.
    SetItemText(IDC_VERSION, "");
    SetItemText(IDC_DESCRIPTION, "");
}

void CCalPluginPage::Configure()
{
    ConfigureCalibratorPlugin(m_path, m_sheet.Handle(), m_pluginList);
}

void CCalPluginPage::OnMore()
{
    CCalConfig& cal = CCalConfig::Instance();
    CCalPluginConfigDlg dlg(m_pluginList, this);
    dlg.m_enable = cal.EnableFilter;
    dlg.m_path = cal.FilterPluginPath;
    // Cancelling leaves the configuration untouched. Accepted values go into CCalConfig at once
    // and reach the settings file with the sheet's next SaveSettings, which copies no page field
    // over them.
    if (dlg.DoModal() != platform::IDOK)
        return;
    cal.EnableFilter = dlg.m_enable;
    cal.FilterPluginPath = dlg.m_path;
}
