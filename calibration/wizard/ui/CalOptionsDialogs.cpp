/*
 * Maps a calibration task kind to its option or report dialog and runs that dialog over the
 * process-wide CCalConfig. The two factories pick the class by a switch on the kind, with a
 * general dialog as the fallback. The two Edit functions build the dialog, call its Edit and,
 * after OK, may write the settings file. Both run inside a guard that turns exceptions into an
 * error box, so a caller gets no result and cannot tell OK from Cancel or failure.
 */
#include "calibration/wizard/ui/CalOptionsDialogs.h"

#include "calibration/wizard/CalConfig.h"
#include "calibration/wizard/ui/CalAuxConfigDlg.h"
#include "calibration/wizard/ui/CalConfigDlg.h"
#include "calibration/wizard/ui/CalCrossTalkConfigDlg.h"
#include "calibration/wizard/ui/CalDynConfigDlg.h"
#include "calibration/wizard/ui/CalDynReportDlg.h"
#include "calibration/wizard/ui/CalEtrConfigDlg.h"
#include "calibration/wizard/ui/CalExtFastConfigDlg.h"
#include "calibration/wizard/ui/CalExtPllConfigDlg.h"
#include "calibration/wizard/ui/CalExtSlowConfigDlg.h"
#include "calibration/wizard/ui/CalFreqConfigDlg.h"
#include "calibration/wizard/ui/CalFreqReportDlg.h"
#include "calibration/wizard/ui/CalImpedanceConfigDlg.h"
#include "calibration/wizard/ui/CalIntClkConfigDlg.h"
#include "calibration/wizard/ui/CalIntPllConfigDlg.h"
#include "calibration/wizard/ui/CalPsuConfigDlg.h"
#include "calibration/wizard/ui/CalReflectDlg.h"
#include "calibration/wizard/ui/CalReportConfigDlg.h"
#include "calibration/wizard/ui/CalUnipolarConfigDlg.h"
#include "core/Global.h"
#include "core/Tchar_exception.h"
#include "platform/ui/Prompts.h"

#include <functional>

namespace {

// Keeps an error a dialog raises from its opener: its text in an error box.
void RunGuardedDialog(const std::function<void()>& open)
{
    // Exceptions of types other than these two still reach the caller. Whatever open() holds
    // locally, such as the dialog, is already destroyed when the box appears.
    try {
        open();
    } catch (const Tchar_exception& e) {
        platform::AfxMessageBox(e.Message(), platform::MB_ICONERROR | platform::MB_OK);
    } catch (const std::exception& e) {
        platform::AfxMessageBox(e.what(), platform::MB_ICONERROR | platform::MB_OK);
    }
}

} // namespace

// The option dialog of a kind: the general options for any kind without its own.
std::unique_ptr<CCalOptionsDlg> MakeCalOptionsDlg(std::int32_t kind, QWidget* parent)
{
    // Several kinds share one dialog: 2, 26 and 27 all get the frequency options, while a kind
    // with no case, such as 0 or 5, falls to CCalConfigDlg. EditCalTaskOptions relies on that
    // fallback class, so a kind given its own case here also stops writing the file at once.
    switch (kind) {
    case 2:
    case 26:
    case 27:
        return std::make_unique<CCalFreqConfigDlg>(parent);
    case 7:
    case 25:
    case 28:
        return std::make_unique<CCalDynConfigDlg>(parent);
    case 8:
        return std::make_unique<CCalReflectDlg>(parent);
    case 9:
    case 18:
        return std::make_unique<CCalExtFastConfigDlg>(parent);
    case 10:
        return std::make_unique<CCalExtSlowConfigDlg>(parent);
    case 11:
    case 17:
        return std::make_unique<CCalExtPllConfigDlg>(parent);
    case 12:
        return std::make_unique<CCalIntClkConfigDlg>(parent);
    case 13:
        return std::make_unique<CCalUnipolarConfigDlg>(parent);
    case 14:
        return std::make_unique<CCalPsuConfigDlg>(parent);
    case 15:
    case 16:
        return std::make_unique<CCalIntPllConfigDlg>(parent);
    case 19:
        return std::make_unique<CCalEtrConfigDlg>(parent);
    case 20:
        return std::make_unique<CCalAuxConfigDlg>(parent);
    case 3:
        return std::make_unique<CCalImpedanceConfigDlg>(parent);
    case 30:
        return std::make_unique<CCalCrossTalkConfigDlg>(parent);
    default:
        return std::make_unique<CCalConfigDlg>(parent);
    }
}

std::unique_ptr<CCalOptionsDlg> MakeCalReportDlg(std::int32_t kind, QWidget* parent)
{
    // Only two families have a report dialog of their own. Kind 8, for example, has its own option
    // dialog above but gets the common report options here.
    switch (kind) {
    case 7:
    case 25:
    case 28:
        return std::make_unique<CCalDynReportDlg>(parent);
    case 2:
    case 26:
    case 27:
        return std::make_unique<CCalFreqReportDlg>(parent);
    default:
        return std::make_unique<CCalReportConfigDlg>(parent);
    }
}

void EditCalTaskOptions(std::int32_t kind, QWidget* parent, const CCalPluginInfoList* plugins)
{
    RunGuardedDialog([&] {
        std::unique_ptr<CCalOptionsDlg> dialog = MakeCalOptionsDlg(kind, parent);
        // Lent before Edit, because the plugin helpers of the dialog find no names and open no
        // chooser while the list is null. The list must outlive the dialog.
        dialog->PluginList = plugins;
        CCalConfig& cal = CCalConfig::Instance();
        // Only the general options go to the file at once; the others when the sheet saves.
        if (dialog->Edit(cal) == platform::IDOK && dynamic_cast<CCalConfigDlg*>(dialog.get()))
            cal.Write(CGlobal::Instance().m_calibrationSettingsFile);
    });
}

void EditCalReportOptions(std::int32_t kind, QWidget* parent)
{
    RunGuardedDialog([&] {
        std::unique_ptr<CCalOptionsDlg> dialog = MakeCalReportDlg(kind, parent);
        CCalConfig& cal = CCalConfig::Instance();
        // No test of the dialog type here, unlike the task options: OK in any report dialog writes
        // the whole CCalConfig to the file.
        if (dialog->Edit(cal) == platform::IDOK)
            cal.Write(CGlobal::Instance().m_calibrationSettingsFile);
    });
}
