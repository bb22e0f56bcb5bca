#pragma once

#include "acquisition/ui/StreamWizardPage.h"

#include <cstdint>
#include <string>

class QTimer;

// "Save to file": whether and where the run is saved, the free and required bytes and, for the
// disk wizard, the sector alignment of a transfer with its status line and Fix button.
class CStreamFilePage : public CStreamWizardPage
{
    Q_OBJECT
public:
    // The memory wizard's page has no sector tools: those ids are 0.
    struct Ids
    {
        int save, nameLabel, name, dirLabel, dir, browse, freeLabel, free, requiredLabel, required,
            sectorsLabel, sectors, status, icon, format, fix;
    };
    CStreamFilePage(int templateId, CStreamPropSheet& sheet, const Ids& ids);
    ~CStreamFilePage() override;

    std::int32_t Save = 1;
    std::string FileName;
    std::string Directory;
    std::int64_t FreeBytes = -1;
    std::int64_t RequiredBytes = 0;
    std::int64_t BytesPerTransfer = 0;

    const Ids& ControlIds() const { return m_ids; }
    // The status line's string id and icon (211 warning, 245 error, 243 OK), 0 before the first.
    std::uint32_t StatusStringId() const { return m_status; }
    int StatusIcon() const { return m_icon; }
    bool TimerRunning() const;
    // The 1000 ms refresh of the free space.
    void OnTimerTick();

protected:
    void DoDataExchange(platform::DataExchange& dx) override;
    bool OnInitDialog() override;
    bool OnSetActive() override;
    bool OnKillActive() override;
    int OnWizardNext() override;

private:
    bool SectorTools() const { return m_ids.status != 0; }
    void EnableControls();
    void RefreshFree(bool always);
    void RefreshStatus();
    void Browse();
    void Fix();

    Ids m_ids;
    QTimer* m_timer;
    std::string m_shownDirectory; // what the free space and status were worked out for
    std::uint32_t m_status = 0;
    int m_icon = 0;
};
