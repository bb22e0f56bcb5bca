#pragma once

#include <cstdint>
#include <memory>

class CCalOptionsDlg;
class CCalPluginInfoList;
class QWidget;

// The option and report dialogs of a task kind, as the wizard's pages open them: the general
// options, or the calibration report options, for any kind without its own.
std::unique_ptr<CCalOptionsDlg> MakeCalOptionsDlg(std::int32_t kind, QWidget* parent);
std::unique_ptr<CCalOptionsDlg> MakeCalReportDlg(std::int32_t kind, QWidget* parent);

// Opens the report options of the kind over the settings; OK writes "Calibrator.ini" at once.
// An error the dialog raises is shown in an error box and changes nothing.
void EditCalReportOptions(std::int32_t kind, QWidget* parent);
// The same for the task options; only the general options write the file at once.
void EditCalTaskOptions(std::int32_t kind, QWidget* parent, const CCalPluginInfoList* plugins);
