/*
 * Lets the user set the channel and threshold of a pulse measurement. The sheet reads both fields
 * when the run starts and makes them part of the options it compares with the last run.
 */
#include "tools/bench/ui/PmOptionsPage.h"

#include "platform/ui/DataExchange.h"
#include "platform/ui/Ids.h"
#include "platform/ui/PropertySheet.h"
#include "platform/ui/SpinButton.h"
#include "tools/bench/ui/DvFilePage.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>

using platform::IDC_STATIC;

CPmOptionsPage::CPmOptionsPage() : platform::PropertyPage(IDD)
{
    auto* grid = new QGridLayout(this);
    grid->addWidget(Add<QLabel>(IDC_STATIC), 0, 0);
    auto* channel = Add<QLineEdit>(IDC_CHANNEL);
    grid->addWidget(channel, 0, 1);
    m_channelSpin = Add<platform::SpinButton>(IDC_CHANNEL_SPIN);
    m_channelSpin->SetBuddy(channel);
    grid->addWidget(m_channelSpin, 0, 2);
    grid->addWidget(Add<QLabel>(IDC_STATIC), 1, 0);
    auto* level = Add<QLineEdit>(IDC_LEVEL);
    grid->addWidget(level, 1, 1);
    m_levelSpin = Add<platform::SpinButton>(IDC_LEVEL_SPIN);
    m_levelSpin->SetBuddy(level);
    grid->addWidget(m_levelSpin, 1, 2);
    grid->setRowStretch(2, 1);
}

void CPmOptionsPage::DoDataExchange(platform::DataExchange& dx)
{
    DDX_Text(dx, IDC_CHANNEL, Channel);
    // Fixed at 16, not taken from the file's channel count; the spin range in OnInitDialog has to
    // agree with it.
    DDV_MinMaxInt(dx, Channel, 1, 16);
    DDX_Text(dx, IDC_LEVEL, Level);
    DDV_MinMaxInt(dx, Level, -100, 100);
}

bool CPmOptionsPage::OnInitDialog()
{
    m_channelSpin->SetRange(1, 16);
    m_levelSpin->SetRange(-100, 100);
    return platform::PropertyPage::OnInitDialog();
}

bool CPmOptionsPage::OnSetActive()
{
    // The buttons are set only once the base class has accepted the activation.
    if (!platform::PropertyPage::OnSetActive())
        return false;
    Sheet()->SetWizardButtons(platform::PSWIZB_BACK | platform::PSWIZB_NEXT);
    return true;
}

int CPmOptionsPage::OnWizardBack()
{
    // Names the file page outright, because the sheet adds the verification pages between that
    // page and this one.
    return CDvFilePage::IDD;
}
