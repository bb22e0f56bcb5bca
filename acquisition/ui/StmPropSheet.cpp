/*
 * Runs the memory wizard in the same steps as the disk wizard, but over its own group of settings.
 * The constructor creates ten pages, Load limits the stored sizes and fills the pages, and Store
 * writes them back after Finish. Two settings, AutoDmaMode and AutoDmaWaitTrigger, are shared with
 * the disk wizard, so the wizard that finished last decides them. The number of transfers comes
 * from the memory page and leaves through the result, not through the settings.
 */
#include "acquisition/ui/StmPropSheet.h"

#include "acquisition/ui/StreamExportPage.h"
#include "acquisition/ui/StreamFilePage.h"
#include "acquisition/ui/StreamMemoryPage.h"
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
#include <cmath>

CStmPropSheet::CStmPropSheet(StreamWizardHost host, QWidget* parent)
    : CStreamPropSheet(Kind::Memory, sid::StreamToMemory, kSheetId, std::move(host), parent)
{
    // Same slot order as in the disk wizard, with the seventh slot filled by the memory page, 308.
    // An id changed here must change in the page's constructor call too.
    m_layout = {302, 303, 304, 305, 306, 307, 308, 309, 310, 311, 0x20138};
    m_welcome = std::make_unique<CStreamTitlePage>(302, *this, 2091, 2092);
    m_mode = std::make_unique<CStreamModePage>(303, *this, 2095);
    m_single = std::make_unique<CStreamSinglePage>(
        304, *this, CStreamSinglePage::Ids{2098, 2103, 2099, 2100, 2102, 2101});
    m_multi = std::make_unique<CStreamMultiPage>(
        305, *this, CStreamMultiPage::Ids{2115, 2116, 2117, 2118, 2119, 2120, 2121, 2122});
    m_params = std::make_unique<CStreamParamsPage>(
        306, *this, CStreamParamsPage::Ids{2104, 2107, 2105, 2106, 2114, 2109, 2108, 2110, 2111, 2113, 2112});
    m_options = std::make_unique<CStreamOptionsPage>(
        307, *this, CStreamOptionsPage::Ids{2083, 2084, 2085, 2086, 2263, 2264, 2265});
    m_memory = std::make_unique<CStreamMemoryPage>(308, *this);
    m_file = std::make_unique<CStreamFilePage>(
        309, *this,
        CStreamFilePage::Ids{2056, 2057, 2058, 2059, 2060, 2061, 2062, 2063, 2065, 2066, 0, 0, 0, 0, 0, 0});
    // The nonzero browseYes id, 2135, makes the export page build the Yes/No pair in place of the
    // browse check. The closing 0 leaves out the check for acquiring until aborted, so this wizard
    // neither loads nor stores that choice.
    m_export = std::make_unique<CStreamExportPage>(
        310, *this, CStreamExportPage::Ids{2127, 2128, 2129, 2130, 2131, 2132, 2133, 0, 2134, 2135, 2136, 0});
    m_finish = std::make_unique<CStreamTitlePage>(311, *this, 2072, 0);
    AddPages();
}

CStmPropSheet::~CStmPropSheet() = default;

void CStmPropSheet::Load(CConfig& config)
{
    const bool hide = config.HideWelcomePage;
    m_welcome->HideWelcome = hide ? 1 : 0;
    // Unlike the disk wizard there is no quick start: the stored setting alone decides whether the
    // wizard opens at page 0 or 1.
    SetStartPage(hide ? 1 : 0);
    int mode = config.StmMode;
    if (mode == 0 && !m_host.triggeredStreaming)
        mode = 1; // for this wizard only: the stored mode stays
    // The page gets a mode from 0 to 3, so a stored 5 opens as 3. The replaced or clamped mode
    // reaches the settings through Store, after Finish.
    m_mode->Mode = std::clamp(mode, 0, 3);
    m_data.mode = m_mode->Mode;

    // The transfer limit in samples per channel: 1,000,000 bytes with 2 bytes per sample and 1
    // channel allow 500,000. A product of 0 counts as 1, which keeps the division valid.
    const std::int64_t maxSamples =
        std::int64_t(config.MaxBytesPerTransfer) / std::max(m_host.bytesPerSample * m_host.channelCount, 1);
    // Comes before the clamps because ClampMulti takes the page's MinSamplesPerRecord, which no
    // line of Load sets.
    LoadBoardLimits(maxSamples, config.MultiEnableHeaders);
    CStreamSinglePage& single = *m_single;
    ClampSingle(config.SingleSamplesPerTransfer, config.SingleSamplesPerTransferUnits, maxSamples,
                single.SamplesPerTransfer, single.Unit);
    // Written at once, before the wizard is shown, so the limited size and unit stay even after
    // Cancel. The record counts below are treated the same way.
    config.SingleSamplesPerTransfer = static_cast<std::uint32_t>(single.SamplesPerTransfer);
    config.SingleSamplesPerTransferUnits = single.Unit;
    single.TransfersPerAcquisition = config.SingleTransfersPerAcquisition;

    CStreamMultiPage& multi = *m_multi;
    multi.SamplesPerRecord = config.MultiSamplesPerRecord;
    multi.RecordsPerTransfer = config.MultiRecordsPerTransfer;
    ClampMulti(multi.MinSamplesPerRecord, maxSamples, multi.SamplesPerRecord, multi.RecordsPerTransfer);
    config.MultiSamplesPerRecord = multi.SamplesPerRecord;
    config.MultiRecordsPerTransfer = multi.RecordsPerTransfer;
    multi.TransfersPerAcquisition = config.MultiTransfersPerAcquisition;

    CStreamOptionsPage& options = *m_options;
    options.UpdateDisplay = config.OptionsUpdateDisplay ? 1 : 0;
    // The stored choice counts only where the host supports it: with streaming absent and the
    // setting on, the page still starts at 0. Interleave is tied to its own host flag in the same
    // way.
    options.DataSource = m_host.streaming && config.OptionsEnableFifoStreaming ? 1 : 0;
    options.Interleave = m_host.sampleInterleave && config.OptionsEnableSampleInterleave ? 1 : 0;
    options.Packing = config.StmEnableSamplePacking ? 1 : 0;
    m_data.packMode = config.StmSamplePackingModeId;

    // The host may leave this callback unset, hence the test. It is called for its effect alone,
    // as no value is taken from it.
    if (m_host.freeMemory)
        m_host.freeMemory();
    // The page works in whole percent while the setting can hold a fraction: 49.6 becomes 50, and
    // 62.5 becomes 63 because lround rounds halves away from zero. Store writes the whole number,
    // so a fraction does not survive Finish.
    m_memory->Percent = static_cast<std::int32_t>(std::lround(config.MemoryAllocPercent));

    CStreamFilePage& file = *m_file;
    file.Save = config.SaveToFile ? 1 : 0;
    m_data.save = file.Save;
    file.FileName = FileTimestampText(false);
    // As in the disk wizard, an empty folder is replaced by the user data root, and Store then
    // saves that path.
    file.Directory =
        config.FileFolder.empty() ? CGlobal::Instance().m_userDataRoot.string() : config.FileFolder;

    CStreamExportPage& exportPage = *m_export;
    exportPage.FormatId = config.StmExportFormat;
    // Row and id are kept apart: an id that the table lacks selects no row (-1) but remains in
    // FormatId for Store.
    exportPage.FormatIndex = CStreamExportPage::FormatRow(config.StmExportFormat);
    exportPage.Export = config.ExportFile ? 1 : 0;
    exportPage.PerChannel = config.StmExportMergeRecords ? 1 : 0;
    exportPage.Folder = config.ExportFolder;
    exportPage.BrowseAfter = config.ExportDisplayFile ? 1 : 0;
    InitSharedData();
}

void CStmPropSheet::Store(CConfig& config) const
{
    const int mode = m_mode->Mode;
    config.HideWelcomePage = m_welcome->HideWelcome != 0;
    config.StmMode = mode;
    // Modes 0 and 1 do not touch AutoDmaMode: if it was 1 before, it is still 1 after finishing in
    // mode 1. Only mode 2 clears it and only mode 3 sets it.
    if (mode == 2)
        config.AutoDmaMode = 0;
    else if (mode == 3)
        config.AutoDmaMode = 1;
    config.AutoDmaWaitTrigger = mode == 0;
    config.SingleSamplesPerTransfer = static_cast<std::uint32_t>(m_single->SamplesPerTransfer);
    config.SingleSamplesPerTransferUnits = m_single->Unit;
    config.SingleTransfersPerAcquisition = m_single->TransfersPerAcquisition;
    config.MultiSamplesPerRecord = m_multi->SamplesPerRecord;
    config.MultiRecordsPerTransfer = m_multi->RecordsPerTransfer;
    config.MultiTransfersPerAcquisition = m_multi->TransfersPerAcquisition;
    config.MultiEnableHeaders = m_multi->EnableHeaders != 0;
    config.OptionsEnableFifoStreaming = m_options->DataSource == 1;
    config.OptionsUpdateDisplay = m_options->UpdateDisplay != 0;
    config.OptionsEnableSampleInterleave = m_options->Interleave != 0;
    config.StmEnableSamplePacking = m_options->Packing != 0;
    // The pack mode has no field on the options page here; it is loaded into m_data and read back
    // from it.
    config.StmSamplePackingModeId = m_data.packMode;
    config.MemoryAllocPercent = m_memory->Percent;
    config.SaveToFile = m_file->Save != 0;
    config.FileFolder = m_file->Directory;
    config.ExportFile = m_export->Export != 0;
    config.ExportFolder = m_export->Folder;
    config.StmExportFormat = m_export->FormatId;
    config.StmExportMergeRecords = m_export->PerChannel != 0;
    config.ExportDisplayFile = m_export->BrowseAfter != 0;
}

bool RunStreamToMemoryWizard(QWidget* parent, StreamWizardHost host,
                             IRecordingHost::StreamWizardResult* result)
{
    CConfig& config = CConfig::Instance();
    CStmPropSheet sheet(std::move(host), parent);
    sheet.Load(config);
    // Any other way of closing returns before Store and leaves result untouched. The limited sizes
    // that Load wrote stay in the settings.
    if (sheet.DoModal() != platform::ID_WIZFINISH)
        return false;
    sheet.Store(config);
    if (result) {
        result->fileName = sheet.FilePage().FileName;
        // The pointer is used without a test because the constructor always creates the memory
        // page. The count must be copied out now, since the sheet and its pages end with this
        // function.
        result->transfersToMake = sheet.MemoryPage()->TransfersToMake;
    }
    return true;
}
