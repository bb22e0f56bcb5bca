#pragma once

#include "acquisition/ui/StreamWizardPage.h"

#include <string>

// "Select file options": whether the saved file is exported afterwards, where and how, and
// whether it is browsed. The disk wizard asks with a check and offers "acquire until aborted";
// the memory wizard asks with Yes/No radios.
class CStreamExportPage : public CStreamWizardPage
{
    Q_OBJECT
public:
    // browseYes/browseNo 0: a browse check (browseCheck) instead; untilAborted 0: none.
    struct Ids
    {
        int exportBox, folderLabel, folder, browse, formatLabel, format, perChannel, browseCheck, browseText,
            browseYes, browseNo, untilAborted;
    };
    CStreamExportPage(int templateId, CStreamPropSheet& sheet, const Ids& ids);

    std::int32_t Export = 0;
    std::string Folder;
    std::int32_t FormatIndex = -1;
    std::int32_t FormatId = 8;
    std::int32_t PerChannel = 0;
    std::int32_t BrowseAfter = 1;
    std::int32_t UntilAborted = 0;

    const Ids& ControlIds() const { return m_ids; }
    // The row of a format id in the export-format table, -1 when absent.
    static int FormatRow(int formatId);

protected:
    void DoDataExchange(platform::DataExchange& dx) override;
    bool OnInitDialog() override;
    bool OnKillActive() override;

private:
    void EnableControls();
    void Browse();

    Ids m_ids;
};
