#pragma once

#include "platform/ui/PropertyPage.h"

#include <cstdint>

class CCalPluginInfoList;
class CCalPropSheet;

// The mode page of the R&D and station programs: any set of task kinds the master board can
// perform. Holds the task mask the sheet saves as TaskIds and the current task kind.
class CCalModeBatchPage : public platform::PropertyPage
{
    Q_OBJECT
public:
    enum
    {
        IDD = 295
    };

    explicit CCalModeBatchPage(CCalPropSheet& sheet);

    std::uint32_t m_selectedMask = 0;
    std::uint32_t m_listedMask = 0;
    std::int32_t m_currentKind = 0;
    const CCalPluginInfoList* m_pluginList = nullptr;

    bool OnSetActive() override;
    bool OnKillActive() override;

private:
    CCalPropSheet& m_sheet;
};
