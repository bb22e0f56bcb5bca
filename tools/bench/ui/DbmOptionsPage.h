#pragma once

#include "platform/ui/PropertyPage.h"
#include "tools/bench/DiskDrives.h"

#include <cstdint>
#include <string>
#include <vector>

class CDbmPropSheet;

namespace platform {
class SpinButton;
}

// The disk benchmark's options (template 248): the drive, the block size in KB and the blocks
// per file, and the file size they make. Leaving the page checks that the drive can hold the
// file and makes the work folder there.
class CDbmOptionsPage : public platform::PropertyPage
{
    Q_OBJECT
public:
    static constexpr int IDD = 248;
    enum : int
    {
        IDC_DRIVE = 1699,
        IDC_BLOCK_SIZE = 1703,
        IDC_BLOCK_SIZE_SPIN = 1704,
        IDC_BLOCKS = 1705,
        IDC_BLOCKS_SPIN = 1706,
        IDC_FILE_SIZE = 1707,
    };

    explicit CDbmOptionsPage(CDbmPropSheet& sheet);
    ~CDbmOptionsPage() override;

    void DoDataExchange(platform::DataExchange& dx) override;
    bool OnInitDialog() override;
    bool OnSetActive() override;
    bool OnKillActive() override;

    std::int32_t BlocksPerFile = 100;
    std::int32_t BlockSize = 4096; // KB
    std::int64_t FileSize = 0;
    std::string DriveRoot;

    const std::vector<diskdrives::Drive>& Drives() const { return m_drives; }

private:
    void FillDriveList();
    void ShowFileSize();

    CDbmPropSheet& m_wizard;
    std::vector<diskdrives::Drive> m_drives;
    platform::SpinButton* m_blockSizeSpin;
    platform::SpinButton* m_blocksSpin;
};
