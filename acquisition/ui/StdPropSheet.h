#pragma once

#include "acquisition/IRecordingHost.h"
#include "acquisition/ui/StreamPropSheet.h"

#include <string>

class CConfig;

// The Stream To Disk wizard: nine pages that collect a disk streaming run's mode, records,
// board settings, transfer options, file and export. Load fills the pages from the settings
// (writing clamped values back at once); Store writes them back after Finish only.
class CStdPropSheet : public CStreamPropSheet
{
    Q_OBJECT
public:
    static constexpr int kSheetId = 2269;

    CStdPropSheet(StreamWizardHost host, QWidget* parent = nullptr);
    ~CStdPropSheet() override;

    // quickStart: the welcome page is skipped and stays hidden.
    void Load(CConfig& config, bool quickStart);
    void Store(CConfig& config) const;
};

// The Stream To Disk wizard over the settings: load, show, store on Finish. True on Finish, with
// the run's file name in result.
bool RunStreamToDiskWizard(QWidget* parent, StreamWizardHost host, bool quickStart,
                           IRecordingHost::StreamWizardResult* result = nullptr);
