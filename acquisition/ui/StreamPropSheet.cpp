/*
 * Holds the rules common to both streaming wizards: the pages they show, the bytes a transfer
 * takes and whether the run may start. The byte counts are computed on demand from the pages'
 * fields, the shared m_data and the host's board facts, so a changed page field shows in the next
 * call. A derived wizard has to fill m_layout and the page pointers before AddPages, and load the
 * pages before InitSharedData. ValidateFinish checks memory, bus speed and disk in that order, and
 * a refusal takes the user to the page concerned.
 */
#include "acquisition/ui/StreamPropSheet.h"

#include "acquisition/StreamGeometry.h"
#include "acquisition/VolumeFacts.h"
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
#include "core/LogFile.h"
#include "core/NumberFormat.h"
#include "core/NumericHelpers.h"
#include "core/ResString.h"
#include "core/ui/HtmlHelpDialog.h"
#include "core/ui/SendKeyStroke.h"
#include "core/ui/WizardArt.h"
#include "platform/ui/Ids.h"
#include "platform/ui/Prompts.h"
#include "resources/StringIds.h"

#include <QLinearGradient>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace {

// 2^32 bytes. FAT keeps a file's size in 32 bits, so a file of exactly this size is already too
// large and the comparison has to be >=.
constexpr std::int64_t kFatLimit = 0x100000000LL;

} // namespace

CStreamPropSheet::CStreamPropSheet(Kind kind, std::uint32_t captionId, int sheetId, StreamWizardHost host,
                                   QWidget* parent)
    : platform::PropertySheet(LoadResString(captionId), parent, 0, sheetId), m_kind(kind),
      m_host(std::move(host))
{
    SetWizard97(WizardWatermark(), WizardHeaderMark());
    SetHasFinish(true);
    SetHelpButton(true);
    // Help asks by F1, which the sheet answers with the active page's topic.
    OnClicked(platform::ID_HELP, [] { SendKeyStroke(0x70); });
}

// Defaulted here and not in the header, because the unique_ptr members need the complete page
// types, which the header only forward-declares.
CStreamPropSheet::~CStreamPropSheet() = default;

// Expects m_layout and the page pointers to be set. The mode, single, multi, params, options, file
// and export pages are dereferenced unchecked; the memory page may be null, as in a wizard without
// one.
void CStreamPropSheet::AddPages()
{
    const auto header = [](CStreamWizardPage& page, std::uint32_t title, std::uint32_t subtitle) {
        page.SetHeader(LoadResString(title), LoadResString(subtitle));
    };
    const bool memory = IsMemoryWizard();
    header(*m_mode, memory ? sid::StmTitleMode : sid::StdTitleMode,
           memory ? sid::StmSubtitleMode : sid::StdSubtitleMode);
    header(*m_single, memory ? sid::StmTitleSingle : sid::StdTitleSingle,
           memory ? sid::StmSubtitleSingle : sid::StdSubtitleSingle);
    header(*m_multi, memory ? sid::StmTitleMulti : sid::StdTitleMulti,
           memory ? sid::StmSubtitleMulti : sid::StdSubtitleMulti);
    header(*m_params, memory ? sid::StmTitleParams : sid::StdTitleParams,
           memory ? sid::StmSubtitleParams : sid::StdSubtitleParams);
    header(*m_options, memory ? sid::StmTitleOptions : sid::StdTitleOptions,
           memory ? sid::StmSubtitleOptions : sid::StdSubtitleOptions);
    if (m_memory)
        header(*m_memory, sid::StmTitleMemory, sid::StmSubtitleMemory);
    header(*m_file, memory ? sid::StmTitleFile : sid::StdTitleFile,
           memory ? sid::StmSubtitleFile : sid::StdSubtitleFile);
    header(*m_export, memory ? sid::StmTitleExport : sid::StdTitleExport,
           memory ? sid::StmSubtitleExport : sid::StdSubtitleExport);
    m_single->SetTargets(m_layout.mode, m_layout.params);
    m_multi->SetTargets(m_layout.mode, m_layout.params);
    // The file page's neighbour differs by wizard: the memory page comes before it in one, the
    // options page in the other.
    m_file->SetTargets(memory ? m_layout.memory : m_layout.options, 0);
    // This list fixes the page order; a null entry is left out, which moves the later pages down
    // by one index.
    for (platform::PropertyPage* page : std::initializer_list<platform::PropertyPage*>{
             m_welcome.get(), m_mode.get(), m_single.get(), m_multi.get(), m_params.get(), m_options.get(),
             m_memory.get(), m_file.get(), m_export.get(), m_finish.get()})
        if (page)
            AddPage(page);
}

void CStreamPropSheet::ClampSingle(std::uint32_t stored, std::int32_t storedUnit, std::int64_t maximum,
                                   std::int64_t& samples, std::int32_t& unit)
{
    if (stored < 1024) {
        samples = 1024;
        unit = 0;
        return;
    }
    samples = std::min<std::int64_t>(stored, maximum);
    // Below 1 Mi samples a count in M would shift down to 0, so the unit falls back to K. A stored
    // 3000000 with a maximum of 2097152 becomes 2097152 and keeps its unit; 500000 is shown in K.
    unit = samples >= 0x100000 ? storedUnit : 0;
}

void CStreamPropSheet::ClampMulti(std::uint32_t minimum, std::int64_t maximum, std::uint32_t& samples,
                                  std::int32_t& records)
{
    // Must come before the division below, which would otherwise divide by zero.
    if (samples == 0)
        samples = std::max<std::uint32_t>(minimum, 1);
    if (records < 1)
        records = 1;
    // Records give way first: 4096 samples x 1000 records against a maximum of 1048576 leaves 256
    // records. Only when a single record is already too long does the quotient reach 0, and the
    // record itself is then cut to the maximum.
    if (std::int64_t(samples) * records > maximum) {
        records = static_cast<std::int32_t>(maximum / samples);
        if (records < 1) {
            samples = static_cast<std::uint32_t>(std::max<std::int64_t>(maximum, 1));
            records = 1;
        }
    }
}

void CStreamPropSheet::LoadBoardLimits(std::int64_t maxSamplesPerTransfer, bool headers)
{
    m_single->MaxSamplesPerTransfer = maxSamplesPerTransfer;
    CStreamMultiPage& multi = *m_multi;
    multi.MaxSamplesPerTransfer = maxSamplesPerTransfer;
    // Without a board the multi page keeps the record limits it already has.
    if (m_host.boardPresent) {
        multi.MinSamplesPerRecord = m_host.minSamplesPerRecord;
        // 16 samples are held back from the channel's memory, so 1048576 gives 1048560. The test
        // against 16 keeps the unsigned subtraction from wrapping, and the cap makes the result
        // fit 32 bits.
        multi.MaxSamplesPerRecord = static_cast<std::uint32_t>(std::min<std::uint64_t>(
            m_host.maxSamplesPerChannel > 16 ? m_host.maxSamplesPerChannel - 16 : 16, UINT32_MAX));
        multi.MaxRecordsPerTransfer = m_host.maxRecordsPerTransfer;
    }
    multi.HeadersSupported = m_host.recordHeaders;
    multi.EnableHeaders = m_host.recordHeaders && headers ? 1 : 0;
}

void CStreamPropSheet::InitSharedData()
{
    m_data.mode = m_mode->Mode;
    m_data.samplesPerRecord = m_multi->SamplesPerRecord;
    // Modes below 2 take their counts from the single page, the others from the multi page; the
    // same split runs through the methods below.
    if (m_data.mode < 2) {
        m_data.transferSamples = static_cast<std::int32_t>(m_single->SamplesPerTransfer);
        m_data.transfers = m_single->TransfersPerAcquisition;
        m_data.totalSamples = m_single->SamplesPerTransfer * m_single->TransfersPerAcquisition;
    } else {
        m_data.transferSamples =
            static_cast<std::int32_t>(std::int64_t(m_multi->RecordsPerTransfer) * m_multi->SamplesPerRecord);
        m_data.transfers = m_multi->TransfersPerAcquisition;
        // Widened before the first multiplication: 1000 records x 1000 transfers x 4096 samples is
        // 4096000000, more than a signed 32-bit integer holds.
        m_data.totalSamples = std::int64_t(m_multi->RecordsPerTransfer) * m_multi->TransfersPerAcquisition *
                              m_multi->SamplesPerRecord;
    }
    m_data.save = m_file->Save;
}

int CStreamPropSheet::EnabledChannels() const
{
    return EnabledChannelCount(CConfig::Instance());
}

int CStreamPropSheet::PackMode() const
{
    // The shared pack mode can still be set while packing is switched off or no board is present,
    // so it is passed on together with that condition instead of being returned directly.
    return EffectivePackMode(m_host.boardPresent && m_options->Packing != 0, m_data.packMode,
                             m_host.packingSupported);
}

std::int64_t CStreamPropSheet::SampleBytes(std::int64_t samples) const
{
    // Asks for one channel and one record, so the caller must already have multiplied by the
    // channels.
    return StreamBytesPerTransfer(1, 1, samples, PackMode(), m_host.bytesPerSample);
}

int CStreamPropSheet::BitsPerSample() const
{
    // The width the run allocates its buffers at: the shared pack mode only while packing is on
    // and the board packs that way, else the board's own width.
    return StreamBitsPerSample(m_host.bytesPerSample, m_host.boardPresent && m_options->Packing != 0,
                               m_data.packMode, m_host.packingSupported);
}

std::int64_t CStreamPropSheet::SamplesPerTransfer() const
{
    if (m_data.mode < 2) {
        // The memory wizard narrows the count to 32 bits, the width in which ValidateFinish hands
        // it to planStreamBuffers.
        if (m_kind == Kind::Memory)
            return static_cast<std::uint32_t>(m_single->SamplesPerTransfer);
        return m_single->SamplesPerTransfer;
    }
    return std::int64_t(m_multi->RecordsPerTransfer) * RecordSamples();
}

std::int64_t CStreamPropSheet::RecordSamples() const
{
    // Mode 2 with record headers carries each header as 16 bytes of samples.
    std::int64_t samples = m_multi->SamplesPerRecord;
    if (m_data.mode == 2 && m_multi->EnableHeaders)
        samples += 16 / std::max(m_host.bytesPerSample, 1);
    return samples;
}

// Counts all enabled channels and, through RecordSamples, the record headers. FixSectorAlignment
// relies on it reading the page fields afresh on each call.
std::int64_t CStreamPropSheet::GetBytesPerTransfer() const
{
    if (m_data.mode < 2)
        return StreamBytesPerTransfer(EnabledChannels(), 1, SamplesPerTransfer(), PackMode(),
                                      m_host.bytesPerSample);
    return StreamBytesPerTransfer(EnabledChannels(), m_multi->RecordsPerTransfer, RecordSamples(), PackMode(),
                                  m_host.bytesPerSample);
}

std::int32_t CStreamPropSheet::GetTransfersPerAcquisition() const
{
    return m_data.mode < 2 ? m_single->TransfersPerAcquisition : m_multi->TransfersPerAcquisition;
}

std::int64_t CStreamPropSheet::RequiredBytes() const
{
    return std::int64_t(GetTransfersPerAcquisition()) * GetBytesPerTransfer();
}

void CStreamPropSheet::ActivatePage(int templateId, int controlId)
{
    // Searched by template id because a page's index depends on which pages were added. An unknown
    // id changes nothing, and a missing control only leaves the focus alone.
    for (int i = 0; i < GetPageCount(); ++i) {
        if (GetPage(i)->TemplateId() != templateId)
            continue;
        SetActivePage(i);
        if (QWidget* control = GetPage(i)->Item(controlId))
            control->setFocus(Qt::OtherFocusReason);
        return;
    }
}

// Compares the data rate with what the bus can carry and lets the user go on regardless. Modes
// from 2 up pass unchecked.
bool CStreamPropSheet::CheckBusSpeed()
{
    if (m_data.mode >= 2)
        return true;
    // Measured over a million samples per channel so that fractional widths survive the integer
    // byte count. Two channels at 1.5 bytes give 3000000 bytes, thus 3 bytes per sample period,
    // and at 100 MHz a rate of 3e8 bytes per second.
    const double rate = static_cast<double>(SampleBytes(EnabledChannels() * 1000000LL)) / 1e6 *
                        CConfig::Instance().SampleRateHz;
    double bus = 0;
    if (m_host.usbBoard)
        bus = 1e8;
    else if (!m_host.pcieLink)
        bus = 1.33e8;
    else
        bus = PcieBytesPerSecond(m_host.pcieLanes, m_host.pcieGigaTransfers) * std::max(m_host.boardCount, 1);
    if (rate <= bus)
        return true;
    const std::string text =
        FormatResMessage(sid::TransferRateAboveBusSpeed, FormatSiValue(rate, ""), FormatSiValue(bus, ""));
    if (platform::AfxMessageBox(text, platform::MB_OKCANCEL | platform::MB_ICONWARNING) == platform::IDOK)
        return true;
    ActivatePage(m_layout.params, m_params->ControlIds().transferRate);
    return false;
}

// Decides whether Finish may close the wizard; false means a page has been activated for the user
// to correct. It also leaves the final mode, total samples and file size in m_data.
bool CStreamPropSheet::ValidateFinish()
{
    CConfig& config = CConfig::Instance();
    // Read first, since the counts below choose between the single and multi page by m_data.mode.
    m_data.mode = m_mode->Mode;
    const std::int32_t transfers = GetTransfersPerAcquisition();
    // The number of transfers that will really be made; the memory check may lower it, and the
    // totals and the disk estimate follow it.
    std::int64_t made = transfers;
    const std::int64_t perTransfer =
        m_data.mode < 2 ? SamplesPerTransfer()
                        : std::int64_t(m_multi->RecordsPerTransfer) * m_multi->SamplesPerRecord;
    if (m_kind == Kind::Memory) {
        // Cleared first, as an earlier press of Finish may have left a reduced number here; it
        // stays 0 when all transfers fit.
        m_memory->TransfersToMake = 0;
        const int bits = BitsPerSample();
        const std::uint32_t fit =
            m_host.planStreamBuffers
                ? m_host.planStreamBuffers(bits, static_cast<std::uint32_t>(SamplesPerTransfer()),
                                           m_memory->Percent)
                : 0;
        // With 10 transfers wanted and room for 3, a Yes sets TransfersToMake and made to 3. A
        // host without a planner counts as room for none.
        if (fit < static_cast<std::uint32_t>(transfers)) {
            const int m = static_cast<int>(fit);
            // When not one transfer fits there is nothing to make: either answer stays here.
            if (platform::AfxMessageBox(FormatResMessage(sid::InsufficientSystemMemory, m, transfers, m),
                                        platform::MB_YESNO | platform::MB_ICONWARNING) != platform::IDYES ||
                m < 1) {
                ActivatePage(m_layout.memory, CStreamMemoryPage::IDC_PERCENT);
                return false;
            }
            m_memory->TransfersToMake = m;
            made = m;
        }
        // The one setting the memory wizard writes itself: no pre-trigger share without trigger.
        if (m_data.mode < 2)
            config.PreTrigPercent = 0;
    }
    m_data.totalSamples = perTransfer * made;
    if (!CheckBusSpeed())
        return false;
    const int channels = EnabledChannels();
    // The whole run, as the File page shows it, plus the file's headers.
    const std::int64_t estimate = made * GetBytesPerTransfer() + 40 * channels + 192;
    m_data.fileSize = estimate;
    if (!m_file->Save)
        return true;
    const VolumeFacts facts = VolumeFacts::Of(m_file->Directory);
    std::uint32_t refusal = 0;
    // Free space is tested only if the volume could be queried. It comes before the file size
    // limit, so at most one message appears.
    if (facts.ok && static_cast<std::int64_t>(facts.freeBytes) < estimate)
        refusal = sid::InsufficientDiskSpace;
    else if (estimate >= kFatLimit && IsFatVolume(facts))
        refusal = sid::FileTooLargeForVolume;
    if (!refusal)
        return true;
    platform::AfxMessageBox(LoadResString(refusal), platform::MB_OK | platform::MB_ICONEXCLAMATION);
    ActivatePage(m_layout.file, m_file->ControlIds().dir);
    return false;
}

// Tries to make the bytes of a transfer a whole number of disk sectors by raising counts, asking
// before a change is kept. It may end with the transfer still unaligned, when the user declines or
// nothing suitable is found.
void CStreamPropSheet::FixSectorAlignment()
{
    const VolumeFacts facts = VolumeFacts::Of(m_file->Directory);
    const std::int64_t sector = facts.ok ? facts.bytesPerSector : 0;
    const auto aligned = [&] { return GetBytesPerTransfer() % sector == 0; };
    // An unknown sector size is 0 and must be tested before aligned(), which takes a remainder by
    // it.
    if (sector == 0 || aligned())
        return;
    const std::int64_t limit = CConfig::Instance().MaxBytesPerTransfer;
    const auto ask = [](std::uint32_t id, auto from, auto to) {
        return platform::AfxMessageBox(FormatResMessage(id, from, to, to),
                                       platform::MB_YESNO | platform::MB_ICONQUESTION) == platform::IDYES;
    };
    if (m_data.mode < 2) {
        CStreamSinglePage& single = *m_single;
        const std::int64_t old = single.SamplesPerTransfer;
        // Steps one sample at a time. With one channel, 2 bytes per sample and 512-byte sectors,
        // 1000 samples (2000 bytes) grow to 1024 (2048 bytes, 4 sectors).
        while (!aligned() && GetBytesPerTransfer() < limit)
            ++single.SamplesPerTransfer;
        if (aligned()) {
            if (!ask(sid::IncreaseSamplesPerTransfer, old, single.SamplesPerTransfer))
                single.SamplesPerTransfer = old;
            // Also refreshes the shared totals, through the page's UpdateTotal.
            single.ShowSamplesPerTransfer();
            return;
        }
        single.SamplesPerTransfer = old;
        single.ShowSamplesPerTransfer();
        platform::AfxMessageBox(
            FormatResString(sid::TransferNotSectorMultiple, static_cast<unsigned long>(sector)),
            platform::MB_OK | platform::MB_ICONEXCLAMATION);
        ActivatePage(m_layout.single, single.ControlIds().count);
        return;
    }
    CStreamMultiPage& multi = *m_multi;
    const std::int32_t oldRecords = multi.RecordsPerTransfer;
    const std::uint32_t oldSamples = multi.SamplesPerRecord;
    // More records are tried first, leaving the record length alone. Records of 100 bytes with
    // 512-byte sectors need a multiple of 128 records, so 100 would grow to 128.
    while (!aligned()) {
        ++multi.RecordsPerTransfer;
        if (GetBytesPerTransfer() > limit || multi.RecordsPerTransfer > multi.MaxRecordsPerTransfer)
            break;
    }
    // The loop can also stop just past a limit, so the result is checked again before it is
    // offered.
    const bool recordsFit = aligned() && GetBytesPerTransfer() <= limit &&
                            multi.RecordsPerTransfer <= multi.MaxRecordsPerTransfer;
    if (!recordsFit ||
        !ask(sid::IncreaseRecordsPerTransfer, long(oldRecords), long(multi.RecordsPerTransfer)))
        multi.RecordsPerTransfer = oldRecords;
    multi.ShowValues();
    if (aligned())
        return;
    const std::uint64_t maxSamples = m_host.maxSamplesPerChannel;
    // Second attempt: lengthen the record. Each time the length hits a limit it starts over from
    // the old one with one record fewer; when no record is left, the old values return and the
    // search ends without a message.
    for (;;) {
        ++multi.SamplesPerRecord;
        if (aligned() && GetBytesPerTransfer() <= limit)
            break;
        if (GetBytesPerTransfer() >= limit || multi.SamplesPerRecord >= maxSamples) {
            multi.SamplesPerRecord = oldSamples;
            if (--multi.RecordsPerTransfer < 1) {
                multi.RecordsPerTransfer = oldRecords;
                multi.ShowValues();
                return;
            }
        }
    }
    if (!ask(sid::IncreaseSamplesPerRecord, static_cast<unsigned long>(oldSamples),
             static_cast<unsigned long>(multi.SamplesPerRecord))) {
        // Both numbers go back, since the search may have lowered the records as well.
        multi.SamplesPerRecord = oldSamples;
        multi.RecordsPerTransfer = oldRecords;
    }
    multi.ShowValues();
}

bool CStreamPropSheet::IsFatVolume(const VolumeFacts& facts)
{
    return facts.fileSystem == "vfat" || facts.fileSystem == "msdos" || facts.fileSystem == "fat";
}

std::uint32_t CStreamPropSheet::ActiveHelpContext() const
{
    const platform::PropertyPage* page = GetActivePage();
    // Each page's topic is found from its template id, so changing that id changes the help topic
    // too.
    return page ? platform::HID_BASE_RESOURCE + static_cast<std::uint32_t>(page->TemplateId())
                : m_layout.noPageContext;
}

bool CStreamPropSheet::OnHelpInfo()
{
    return OpenHelpTopic(ActiveHelpContext());
}
