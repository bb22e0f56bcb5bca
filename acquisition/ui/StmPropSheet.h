#pragma once

#include "acquisition/ui/StdPropSheet.h"

// The Stream To Memory wizard: the disk wizard's pages with this wizard's ids, a Memory page
// that limits the run to a share of the free memory, a File page without sector tools and a
// Yes/No browse question. Finish sets PreTrigPercent to 0 in the modes without trigger.
class CStmPropSheet : public CStreamPropSheet
{
    Q_OBJECT
public:
    static constexpr int kSheetId = 2820;

    CStmPropSheet(StreamWizardHost host, QWidget* parent = nullptr);
    ~CStmPropSheet() override;

    void Load(CConfig& config);
    void Store(CConfig& config) const;
};

// The Stream To Memory wizard over the settings: load, show, store on Finish. True on Finish.
bool RunStreamToMemoryWizard(QWidget* parent, StreamWizardHost host,
                             IRecordingHost::StreamWizardResult* result = nullptr);
