/*
 * Lets the user set the channel, buffer size, error level and error count of a verification. The
 * sheet fills in the channel count and sample width once a file's header has passed its check, and
 * the page derives its channel range and LSB limit from them. ErrorLsb is recomputed whenever the
 * level is typed, exchanged or shown again, so the run can take it straight from the field.
 */
#include "tools/bench/ui/DvOptionsPage.h"

#include "platform/ui/DataExchange.h"
#include "platform/ui/Ids.h"
#include "platform/ui/PropertySheet.h"
#include "platform/ui/SpinButton.h"
#include "tools/bench/ui/DvFilePage.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>

#include <cmath>

using platform::IDC_STATIC;

CDvOptionsPage::CDvOptionsPage() : platform::PropertyPage(IDD)
{
    auto* grid = new QGridLayout(this);
    auto row = [&](int r, int edit, int spin, platform::SpinButton*& out) {
        grid->addWidget(Add<QLabel>(IDC_STATIC), r, 0);
        auto* field = Add<QLineEdit>(edit);
        grid->addWidget(field, r, 1);
        out = Add<platform::SpinButton>(spin);
        out->SetBuddy(field);
        grid->addWidget(out, r, 2);
    };
    row(0, IDC_CHANNEL, IDC_CHANNEL_SPIN, m_channelSpin);
    row(1, IDC_BUFFER, IDC_BUFFER_SPIN, m_bufferSpin);
    auto* text = Add<QLabel>(IDC_STATIC);
    text->setWordWrap(true);
    grid->addWidget(text, 2, 0, 1, 3);
    row(3, IDC_ERROR_LEVEL, IDC_ERROR_LEVEL_SPIN, m_levelSpin);
    grid->addWidget(Add<QLabel>(IDC_STATIC), 4, 0);
    auto* lsb = Add<QLineEdit>(IDC_ERROR_LSB);
    lsb->setReadOnly(true);
    grid->addWidget(lsb, 4, 1);
    row(5, IDC_ERRORS, IDC_ERRORS_SPIN, m_errorsSpin);
    grid->setRowStretch(6, 1);
    OnChanged(IDC_ERROR_LEVEL, [this] {
        // Text set while the page is hidden is not user input and must not change the level.
        if (!isVisible())
            return;
        bool ok = false;
        const double value = Control<QLineEdit>(IDC_ERROR_LEVEL)->text().toDouble(&ok);
        // Text that is no number leaves the last good level in place, and the limit is shown for
        // that.
        if (ok)
            ErrorLevel = value;
        ShowLimit();
    });
}

std::uint32_t CDvOptionsPage::LimitLsb(std::uint32_t bits, double percent)
{
    // With 16 bits and 5 percent this is 32768 x 5 / 100 = 1638.4, so 1638; with 8 bits, 128 x 5 /
    // 100 = 6.4 gives 6.
    return static_cast<std::uint32_t>(std::ldexp(1.0, static_cast<int>(bits) - 1) * percent / 100);
}

void CDvOptionsPage::DoDataExchange(platform::DataExchange& dx)
{
    DDX_Text(dx, IDC_CHANNEL, Channel);
    // The lower bound of 1 on the maximum keeps the range from being empty when the channel count
    // is 0.
    DDV_MinMaxInt(dx, Channel, 1, static_cast<std::int32_t>(std::max<std::uint32_t>(ChannelCount, 1)));
    DDX_Text(dx, IDC_BUFFER, BufferSize);
    DDV_MinMaxInt(dx, BufferSize, 1, 1048576);
    DDX_Text(dx, IDC_ERROR_LEVEL, ErrorLevel);
    DDV_MinMaxDouble(dx, ErrorLevel, 0, 200);
    DDX_Text(dx, IDC_ERRORS, MaxErrors);
    ErrorLsb = LimitLsb(BitsPerSample, ErrorLevel);
}

bool CDvOptionsPage::OnInitDialog()
{
    m_bufferSpin->SetRange(1, 1048576);
    m_levelSpin->SetRange(0, 100);
    m_errorsSpin->SetRange(0, 1073741824);
    return platform::PropertyPage::OnInitDialog();
}

bool CDvOptionsPage::OnSetActive()
{
    // Set at each activation rather than once, because another file may have brought another
    // channel count.
    m_channelSpin->SetRange(1, static_cast<int>(std::max<std::uint32_t>(ChannelCount, 1)));
    if (!platform::PropertyPage::OnSetActive())
        return false;
    Sheet()->SetWizardButtons(platform::PSWIZB_BACK | platform::PSWIZB_NEXT);
    ShowLimit();
    return true;
}

void CDvOptionsPage::ShowLimit()
{
    ErrorLsb = LimitLsb(BitsPerSample, ErrorLevel);
    // The limit stays blank until a header was checked, as it depends on the file's sample width.
    if (IsCreated())
        Control<QLineEdit>(IDC_ERROR_LSB)->setText(FileChecked ? QString::number(ErrorLsb) : QString());
}

int CDvOptionsPage::OnWizardBack()
{
    return CDvFilePage::IDD;
}
