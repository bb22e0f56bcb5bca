/*
 * Builds the disk wizard's pages and carries their values between the settings and the page
 * objects. The constructor creates the pages with their dialog and control ids, Load limits the
 * stored values to what the host describes and fills the pages, and Store copies the page values
 * back. Mode, pack mode and the save flag also go into m_data of the base sheet, and Store takes
 * the pack mode from there. RunStreamToDiskWizard keeps the order: construct, Load, show, then
 * Store.
 */
#include "acquisition/ui/StdPropSheet.h"

#include "acquisition/ui/StreamExportPage.h"
#include "acquisition/ui/StreamFilePage.h"
#include "acquisition/ui/StreamModePage.h"
#include "acquisition/ui/StreamMultiPage.h"
#include "acquisition/ui/StreamOptionsPage.h"
#include "acquisition/ui/StreamParamsPage.h"
#include "acquisition/ui/StreamSinglePage.h"
#include "acquisition/ui/StreamTitlePage.h"
#include "core/Config.h"
#include "core/Global.h"
#include "core/NumberFormat.h"
#include "platform/ui/Ids.h"
#include "resources/StringIds.h"

#include <algorithm>

using platform::IDC_STATIC;

CStdPropSheet::CStdPropSheet(StreamWizardHost host, QWidget* parent)
    : CStreamPropSheet(Kind::Disk, sid::StreamToDisk, kSheetId, std::move(host), parent)
{
    // The ids stand in page order and must match the ids given to the pages below. The zero in the
    // seventh slot is where the memory wizard lists its memory page; this sheet creates none.
    m_layout = {227, 221, 225, 230, 229, 224, 0, 228, 238, 226, 0x200DC};
    m_welcome = std::make_unique<CStreamTitlePage>(227, *this, 1560, 1611);
    m_mode = std::make_unique<CStreamModePage>(221, *this, 1562);
    m_single = std::make_unique<CStreamSinglePage>(
        225, *this, CStreamSinglePage::Ids{1567, 1569, 1573, 1568, 1570, 1566});
    m_multi = std::make_unique<CStreamMultiPage>(
        230, *this, CStreamMultiPage::Ids{1574, 1582, 1687, 1575, 1583, 1576, 1584, 1578});
    m_params = std::make_unique<CStreamParamsPage>(
        229, *this,
        CStreamParamsPage::Ids{1594, 1595, 1596, 1600, IDC_STATIC, 1597, 1598, 1599, 1603, 1601, 1602});
    m_options = std::make_unique<CStreamOptionsPage>(
        224, *this, CStreamOptionsPage::Ids{1587, 1588, 1749, 1748, 2267, 2268, 2269});
    m_file = std::make_unique<CStreamFilePage>(228, *this,
                                               CStreamFilePage::Ids{1613, 1615, 1604, 1616, 1605, 1606, 1617,
                                                                    1608, 1618, 1607, 1621, 1612, 1689, 1688,
                                                                    1611, 1690});
    // The three zeros are browseText, browseYes and browseNo, so the export page builds a single
    // browse check (1629). The last id, 1628, adds the check for acquiring until aborted.
    m_export = std::make_unique<CStreamExportPage>(
        238, *this, CStreamExportPage::Ids{1623, 1626, 1625, 1627, 1630, 1631, 1624, 1629, 0, 0, 0, 1628});
    m_finish = std::make_unique<CStreamTitlePage>(226, *this, 1561, 0);
    AddPages();
}

CStdPropSheet::~CStdPropSheet() = default;

void CStdPropSheet::Load(CConfig& config, bool quickStart)
{
    // Either reason hides the page. As the choice lands in HideWelcome, Store also saves a hide
    // that came from quickStart, unless the page's value changes before Finish.
    const bool hide = quickStart || config.StreamToDiskHideWelcomePage;
    m_welcome->HideWelcome = hide ? 1 : 0;
    SetStartPage(hide ? 1 : 0);
    int mode = config.StreamToDiskMode;
    // Mode 0 needs a host with triggered streaming; without it the wizard opens in mode 1. The
    // clamp then limits a stored value beyond the last mode, so 7 opens as 3.
    if (mode == 0 && !m_host.triggeredStreaming)
        mode = 1;
    m_mode->Mode = std::clamp(mode, 0, 3);
    m_data.mode = m_mode->Mode;

    // The byte limit becomes a limit in samples per channel: 4,000,000 bytes with 2 bytes per
    // sample and 2 channels give 1,000,000. The max with 1 avoids a division by zero when no
    // channel is enabled.
    const std::int64_t maxSamples =
        std::int64_t(config.MaxBytesPerTransfer) / std::max(m_host.bytesPerSample * m_host.channelCount, 1);
    // Keep this ahead of ClampMulti, which reads MinSamplesPerRecord: Load itself never assigns
    // that field. The same holds for EnableHeaders, whose setting is handed over here.
    LoadBoardLimits(maxSamples, config.StreamEnableHeaders);
    CStreamSinglePage& single = *m_single;
    ClampSingle(config.AutoDmaSamplesPerTransfer, config.AutoDmaSamplesPerTransferUnits, maxSamples,
                single.SamplesPerTransfer, single.Unit);
    // The settings take the limited size and unit now, so the correction remains even when the
    // user cancels.
    config.AutoDmaSamplesPerTransfer = static_cast<std::uint32_t>(single.SamplesPerTransfer);
    config.AutoDmaSamplesPerTransferUnits = single.Unit;
    single.TransfersPerAcquisition = config.AutoDmaTransfersPerAcquisition;

    CStreamMultiPage& multi = *m_multi;
    // Both counts go into the page first because ClampMulti works on the page's fields; the
    // settings then take the results.
    multi.SamplesPerRecord = config.StreamSamplesPerRecord;
    multi.RecordsPerTransfer = config.StreamRecordsPerTransfer;
    ClampMulti(multi.MinSamplesPerRecord, maxSamples, multi.SamplesPerRecord, multi.RecordsPerTransfer);
    config.StreamSamplesPerRecord = multi.SamplesPerRecord;
    config.StreamRecordsPerTransfer = multi.RecordsPerTransfer;
    multi.TransfersPerAcquisition = config.StreamTransfersPerAcquisition;

    CStreamOptionsPage& options = *m_options;
    options.UpdateDisplay = config.StreamUpdateDisplay ? 1 : 0;
    // A host without streaming gets 0 whatever the setting says. Store then saves the setting as
    // off if the page still holds 0 at Finish; Interleave below follows the same rule.
    options.DataSource = m_host.streaming && config.EnableFifoStreaming ? 1 : 0;
    options.Interleave = m_host.sampleInterleave && config.StreamEnableSampleInterleave ? 1 : 0;
    options.Packing = config.StreamEnableSamplePacking ? 1 : 0;
    m_data.packMode = config.StreamSamplePackingModeId;

    CStreamFilePage& file = *m_file;
    file.Save = config.StreamSaveToFile ? 1 : 0;
    m_data.save = file.Save;
    // The name is made anew from the time at each Load and is not a setting, so Store leaves it
    // out.
    file.FileName = FileTimestampText(false);
    // An empty setting falls back to the user data root. Store saves the page's folder, so after
    // Finish the setting holds a real path instead of staying empty.
    file.Directory =
        config.AutoDmaFolder.empty() ? CGlobal::Instance().m_userDataRoot.string() : config.AutoDmaFolder;

    CStreamExportPage& exportPage = *m_export;
    exportPage.FormatId = config.StreamExportFormat;
    // An id missing from the table gives row -1, while FormatId keeps the stored id.
    exportPage.FormatIndex = CStreamExportPage::FormatRow(config.StreamExportFormat);
    exportPage.Export = config.StreamEnableExport ? 1 : 0;
    exportPage.PerChannel = config.StreamExportMergeRecords ? 1 : 0;
    exportPage.Folder = config.StreamExportFolder;
    InitSharedData();
    exportPage.BrowseAfter = config.AutoDmaShowViewDlg ? 1 : 0;
    exportPage.UntilAborted = config.StreamAcquireUntilAborted ? 1 : 0;
}

void CStdPropSheet::Store(CConfig& config) const
{
    const int mode = m_mode->Mode;
    config.StreamToDiskHideWelcomePage = m_welcome->HideWelcome != 0;
    config.StreamToDiskMode = mode;
    // Of the four modes, only 0 waits for a trigger.
    config.AutoDmaWaitTrigger = mode == 0;
    config.AutoDmaSamplesPerTransfer = static_cast<std::uint32_t>(m_single->SamplesPerTransfer);
    config.AutoDmaSamplesPerTransferUnits = m_single->Unit;
    config.AutoDmaTransfersPerAcquisition = m_single->TransfersPerAcquisition;
    config.StreamSamplesPerRecord = m_multi->SamplesPerRecord;
    config.StreamRecordsPerTransfer = m_multi->RecordsPerTransfer;
    config.StreamTransfersPerAcquisition = m_multi->TransfersPerAcquisition;
    // No page holds this count, so each Finish resets it to 1.
    config.StreamAcquisitionsToComplete = 1;
    // Modes 0, 1 and 2 all write 0 here, unlike the memory wizard, which leaves this setting alone
    // in modes 0 and 1.
    config.AutoDmaMode = mode == 3 ? 1 : 0;
    config.StreamEnableHeaders = m_multi->EnableHeaders != 0;
    config.EnableFifoStreaming = m_options->DataSource == 1;
    config.StreamUpdateDisplay = m_options->UpdateDisplay != 0;
    config.StreamEnableSampleInterleave = m_options->Interleave != 0;
    config.StreamEnableSamplePacking = m_options->Packing != 0;
    config.StreamSamplePackingModeId = m_data.packMode;
    config.StreamSaveToFile = m_file->Save != 0;
    config.AutoDmaFolder = m_file->Directory;
    config.StreamEnableExport = m_export->Export != 0;
    config.StreamExportFolder = m_export->Folder;
    config.StreamExportFormat = m_export->FormatId;
    config.StreamExportMergeRecords = m_export->PerChannel != 0;
    config.AutoDmaShowViewDlg = m_export->BrowseAfter != 0;
    config.StreamAcquireUntilAborted = m_export->UntilAborted != 0;
}

bool RunStreamToDiskWizard(QWidget* parent, StreamWizardHost host, bool quickStart,
                           IRecordingHost::StreamWizardResult* result)
{
    CConfig& config = CConfig::Instance();
    // The host is moved into the sheet, so the parameter must not be used after this line.
    CStdPropSheet sheet(std::move(host), parent);
    sheet.Load(config, quickStart);
    if (sheet.DoModal() != platform::ID_WIZFINISH)
        return false;
    sheet.Store(config);
    // The file name is in no setting, so result is the caller's only way to get it; without a
    // result it is lost with the sheet. Nothing is written to result unless the user finishes.
    if (result) {
        result->fileName = sheet.FilePage().FileName;
        // This wizard has no memory page to work out a number of transfers, so it reports 0.
        result->transfersToMake = 0;
    }
    return true;
}
