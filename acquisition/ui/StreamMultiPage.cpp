/*
 * Collects the record layout of a run and refuses one that the board cannot transfer. Edits flow
 * through ReadEdits into the members, and UpdateTotal derives the totals and publishes them in the
 * shared wizard data. Leaving the page checks the ranges first, then the waveform's record count
 * and last the alignment, each refusal putting the focus on the field to correct.
 */
#include "acquisition/ui/StreamMultiPage.h"

#include "acquisition/ui/StreamPropSheet.h"
#include "acquisition/ui/StreamSinglePage.h"
#include "acquisition/ui/StreamWizardData.h"
#include "acquisition/ui/StreamWizardHost.h"
#include "core/Config.h"
#include "core/ResString.h"
#include "platform/ui/DataExchange.h"
#include "platform/ui/Ids.h"
#include "platform/ui/Prompts.h"
#include "platform/ui/SpinButton.h"
#include "resources/StringIds.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>

#include <algorithm>

using platform::IDC_STATIC;

CStreamMultiPage::CStreamMultiPage(int templateId, CStreamPropSheet& sheet, const Ids& ids)
    : CStreamWizardPage(templateId, sheet), m_ids(ids)
{
    auto* grid = new QGridLayout(this);
    int row = 0;
    auto edit = [&](int id, int spinId, platform::SpinButton*& spin) {
        grid->addWidget(Add<QLabel>(IDC_STATIC), row, 0);
        auto* e = Add<QLineEdit>(id);
        grid->addWidget(e, row, 1);
        spin = Add<platform::SpinButton>(spinId);
        spin->SetBuddy(e);
        grid->addWidget(spin, row, 2);
        ++row;
    };
    edit(ids.samples, ids.samplesSpin, m_samplesSpin);
    grid->addWidget(Add<QCheckBox>(ids.headers), row++, 1);
    edit(ids.records, ids.recordsSpin, m_recordsSpin);
    edit(ids.transfers, ids.transfersSpin, m_transfersSpin);
    grid->addWidget(Add<QLabel>(IDC_STATIC), row, 0);
    auto* total = Add<QLineEdit>(ids.total);
    total->setReadOnly(true);
    grid->addWidget(total, row++, 1);
    grid->setRowStretch(row, 1);

    for (const int id : {ids.samples, ids.records, ids.transfers})
        OnChanged(id, [this] {
            if (isVisible()) {
                ReadEdits();
                UpdateTotal();
            }
        });
    OnClicked(ids.headers, [this] {
        EnableHeaders = Control<QCheckBox>(m_ids.headers)->isChecked() ? 1 : 0;
        UpdateTotal();
    });
}

void CStreamMultiPage::DoDataExchange(platform::DataExchange& dx)
{
    DDX_Text(dx, m_ids.samples, SamplesPerRecord);
    DDX_Check(dx, m_ids.headers, EnableHeaders);
    DDX_Text(dx, m_ids.records, RecordsPerTransfer);
    DDX_Text(dx, m_ids.transfers, TransfersPerAcquisition);
}

bool CStreamMultiPage::OnInitDialog()
{
    CStreamWizardPage::OnInitDialog();
    // SetRange takes int, so the unsigned limit is capped at the largest int; a greater one would
    // turn negative.
    m_samplesSpin->SetRange(16, static_cast<int>(std::min<std::uint32_t>(MaxSamplesPerRecord, 0x7FFFFFFF)));
    // A limit below 1 is raised to 1, so the range never ends below its start.
    m_recordsSpin->SetRange(1, std::max(MaxRecordsPerTransfer, 1));
    m_transfersSpin->SetRange(1, 10000000);
    return true;
}

bool CStreamMultiPage::OnSetActive()
{
    // Mode 3 can be chosen or dropped between visits, so the flag is derived again on each
    // activation. It disables the headers box without clearing EnableHeaders; CheckAlignment
    // therefore tests the flag too.
    Npt = Data().mode == 3;
    if (!CStreamWizardPage::OnSetActive())
        return false;
    Item(m_ids.headers)->setEnabled(HeadersSupported && !Npt);
    UpdateTotal();
    return true;
}

// Before the controls exist, this updates just the totals in the shared data. Afterwards the
// controls are filled under a blocker, so that a half-filled page is not read back through the
// change handlers.
void CStreamMultiPage::ShowValues()
{
    if (IsCreated()) {
        NotifyBlocker blocker(*this);
        UpdateData(false);
    }
    UpdateTotal();
}

// A field that does not parse keeps its last good value, so the total stays usable while the user
// is typing. Ranges are not checked until the page is left.
void CStreamMultiPage::ReadEdits()
{
    bool ok = false;
    if (const unsigned v = Control<QLineEdit>(m_ids.samples)->text().toUInt(&ok); ok)
        SamplesPerRecord = v;
    if (const int v = Control<QLineEdit>(m_ids.records)->text().toInt(&ok); ok)
        RecordsPerTransfer = v;
    if (const int v = Control<QLineEdit>(m_ids.transfers)->text().toInt(&ok); ok)
        TransfersPerAcquisition = v;
}

void CStreamMultiPage::UpdateTotal()
{
    // One operand is widened before multiplying: 1000 records in 10000000 transfers make
    // 10000000000, far beyond 32 bits.
    const std::int64_t records = std::int64_t(RecordsPerTransfer) * TransfersPerAcquisition;
    if (IsCreated())
        Control<QLineEdit>(m_ids.total)
            ->setText(QString::fromStdString(CStreamSinglePage::TotalText(records)));
    StreamWizardData& data = Data();
    data.totalSamples = records * SamplesPerRecord;
    data.samplesPerRecord = SamplesPerRecord;
    // With the default MaxSamplesPerTransfer of 0x40000000, a product that OnKillActive accepts
    // fits in 32 bits.
    data.transferSamples = static_cast<std::int32_t>(std::int64_t(RecordsPerTransfer) * SamplesPerRecord);
    data.transfers = TransfersPerAcquisition;
}

bool CStreamMultiPage::OnKillActive()
{
    if (!CStreamWizardPage::OnKillActive())
        return false;
    UpdateTotal();
    const std::int64_t maxPerTransfer = MaxSamplesPerTransfer;
    // Gives the largest record count the messages may suggest: with 1024 samples per record and a
    // limit of 0x40000000 it is 1048576. A zero sample count must not divide.
    const auto upper = [&](std::uint32_t samples) {
        return static_cast<std::uint32_t>(samples ? maxPerTransfer / samples : maxPerTransfer);
    };
    if (SamplesPerRecord < MinSamplesPerRecord || SamplesPerRecord > maxPerTransfer) {
        RefuseRange(m_ids.samples, MinSamplesPerRecord, static_cast<std::uint32_t>(maxPerTransfer));
        return false;
    }
    // 64-bit product: 4096 records of 1 Mi samples must not wrap to 0.
    if (RecordsPerTransfer < 1 || std::int64_t(RecordsPerTransfer) * SamplesPerRecord > maxPerTransfer) {
        RefuseRange(m_ids.records, 1, upper(SamplesPerRecord));
        return false;
    }
    const CConfig& config = CConfig::Instance();
    // Here a transfer has to hold whole groups of RecordsPerWaveform records, so the count must be
    // at least one group and a multiple of it.
    if (config.WaveformType == 1 && config.RecordsPerWaveform > 0) {
        const auto n = static_cast<std::uint32_t>(config.RecordsPerWaveform);
        const auto r = static_cast<std::uint32_t>(RecordsPerTransfer);
        if (r < n) {
            RefuseRange(m_ids.records, n, upper(SamplesPerRecord));
            return false;
        }
        if (r % n != 0) {
            // Integer division rounds down to a whole group: 10 records with groups of 4 give 8
            // below and 12 above. The test before this ensures that the lower suggestion is not 0.
            const std::uint32_t below = r / n * n;
            platform::AfxMessageBox(FormatResMessage(sid::EnterIntegerDivisibleTry, n,
                                                     upper(SamplesPerRecord), n, below, below + n),
                                    platform::MB_OK | platform::MB_ICONEXCLAMATION);
            FocusControl(m_ids.records);
            return false;
        }
    }
    return CheckAlignment();
}

// Checks the record size against the alignment the board asks for and, on failure, suggests the
// nearest fitting sample counts on both sides. Without a board or an alignment callback there is
// no rule to apply, and the page passes.
bool CStreamMultiPage::CheckAlignment()
{
    const StreamWizardHost& host = Wizard().Host();
    if (!host.boardPresent || !host.recordSizeAlignment)
        return true;
    // With pcieLink set, a single record must meet the alignment; otherwise the whole transfer
    // must, so the record count becomes a factor.
    const std::uint64_t f = host.pcieLink ? 1 : static_cast<std::uint64_t>(RecordsPerTransfer);
    const std::uint32_t s = SamplesPerRecord;
    if (EnableHeaders && HeadersSupported && !Npt) {
        const std::uint32_t n = host.recordSizeAlignment(false);
        // The header is counted in samples: 16 bytes are 8 samples of 2 bytes. The lower bound of
        // 1 prevents a division by zero.
        const std::uint32_t h = 16u / static_cast<std::uint32_t>(std::max(host.bytesPerSample, 1));
        // An alignment of 0 means no restriction. With n 32, h 8 and f 1, 1000 samples make 1008,
        // which leaves 16; the searches below then offer 984 and 1016.
        const auto fits = [&](std::uint64_t samples) { return n == 0 || (samples + h) * f % n == 0; };
        if (fits(s))
            return true;
        std::uint32_t below = s, above = s;
        // Of n consecutive counts one makes samples + h a multiple of n, so n - 1 steps are
        // enough.
        for (std::uint32_t i = 1; i < n && !fits(below); ++i)
            --below;
        for (std::uint32_t i = 1; i < n && !fits(above); ++i)
            ++above;
        platform::AfxMessageBox(
            FormatResMessage(sid::SamplesPlusHeaderDivisible, int(h), int(n), below, above),
            platform::MB_OK | platform::MB_ICONEXCLAMATION);
        FocusControl(m_ids.samples);
        return false;
    }
    const std::uint32_t n = host.recordSizeAlignment(Npt);
    // The record factor can relax the rule: with n 64 and 4 records, multiples of 16 samples fit.
    // A count of 1000 gives 4000, which leaves 32, and the suggestions are 992 and 1008.
    const auto fits = [&](std::uint64_t samples) { return n == 0 || samples * f % n == 0; };
    if (fits(s))
        return true;
    std::uint32_t below = s, above = s;
    for (std::uint32_t i = 1; i < n && !fits(below); ++i)
        --below;
    for (std::uint32_t i = 1; i < n && !fits(above); ++i)
        ++above;
    platform::AfxMessageBox(FormatResMessage(sid::EnterIntegerDivisibleTry, MinSamplesPerRecord,
                                             static_cast<std::uint32_t>(MaxSamplesPerTransfer), n, below,
                                             above),
                            platform::MB_OK | platform::MB_ICONEXCLAMATION);
    FocusControl(m_ids.samples);
    return false;
}
