/*
 * Lays out the AutoDMA options and keeps them consistent with what the master board can do.
 * UpdateControls is the hub: mode clicks reach it through SetMode, and it asks the board for its
 * features, greys out what the mode does not allow, moves the data source to a permitted one and
 * stores the mode. Mode, FifoSource and PackMode are kept current by the click and change
 * handlers, while the four check boxes travel through DoDataExchange. OnInitDialog has to load the
 * mode and fill the packing list before the first UpdateControls.
 */
#include "mainwnd/AdmaOptionsDlg.h"

#include "board/Board.h"
#include "board/BoardSystem.h"
#include "core/Config.h"
#include "core/Global.h"
#include "core/LogFile.h"
#include "core/ui/ComboHelpers.h"
#include "mainwnd/RadioGroup.h"
#include "mainwnd/ToolBoards.h"
#include "platform/ui/DataExchange.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

CAdmaOptionsDlg::CAdmaOptionsDlg(QWidget* parent) : CHtmlHelpDialog(IDD, parent)
{
    auto* source = Add<QGroupBox>(platform::IDC_STATIC); // "Data source"
    auto* sourceRows = new QVBoxLayout(source);
    sourceRows->addWidget(Add<QRadioButton>(IDC_SOURCE_DUAL));
    sourceRows->addWidget(Add<QRadioButton>(IDC_SOURCE_FIFO));

    auto* mode = Add<QGroupBox>(platform::IDC_STATIC); // "Mode"
    auto* modeGrid = new QGridLayout(mode);
    modeGrid->addWidget(Add<QRadioButton>(IDC_MODE_TRADITIONAL), 0, 0, 1, 2);
    modeGrid->addWidget(Add<QCheckBox>(IDC_HEADERS), 1, 1);
    modeGrid->addWidget(Add<QRadioButton>(IDC_MODE_NPT), 2, 0, 1, 2);
    modeGrid->addWidget(Add<QCheckBox>(IDC_FOOTERS), 3, 1);
    modeGrid->addWidget(Add<QRadioButton>(IDC_MODE_PASSTHROUGH), 4, 0, 1, 2);
    modeGrid->setColumnMinimumWidth(0, 16);

    auto* options = Add<QGroupBox>(platform::IDC_STATIC); // "Options"
    auto* optionGrid = new QGridLayout(options);
    optionGrid->addWidget(Add<QCheckBox>(IDC_INTERLEAVE), 0, 0, 1, 2);
    optionGrid->addWidget(Add<QCheckBox>(IDC_PACKING), 1, 0, 1, 2);
    auto* packLabel = Add<QLabel>(IDC_PACK_MODE_LABEL);
    optionGrid->addWidget(packLabel, 2, 0);
    optionGrid->addWidget(Add<QComboBox>(IDC_PACK_MODE), 2, 1);
    packLabel->setBuddy(Item(IDC_PACK_MODE));

    auto* top = new QVBoxLayout(this);
    top->addWidget(source);
    top->addWidget(mode);
    top->addWidget(options);
    top->addLayout(ButtonRow({platform::IDOK, platform::IDCANCEL}));

    OnClicked(IDC_MODE_TRADITIONAL, [this] { SetMode(0); });
    OnClicked(IDC_MODE_NPT, [this] { SetMode(1); });
    OnClicked(IDC_MODE_PASSTHROUGH, [this] { SetMode(2); });
    // No other control depends on the source, so these two clicks just record it, while mode and
    // packing changes also refresh the rest.
    OnClicked(IDC_SOURCE_DUAL, [this] { FifoSource = 0; });
    OnClicked(IDC_SOURCE_FIFO, [this] { FifoSource = 1; });
    OnClicked(IDC_PACKING, [this] { UpdateControls(); });
    OnChanged(IDC_PACK_MODE, [this] {
        // With no row selected, PackMode keeps its last value.
        if (const CIdValue<std::string>* row = GetComboSelRow<std::string>(Control<QComboBox>(IDC_PACK_MODE)))
            PackMode = row->m_id;
        UpdateControls();
    });
}

CAdmaOptionsDlg::~CAdmaOptionsDlg() = default;

void CAdmaOptionsDlg::DoDataExchange(platform::DataExchange& dx)
{
    DDX_Check(dx, IDC_HEADERS, RecordHeaders);
    DDX_Check(dx, IDC_FOOTERS, Footers);
    DDX_Check(dx, IDC_INTERLEAVE, SampleInterleave);
    DDX_Check(dx, IDC_PACKING, SamplePacking);
}

bool CAdmaOptionsDlg::OnInitDialog()
{
    // Comes first because the later steps ask the board what it supports; without one the dialog
    // ends as cancelled.
    CBoard* master = OpenMasterBoard();
    if (!master) {
        LogPrintf("CAdmaOptionsDlg::OnInitDialog() could not retrieve board\n");
        EndDialog(platform::IDCANCEL);
        return false;
    }
    CHtmlHelpDialog::OnInitDialog();
    // The mode shown is the stored one, whatever the opener handed in.
    Mode = CConfig::Instance().AutoDmaMode;
    EnableItem(IDC_INTERLEAVE, master->SupportsSampleInterleave());
    if (master->SupportsDataPacking(0)) {
        InitSamplePackingComboBox();
    } else {
        // Member and check box are cleared together, so a later data exchange cannot turn packing
        // back on from a stale tick.
        SamplePacking = 0;
        Control<QCheckBox>(IDC_PACKING)->setChecked(false);
        EnableItem(IDC_PACKING, false);
    }
    UpdateControls();
    return true;
}

void CAdmaOptionsDlg::InitSamplePackingComboBox()
{
    CBoard* master = OpenMasterBoard();
    if (!master) {
        LogPrintf("CAdmaOptionsDlg::InitSamplePackingComboBox() could not retrieve board\n");
        return;
    }
    auto* combo = Control<QComboBox>(IDC_PACK_MODE);
    // Filling a combo box can change its current row, and the change handler writes PackMode. With
    // notifications on, the first row added could overwrite the very value that the loop compares
    // each row with.
    const NotifyBlocker quiet(*this);
    combo->clear();
    for (const CIdValue<std::string>& row : CGlobal::Instance().SamplePackingTable) {
        if (!master->SupportsDataPacking(row.m_id))
            continue;
        const int item = AddComboRow(combo, QString::fromStdString(row.m_value), row);
        if (item < 0) {
            LogPrintf("[1549] Insert list box item %d failed -- %d", combo->count(), item);
            break;
        }
        if (row.m_id == PackMode)
            combo->setCurrentIndex(item);
    }
    if (combo->count() > 0 && combo->currentIndex() < 0)
        combo->setCurrentIndex(0);
}

void CAdmaOptionsDlg::SetMode(int mode)
{
    // Must be set before the refresh, which reads Mode to decide what to enable and then stores
    // it.
    Mode = mode;
    UpdateControls();
}

void CAdmaOptionsDlg::UpdateControls()
{
    CBoard* master = OpenMasterBoard();
    if (!master) {
        LogPrintf("CAdmaOptionsDlg::UpdateControls() could not retrieve board\n");
        return;
    }
    EnableItem(IDC_MODE_TRADITIONAL, master->IsAcquisitionModeSupported(0));
    EnableItem(IDC_MODE_NPT, master->IsAcquisitionModeSupported(0x200));
    EnableItem(IDC_MODE_PASSTHROUGH, master->HasCoprocessor());
    EnableItem(IDC_HEADERS, Mode == 0 && master->SupportsRecordHeaders());
    EnableItem(IDC_FOOTERS, Mode == 1 && master->SupportsRecordFooters());
    EnableItem(IDC_INTERLEAVE, Mode != 2 && master->SupportsSampleInterleave());

    // These two record which sources the mode permits; whether the board has memory at all is
    // applied further down.
    bool dualAllowed = false;
    bool fifoAllowed = false;
    switch (Mode) {
    case 0:
        dualAllowed = true;
        fifoAllowed = master->AreAdmaFlagsSupported(0x800);
        break;
    case 1:
        dualAllowed = master->AreAdmaFlagsSupported(0x200);
        // 0xA00 is 0x200 and 0x800 combined: the flag this mode needs by itself plus the one that
        // mode 0 tests for the FIFO.
        fifoAllowed = master->AreAdmaFlagsSupported(0xA00);
        break;
    case 2:
        dualAllowed = false;
        fifoAllowed = true;
        break;
    default:
        // An unknown mode leaves before the radios are set and before the configuration is
        // written, so it is not stored.
        LogPrintf("CAdmaOptionsDlg::UpdateControls() sees erroneous acquisition mode\n");
        return;
    }
    // The radio ids run in step with the mode numbers: mode 2 gives 1624 + 2 = 1626, the
    // passthrough radio.
    CheckRadioInGroup(*this, {IDC_MODE_TRADITIONAL, IDC_MODE_NPT, IDC_MODE_PASSTHROUGH},
                      IDC_MODE_TRADITIONAL + Mode);
    CConfig::Instance().AutoDmaMode = Mode;

    const bool memory = master->HasOnBoardMemory();
    // The order of the two tests matters: where both apply, the second wins and the source becomes
    // the FIFO. In mode 0 on a board with memory but without 0x800 support, just the first applies
    // and the source ends at 0; in mode 2 it ends at 1.
    if (!fifoAllowed)
        FifoSource = 0;
    if (!dualAllowed || !memory)
        FifoSource = 1;
    CheckRadioInGroup(*this, {IDC_SOURCE_DUAL, IDC_SOURCE_FIFO},
                      FifoSource ? IDC_SOURCE_FIFO : IDC_SOURCE_DUAL);
    EnableItem(IDC_SOURCE_DUAL, memory && dualAllowed);
    EnableItem(IDC_SOURCE_FIFO, fifoAllowed);

    // The pack mode can be chosen just while packing is ticked, which is why a click on that box
    // refreshes the controls.
    const bool packing = master->SupportsDataPacking(0) && Control<QCheckBox>(IDC_PACKING)->isChecked();
    EnableItem(IDC_PACK_MODE_LABEL, packing);
    EnableItem(IDC_PACK_MODE, packing);
}
