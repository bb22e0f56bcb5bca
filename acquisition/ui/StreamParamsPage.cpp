/*
 * Builds the wizard page that shows, in read-only fields, what a run will amount to, and opens the
 * board tools that change it. Refresh recomputes the fields from the global CConfig and the
 * sheet's shared StreamWizardData; it runs when the page becomes active and again after a tool
 * returns, so the display follows both sources. It also writes the estimated file size back to the
 * shared data.
 */
#include "acquisition/ui/StreamParamsPage.h"

#include "acquisition/ui/StreamPropSheet.h"
#include "acquisition/ui/StreamWizardData.h"
#include "acquisition/ui/StreamWizardHost.h"
#include "core/Config.h"
#include "core/NumberFormat.h"
#include "platform/Format.h"
#include "platform/ui/Ids.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <cmath>

using platform::IDC_STATIC;

CStreamParamsPage::CStreamParamsPage(int templateId, CStreamPropSheet& sheet, const Ids& ids)
    : CStreamWizardPage(templateId, sheet), m_ids(ids)
{
    auto* grid = new QGridLayout(this);
    int row = 0;
    // Lays out one row: label, read-only value and, unless buttonId is 0, a tool button. It
    // advances row itself, so the order of the calls is the order on screen.
    auto field = [&](int id, int labelId, int buttonId) {
        grid->addWidget(Add<QLabel>(labelId), row, 0);
        auto* e = Add<QLineEdit>(id);
        e->setReadOnly(true);
        grid->addWidget(e, row, 1);
        if (buttonId)
            grid->addWidget(Add<QPushButton>(buttonId), row, 2);
        ++row;
    };
    field(ids.rate, IDC_STATIC, ids.rateButton);
    field(ids.time, IDC_STATIC, 0);
    field(ids.trigger, ids.triggerLabel, 0);
    field(ids.channels, IDC_STATIC, ids.channelsButton);
    field(ids.fileSize, IDC_STATIC, 0);
    field(ids.transferRate, IDC_STATIC, 0);
    grid->addWidget(Add<QLabel>(ids.triggerButtonLabel), row, 0);
    grid->addWidget(Add<QPushButton>(ids.triggerButton), row++, 2);
    grid->setRowStretch(row, 1);
    OnClicked(ids.rateButton, [this] { OpenTool(0); });
    OnClicked(ids.channelsButton, [this] { OpenTool(1); });
    OnClicked(ids.triggerButton, [this] { OpenTool(2); });
}

bool CStreamParamsPage::OnSetActive()
{
    if (!CStreamWizardPage::OnSetActive())
        return false;
    Refresh();
    return true;
}

int CStreamParamsPage::OnWizardBack()
{
    // The page to return to is read from the shared data, because the page before this one is not
    // fixed.
    return Data().pageAfterMode;
}

void CStreamParamsPage::Refresh()
{
    const CConfig& config = CConfig::Instance();
    StreamWizardData& data = Data();
    const double rate = config.SampleRateHz;
    const int channels = Wizard().EnabledChannels();
    auto set = [this](int id, const std::string& text) {
        Control<QLineEdit>(id)->setText(QString::fromStdString(text));
    };
    // No rate (or a broken one) gives no time and no transfer rate rather than infinities.
    const bool timed = rate > 0 && std::isfinite(rate);
    const double t = timed ? static_cast<double>(data.totalSamples) / rate : 0.0;
    set(m_ids.rate, FormatSiValue(rate, ""));
    std::string time;
    if (timed) {
        if (t < 60) {
            time = FormatSiValue(t, "s");
        } else {
            // Rounded to whole milliseconds before it is split: 3725.4 s gives 3725400 ms, so h =
            // 1, m = 62 % 60 = 2 and s = 3725 % 60 = 5, shown as "1 : 02 : 05".
            const auto ms = static_cast<long long>(std::llround(t * 1000.0));
            const long long h = ms / 3600000, m = ms / 60000 % 60, s = ms / 1000 % 60;
            time = m >= 1 || h >= 1
                       ? platform::Format("%d : %02d : %02d", int(h), int(m), int(s))
                       : platform::Format("%d : %02d : %02d.%03d", int(h), int(m), int(s), int(ms % 1000));
        }
    }
    set(m_ids.time, time);
    set(m_ids.trigger, platform::Format("%g", data.mode == 2 ? config.GetPreTriggerPercent() : 0.0));
    set(m_ids.channels, platform::Format("%d", channels));
    // SampleBytes expects the samples of all channels together, hence the product. The headers add
    // 40 bytes per channel and 192 more, so 272 for two channels.
    data.fileSize = Wizard().SampleBytes(data.totalSamples * channels) + 40 * channels + 192;
    set(m_ids.fileSize, FormatByteCount(data.fileSize));
    set(m_ids.transferRate, timed && t > 0 ? FormatSiValue(static_cast<double>(data.fileSize) / t, "") : "");
    const bool trigger = data.mode != 1;
    Item(m_ids.triggerButtonLabel)->setEnabled(trigger);
    Item(m_ids.triggerButton)->setEnabled(trigger);
}

void CStreamParamsPage::OpenTool(int which)
{
    const StreamWizardHost& host = Wizard().Host();
    CConfig& config = CConfig::Instance();
    switch (which) {
    case 0:
        if (host.openHorizontal) {
            // The rate dialog judges the pre-trigger share against the wizard's record length.
            const std::uint32_t saved = config.SamplesPerRecord;
            const bool swap = config.GetMaxPreTriggerSamples() != 0;
            if (swap)
                config.SamplesPerRecord = Data().samplesPerRecord;
            host.openHorizontal(this);
            if (swap)
                config.SamplesPerRecord = saved;
        }
        break;
    case 1:
        if (host.openVertical)
            host.openVertical(this);
        break;
    default:
        if (host.openTrigger)
            host.openTrigger(this);
        break;
    }
    // A tool may have changed the rate, channels or trigger, so the fields are all recomputed.
    Refresh();
}
