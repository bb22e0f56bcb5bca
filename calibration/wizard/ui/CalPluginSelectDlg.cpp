/*
 * Shows the plugin catalogue as a list, with the properties of the current entry below it.
 * OnInitDialog fills the list from the caller's m_path, and UpdateSelection then copies the
 * current record into m_path, m_displayName and the read-only boxes. The fields follow the
 * selection while the dialog is still open, so a caller should read them only after IDOK.
 */
#include "calibration/wizard/ui/CalPluginSelectDlg.h"

#include "calibration/wizard/CalPluginInfoList.h"
#include "calibration/wizard/ui/CalPluginListBox.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace {

// The boxes in row order. Each label's id must be one below its box's id, as the loops here rely
// on box - 1: IDC_DATE is 2021 and its label 2020.
constexpr int kBoxes[] = {CCalPluginSelectDlg::IDC_FILE, CCalPluginSelectDlg::IDC_DATE,
                          CCalPluginSelectDlg::IDC_VERSION, CCalPluginSelectDlg::IDC_DESCRIPTION};

} // namespace

CCalPluginSelectDlg::CCalPluginSelectDlg(const CCalPluginInfoList* pluginList, QWidget* parent)
    : platform::Dialog(IDD, parent), m_pluginList(pluginList)
{
    auto* top = new QVBoxLayout(this);
    top->addWidget(Add<QLabel>(platform::IDC_STATIC)); // "Select a device plugin:"
    m_list = Add<CCalPluginListBox>(IDC_LIST);
    top->addWidget(m_list, 1);
    auto* group = Add<QGroupBox>(IDC_PROPERTIES);
    auto* grid = new QGridLayout(group);
    int row = 0;
    // Builds one row per entry, label in column 0 and box in column 1; row moves on after the box
    // is placed, so file name, date, version and description land in rows 0 to 3.
    for (const int box : kBoxes) {
        grid->addWidget(Add<QLabel>(box - 1), row, 0);
        auto* edit = Add<QLineEdit>(box);
        edit->setReadOnly(true);
        grid->addWidget(edit, row++, 1);
    }
    top->addWidget(group);
    top->addLayout(ButtonRow({platform::IDOK, platform::IDCANCEL}));
    OnChanged(IDC_LIST, [this] { UpdateSelection(); });
    // A double click only shows the properties; the dialog stays open.
    connect(m_list, &QListWidget::itemDoubleClicked, this,
            [this] { RunHandler([this] { UpdateSelection(); }); });
}

bool CCalPluginSelectDlg::OnInitDialog()
{
    platform::Dialog::OnInitDialog();
    if (m_pluginList)
        m_pluginList->FillListBox(m_list, m_path);
    UpdateSelection();
    return true;
}

void CCalPluginSelectDlg::UpdateSelection()
{
    std::size_t record = 0;
    // The record is tested against the catalogue size because it indexes GetPlugins() below.
    const bool selected =
        m_pluginList && m_list->CurrentRecord(record) && record < m_pluginList->GetPlugins().size();
    if (selected) {
        const CCalPluginInfo& info = m_pluginList->GetPlugins()[record];
        m_path = info.path.string();
        m_displayName = info.displayName;
        SetItemText(IDC_FILE, info.path.filename().string());
        SetItemText(IDC_DATE, info.date);
        SetItemText(IDC_VERSION, info.version);
        SetItemText(IDC_DESCRIPTION, info.description);
    } else {
        // Only the display is cleared; m_path keeps the last path it was given.
        for (const int box : kBoxes)
            SetItemText(box, "");
    }
    // Label and box are greyed together when there is nothing to show.
    for (const int box : kBoxes) {
        EnableItem(box - 1, selected);
        EnableItem(box, selected);
    }
}
