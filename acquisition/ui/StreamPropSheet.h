#pragma once

#include "acquisition/ui/StreamWizardData.h"
#include "acquisition/ui/StreamWizardHost.h"
#include "platform/ui/PropertySheet.h"

#include <cstdint>
#include <memory>
#include <vector>

class CStreamExportPage;
class CStreamFilePage;
class CStreamMemoryPage;
class CStreamModePage;
class CStreamMultiPage;
class CStreamOptionsPage;
class CStreamParamsPage;
class CStreamSinglePage;
class CStreamTitlePage;
class CStreamWizardPage;
struct VolumeFacts;

// What the Stream To Disk and Stream To Memory wizards share: the pages in their order, the
// shared block, the byte counts of a transfer and the checks of Finish. The two wizards differ
// in their control ids, the memory page and the sector tools of the File page.
class CStreamPropSheet : public platform::PropertySheet
{
    Q_OBJECT
public:
    enum class Kind
    {
        Disk,
        Memory
    };
    // Template ids of one wizard's pages and its help contexts.
    struct Layout
    {
        int welcome, mode, single, multi, params, options, memory, file, exportPage, finish;
        std::uint32_t noPageContext;
    };

    CStreamPropSheet(Kind kind, std::uint32_t captionId, int sheetId, StreamWizardHost host, QWidget* parent);
    ~CStreamPropSheet() override;

    bool IsMemoryWizard() const { return m_kind == Kind::Memory; }
    const StreamWizardHost& Host() const { return m_host; }
    StreamWizardData& Data() { return m_data; }

    int SinglePageId() const { return m_layout.single; }
    int MultiPageId() const { return m_layout.multi; }
    int FilePageId() const { return m_layout.file; }
    int ExportPageId() const { return m_layout.exportPage; }
    int FinishPageId() const { return m_layout.finish; }

    CStreamTitlePage& WelcomePage() { return *m_welcome; }
    CStreamModePage& ModePage() { return *m_mode; }
    CStreamSinglePage& SinglePage() { return *m_single; }
    CStreamMultiPage& MultiPage() { return *m_multi; }
    CStreamParamsPage& ParamsPage() { return *m_params; }
    CStreamOptionsPage& OptionsPage() { return *m_options; }
    CStreamMemoryPage* MemoryPage() { return m_memory.get(); }
    CStreamFilePage& FilePage() { return *m_file; }
    CStreamExportPage& ExportPage() { return *m_export; }
    CStreamTitlePage& FinishPage() { return *m_finish; }

    // Enabled input channels of the settings.
    int EnabledChannels() const;
    // The pack mode the run streams with: the shared one when packing is on and the board
    // supports it, else 0.
    int PackMode() const;
    // Bytes of that many samples at the run's sample width: 1 (pack mode 1) or 1.5 (mode 2), else
    // the board's bytes per sample.
    std::int64_t SampleBytes(std::int64_t samples) const;
    // 8 x bytes per sample, 8 or 12 by the shared pack mode.
    int BitsPerSample() const;
    // Samples per channel of one transfer (record headers included).
    std::int64_t SamplesPerTransfer() const;
    // Samples of one record with its header samples.
    std::int64_t RecordSamples() const;
    std::int64_t GetBytesPerTransfer() const;
    std::int32_t GetTransfersPerAcquisition() const;
    // The whole run as the File page shows it: transfers x bytes per transfer.
    std::int64_t RequiredBytes() const;

    bool ValidateFinish();
    bool CheckBusSpeed();
    void FixSectorAlignment();

    // A FAT volume (vfat, msdos): its files stop short of 4 GiB. exFAT is none.
    static bool IsFatVolume(const VolumeFacts& facts);

    // The help context of the active page.
    std::uint32_t ActiveHelpContext() const;

protected:
    bool OnHelpInfo() override;
    // Adds the pages the derived wizard made, in their order, with their headers and targets.
    void AddPages();
    // Samples per transfer from the settings: at least 1024 (unit K), at most the maximum; the
    // unit stays M only from 1 Mi samples on.
    static void ClampSingle(std::uint32_t stored, std::int32_t storedUnit, std::int64_t maximum,
                            std::int64_t& samples, std::int32_t& unit);
    // Samples per record and records per transfer from the settings, their product at most the
    // maximum (64-bit); a samples-per-record of 0 becomes the minimum.
    static void ClampMulti(std::uint32_t minimum, std::int64_t maximum, std::uint32_t& samples,
                           std::int32_t& records);
    // The record pages' limits and headers from the master board.
    void LoadBoardLimits(std::int64_t maxSamplesPerTransfer, bool headers);

    // The shared block from the loaded pages, as the record pages would leave it.
    void InitSharedData();
    // Activates the page with the template id and puts the focus on a control.
    void ActivatePage(int templateId, int controlId);

    Kind m_kind;
    Layout m_layout;
    StreamWizardHost m_host;
    StreamWizardData m_data{};
    std::unique_ptr<CStreamTitlePage> m_welcome;
    std::unique_ptr<CStreamModePage> m_mode;
    std::unique_ptr<CStreamSinglePage> m_single;
    std::unique_ptr<CStreamMultiPage> m_multi;
    std::unique_ptr<CStreamParamsPage> m_params;
    std::unique_ptr<CStreamOptionsPage> m_options;
    std::unique_ptr<CStreamMemoryPage> m_memory;
    std::unique_ptr<CStreamFilePage> m_file;
    std::unique_ptr<CStreamExportPage> m_export;
    std::unique_ptr<CStreamTitlePage> m_finish;
};
