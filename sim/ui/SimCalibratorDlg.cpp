/*
 * Lets the user edit the frequency and level limits of a simulated calibrator in a modal dialog.
 * Install registers a callback that copies a config into a fresh dialog, runs it and copies the
 * fields back after OK. In between, DoDataExchange moves the values between fields and edits and
 * checks each one alone, and OnOK checks each minimum against its maximum before the dialog may
 * close.
 */
#include "sim/ui/SimCalibratorDlg.h"

#include "core/ui/HtmlHelpDialog.h"
#include "platform/ui/DataExchange.h"
#include "platform/ui/Ids.h"
#include "platform/ui/Prompts.h"
#include "sim/SimCalConfig.h"
#include "sim/SimCalibrator.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

CSimCalibratorDlg::CSimCalibratorDlg(QWidget* parent) : platform::Dialog(IDD, parent)
{
    auto* grid = new QGridLayout;
    const int edits[] = {IDC_MIN_FREQUENCY, IDC_MAX_FREQUENCY, IDC_MIN_LEVEL, IDC_MAX_LEVEL};
    for (int row = 0; row < 4; ++row) {
        grid->addWidget(Add<QLabel>(platform::IDC_STATIC), row, 0);
        grid->addWidget(Add<QLineEdit>(edits[row]), row, 1);
    }
    auto* top = new QVBoxLayout(this);
    top->addLayout(grid);
    top->addLayout(ButtonRow({IDC_IDENTIFY, platform::IDOK, platform::IDCANCEL}));
    OnClicked(IDC_IDENTIFY, [] {
        platform::AfxMessageBox(
            "Manufacturer: \tKorvelTech\nModel number: \tCAL_SIMULATOR\nSerial number: \t0000",
            platform::MB_OK | platform::MB_ICONINFORMATION);
    });
    auto* help = new QShortcut(QKeySequence::HelpContents, this);
    // The topic number is the dialog id above a fixed base: 0x20000 + 269 is 131341.
    connect(help, &QShortcut::activated, this, [] { OpenHelpTopic(0x20000 + IDD); });
}

void CSimCalibratorDlg::Install()
{
    SetSimCalibratorConfigureDialog([](CSimCalConfig& config) {
        CSimCalibratorDlg dlg;
        dlg.MinFrequency = config.MinFrequency;
        dlg.MaxFrequency = config.MaxFrequency;
        dlg.MinLevel = config.MinLevel;
        dlg.MaxLevel = config.MaxLevel;
        // Any result but OK returns before the copy back, so the caller's config keeps its old
        // limits.
        if (dlg.DoModal() != platform::IDOK)
            return false;
        config.MinFrequency = dlg.MinFrequency;
        config.MaxFrequency = dlg.MaxFrequency;
        config.MinLevel = dlg.MinLevel;
        config.MaxLevel = dlg.MaxLevel;
        return true;
    });
}

void CSimCalibratorDlg::DoDataExchange(platform::DataExchange& dx)
{
    DDX_Text(dx, IDC_MIN_FREQUENCY, MinFrequency);
    DDV_MinMaxDouble(dx, MinFrequency, 0.0, 1e11);
    DDX_Text(dx, IDC_MAX_FREQUENCY, MaxFrequency);
    DDV_MinMaxDouble(dx, MaxFrequency, 0.0, 1e11);
    DDX_Text(dx, IDC_MIN_LEVEL, MinLevel);
    DDV_MinMaxDouble(dx, MinLevel, -100.0, 100.0);
    DDX_Text(dx, IDC_MAX_LEVEL, MaxLevel);
    DDV_MinMaxDouble(dx, MaxLevel, -100.0, 100.0);
}

void CSimCalibratorDlg::OnOK()
{
    // The comparisons below read the member fields, which hold the typed numbers only after this
    // call has succeeded.
    if (!UpdateData(true))
        return;
    // Equal limits pass, so 5 and 5 give a range of one level. On a refusal the dialog stays open
    // with the focus on the maximum.
    if (MinLevel > MaxLevel) {
        platform::AfxMessageBox("Maximum level must be greater than minimum level.");
        Item(IDC_MAX_LEVEL)->setFocus();
        return;
    }
    if (MinFrequency > MaxFrequency) {
        platform::AfxMessageBox("Maximum frequency must be greater than minimum frequency.");
        Item(IDC_MAX_FREQUENCY)->setFocus();
        return;
    }
    EndDialog(platform::IDOK);
}
