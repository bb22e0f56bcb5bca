/*
 * Shows the export choices of both wizards in one page class, with the ids deciding which controls
 * exist. Data exchange moves the values between controls and public members, which the sheets fill
 * before showing and read after Finish. The format is kept twice, as a row for the combo box and
 * as an id for the settings, and the combo's change handler keeps the two in step.
 */
#include "acquisition/ui/StreamExportPage.h"

#include "acquisition/ui/StreamPropSheet.h"
#include "core/Global.h"
#include "core/ResString.h"
#include "core/ui/CheckDirectory.h"
#include "core/ui/ComboHelpers.h"
#include "core/ui/FolderDlg.h"
#include "platform/ui/DataExchange.h"
#include "platform/ui/Ids.h"
#include "resources/StringIds.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

CStreamExportPage::CStreamExportPage(int templateId, CStreamPropSheet& sheet, const Ids& ids)
    : CStreamWizardPage(templateId, sheet), m_ids(ids)
{
    auto* grid = new QGridLayout(this);
    grid->addWidget(Add<QCheckBox>(ids.exportBox), 0, 0, 1, 3);
    grid->addWidget(Add<QLabel>(ids.folderLabel), 1, 0);
    grid->addWidget(Add<QLineEdit>(ids.folder), 1, 1);
    grid->addWidget(Add<QPushButton>(ids.browse), 1, 2);
    grid->addWidget(Add<QLabel>(ids.formatLabel), 2, 0);
    grid->addWidget(Add<QComboBox>(ids.format), 2, 1);
    grid->addWidget(Add<QCheckBox>(ids.perChannel), 3, 1);
    int row = 4;
    // The label takes row 4 and both radios share row 5, since only the second one advances the
    // counter; the next control then goes to row 6. With the single check, row 5 is next.
    if (ids.browseYes) {
        grid->addWidget(Add<QLabel>(ids.browseText), row++, 0, 1, 3);
        grid->addWidget(Add<QRadioButton>(ids.browseYes), row, 1);
        grid->addWidget(Add<QRadioButton>(ids.browseNo), row++, 2);
        OnClicked(ids.browseYes, [this] { BrowseAfter = 1; });
        OnClicked(ids.browseNo, [this] { BrowseAfter = 0; });
    } else {
        grid->addWidget(Add<QCheckBox>(ids.browseCheck), row++, 0, 1, 3);
    }
    if (ids.untilAborted)
        grid->addWidget(Add<QCheckBox>(ids.untilAborted), row++, 0, 1, 3);
    // The counter now names the first unused row; stretching it pushes the controls to the top.
    grid->setRowStretch(row, 1);
    OnClicked(ids.exportBox, [this] { EnableControls(); });
    OnClicked(ids.browse, [this] { Browse(); });
    OnChanged(ids.format, [this] {
        const int row = Control<QComboBox>(m_ids.format)->currentIndex();
        const auto& table = CGlobal::Instance().ExportFormatTable;
        // An empty selection gives -1 and is ignored, so the last valid row and id stay.
        if (row >= 0 && row < static_cast<int>(table.size())) {
            FormatIndex = row;
            FormatId = table[static_cast<std::size_t>(row)].m_id;
        }
    });
}

// The table is searched in order, so the first match wins if an id occurs twice.
int CStreamExportPage::FormatRow(int formatId)
{
    const auto& table = CGlobal::Instance().ExportFormatTable;
    for (std::size_t i = 0; i < table.size(); ++i)
        if (table[i].m_id == formatId)
            return static_cast<int>(i);
    return -1;
}

void CStreamExportPage::DoDataExchange(platform::DataExchange& dx)
{
    DDX_Check(dx, m_ids.exportBox, Export);
    DDX_Text(dx, m_ids.folder, Folder);
    // Exchanges the row only; FormatId follows through the combo's change handler.
    DDX_CBIndex(dx, m_ids.format, FormatIndex);
    DDX_Check(dx, m_ids.perChannel, PerChannel);
    if (m_ids.browseYes) {
        // Yes is the first radio of the pair and means browse.
        std::int32_t radio = BrowseAfter ? 0 : 1;
        DDX_Radio(dx, m_ids.browseYes, radio);
        BrowseAfter = radio == 0 ? 1 : 0;
    } else {
        DDX_Check(dx, m_ids.browseCheck, BrowseAfter);
    }
    if (m_ids.untilAborted)
        DDX_Check(dx, m_ids.untilAborted, UntilAborted);
}

bool CStreamExportPage::OnInitDialog()
{
    // The rows must be in the combo before the stored index can select one. EnableControls comes
    // last because it reads the state of the export box.
    FillComboTexts(Control<QComboBox>(m_ids.format), CGlobal::Instance().ExportFormatTable, FormatIndex);
    CStreamWizardPage::OnInitDialog();
    EnableControls();
    return true;
}

bool CStreamExportPage::OnKillActive()
{
    if (!CStreamWizardPage::OnKillActive())
        return false;
    // The folder matters only when exporting, so a bad path does not hold the user on the page
    // while the box is off.
    if (Export && !CheckDirectory(Folder)) {
        FocusControl(m_ids.folder);
        return false;
    }
    return true;
}

void CStreamExportPage::EnableControls()
{
    // Reads the box itself because a click arrives before the Export member is updated. The browse
    // and until aborted controls are not in the list and stay usable.
    const bool on = Control<QCheckBox>(m_ids.exportBox)->isChecked();
    for (const int id :
         {m_ids.folderLabel, m_ids.folder, m_ids.browse, m_ids.formatLabel, m_ids.format, m_ids.perChannel})
        Item(id)->setEnabled(on);
}

void CStreamExportPage::Browse()
{
    CFolderDlg dlg(this, CFolderDlg::BIF_RETURNONLYFSDIRS | CFolderDlg::BIF_NEWDIALOGSTYLE);
    dlg.m_strTitle = LoadResString(sid::ChooseExportFolder);
    // Starts from the text on screen, which may be newer than Folder; Cancel changes neither.
    dlg.m_strPath = Control<QLineEdit>(m_ids.folder)->text().toStdString();
    if (dlg.DoModal() != platform::IDOK)
        return;
    Folder = dlg.m_strPath;
    Control<QLineEdit>(m_ids.folder)->setText(QString::fromStdString(Folder));
}
