/*
 * Sets how data leaves the board and which packing is used, offering what the host reports as
 * supported. The mode in the shared data decides which sources are possible, so ChooseDataSource
 * runs on initialization and again on activation. Source, display, interleave and packing choices
 * stay in the members, while the packing mode goes directly into the shared data.
 */
#include "acquisition/ui/StreamOptionsPage.h"

#include "acquisition/AutoDmaMode.h"
#include "acquisition/ui/StreamPropSheet.h"
#include "acquisition/ui/StreamWizardData.h"
#include "acquisition/ui/StreamWizardHost.h"
#include "core/Global.h"
#include "core/LogFile.h"
#include "platform/ui/DataExchange.h"
#include "platform/ui/Ids.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

using platform::IDC_STATIC;

CStreamOptionsPage::CStreamOptionsPage(int templateId, CStreamPropSheet& sheet, const Ids& ids)
    : CStreamWizardPage(templateId, sheet), m_ids(ids)
{
    auto* top = new QVBoxLayout(this);
    auto* source = Add<QGroupBox>(IDC_STATIC);
    auto* sourceLayout = new QVBoxLayout(source);
    // The order of the two radios matches DataSource: DDX_Radio numbers a group from its first
    // button, so dual-ported is 0 and FIFO is 1.
    sourceLayout->addWidget(Add<QRadioButton>(ids.dualPorted));
    sourceLayout->addWidget(Add<QRadioButton>(ids.fifo));
    top->addWidget(source);
    top->addWidget(Add<QCheckBox>(ids.updateDisplay));
    top->addWidget(Add<QCheckBox>(ids.interleave));
    top->addWidget(Add<QCheckBox>(ids.packing));
    top->addWidget(Add<QLabel>(ids.packLabel));
    top->addWidget(Add<QComboBox>(ids.packCombo));
    top->addStretch(1);
    OnClicked(ids.dualPorted, [this] { DataSource = 0; });
    OnClicked(ids.fifo, [this] { DataSource = 1; });
    OnClicked(ids.packing, [this] {
        Packing = Control<QCheckBox>(m_ids.packing)->isChecked() ? 1 : 0;
        UpdatePacking();
        ChooseDataSource();
    });
    OnChanged(ids.packCombo, [this] {
        auto* combo = Control<QComboBox>(m_ids.packCombo);
        // An index of -1 means that nothing is selected, as after clear(), and must not overwrite
        // the stored mode.
        if (combo->currentIndex() >= 0)
            Data().packMode = combo->currentData().toInt();
    });
}

void CStreamOptionsPage::DoDataExchange(platform::DataExchange& dx)
{
    DDX_Radio(dx, m_ids.dualPorted, DataSource);
    DDX_Check(dx, m_ids.updateDisplay, UpdateDisplay);
    DDX_Check(dx, m_ids.interleave, Interleave);
    DDX_Check(dx, m_ids.packing, Packing);
}

bool CStreamOptionsPage::OnInitDialog()
{
    const StreamWizardHost& host = Wizard().Host();
    const char* who = Wizard().IsMemoryWizard() ? "CStmOptionsPage" : "CStdOptionsPage";
    if (!host.boardPresent) {
        LogPrintf(Wizard().IsMemoryWizard() ? "%s::OnInitDialog() cannot access board"
                                            : "%s::OnInitDialog() board not available",
                  who);
        CStreamWizardPage::OnInitDialog();
        return true;
    }
    // The source is settled before the base class initializes the page, so DataSource already
    // suits the mode by then.
    ChooseDataSource();
    CStreamWizardPage::OnInitDialog();
    const auto mode = static_cast<std::uint32_t>(autodma_mode_from_std_mode(Data().mode));
    Item(m_ids.dualPorted)->setEnabled(host.admaFlagsSupported && host.admaFlagsSupported(mode));
    // The FIFO variant of a mode is asked for with the extra flag 0x800; the plain mode stands for
    // dual-ported memory.
    Item(m_ids.fifo)->setEnabled(host.admaFlagsSupported && host.admaFlagsSupported(mode | 0x800));
    Item(m_ids.interleave)->setEnabled(host.sampleInterleave);
    Item(m_ids.packing)->setEnabled(host.packingSupported && host.packingSupported(0));
    auto* combo = Control<QComboBox>(m_ids.packCombo);
    combo->clear();
    int selected = -1;
    // Unsupported rows are left out, so a combo index is not a table index; the mode's id travels
    // as item data instead.
    for (const auto& row : CGlobal::Instance().SamplePackingTable) {
        if (!host.packingSupported || !host.packingSupported(row.m_id))
            continue;
        combo->addItem(QString::fromStdString(row.m_value), row.m_id);
        if (row.m_id == Data().packMode)
            selected = combo->count() - 1;
    }
    // Only the memory wizard falls back to the first supported mode; otherwise the combo is left
    // without a selection.
    if (selected < 0 && Wizard().IsMemoryWizard() && combo->count() > 0)
        selected = 0;
    combo->setCurrentIndex(selected);
    if (selected >= 0)
        Data().packMode = combo->itemData(selected).toInt();
    m_ready = true;
    UpdatePacking();
    return true;
}

bool CStreamOptionsPage::OnSetActive()
{
    // The user may have gone back and picked another mode, which can change the possible source.
    ChooseDataSource();
    if (!CStreamWizardPage::OnSetActive())
        return false;
    UpdatePacking();
    return true;
}

// The mode list is usable only if a board is present, it supports packing and the box is checked.
// The box can stay checked on a board without packing, so its state alone is not enough.
void CStreamOptionsPage::UpdatePacking()
{
    const StreamWizardHost& host = Wizard().Host();
    const bool on = host.boardPresent && host.packingSupported && host.packingSupported(0) &&
                    Control<QCheckBox>(m_ids.packing)->isChecked();
    Item(m_ids.packLabel)->setEnabled(on);
    Item(m_ids.packCombo)->setEnabled(on);
}

// Outside the memory wizard, or without a board or its flags callback, the current DataSource is
// kept. Otherwise dual-ported memory is preferred and FIFO is the fallback, which replaces an
// earlier click on either radio.
void CStreamOptionsPage::ChooseDataSource()
{
    const StreamWizardHost& host = Wizard().Host();
    if (!Wizard().IsMemoryWizard() || !host.boardPresent || !host.admaFlagsSupported)
        return;
    const auto mode = static_cast<std::uint32_t>(autodma_mode_from_std_mode(Data().mode));
    DataSource = host.admaFlagsSupported(mode) ? 0 : 1;
    // The member is set in any case; the radios are touched only once they exist.
    if (IsCreated()) {
        Item(m_ids.dualPorted)->setEnabled(host.admaFlagsSupported(mode));
        Item(m_ids.fifo)->setEnabled(host.admaFlagsSupported(mode | 0x800));
        Control<QRadioButton>(DataSource == 0 ? m_ids.dualPorted : m_ids.fifo)->setChecked(true);
    }
}
