/*
 * Shows the outcome of a calibration run on the wizard's last page. The page keeps no result
 * itself: it reads the sheet's shared state each time it becomes active, after ending the
 * calibration. It also shows and hides a button owned by the sheet, so activation, leaving and a
 * refused Finish have to keep that button in step.
 */
#include "calibration/wizard/ui/CalFinishPage.h"

#include "calibration/wizard/ui/CalPropSheet.h"
#include "core/ResString.h"
#include "core/ui/WizardArt.h"
#include "platform/ui/DataExchange.h"
#include "resources/StringIds.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTextEdit>
#include <QVBoxLayout>

CCalFinishPage::CCalFinishPage(CCalPropSheet& sheet) : platform::PropertyPage(IDD), m_sheet(sheet)
{
    SetHideHeader(true);
    auto* top = new QVBoxLayout(this);
    auto* title = Add<QLabel>(IDC_TITLE);
    title->setFont(WizardTitleFont());
    title->setWordWrap(true);
    top->addWidget(title);
    for (const int id : {IDC_RESULT, IDC_HEADLINE, IDC_SUMMARY}) {
        auto* label = Add<QLabel>(id);
        // Plain text keeps Qt from reading characters such as < in a result as markup.
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        top->addWidget(label);
    }
    Control<QLabel>(IDC_HEADLINE)->setFont(WizardTitleFont());
    m_banner = Add<QTextEdit>(IDC_BANNER);
    m_banner->setReadOnly(true);
    m_banner->setFont(WizardTitleFont(3.0));
    m_banner->setFrameShape(QFrame::NoFrame);
    top->addWidget(m_banner, 1);
    auto* icon = Add<QLabel>(IDC_ICON);
    icon->setPixmap(QApplication::style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(32, 32));
    top->addWidget(icon);
    auto* note = Add<QLabel>(IDC_WRITE_TEXT);
    note->setWordWrap(true);
    top->addWidget(note);
}

void CCalFinishPage::DoDataExchange(platform::DataExchange& dx)
{
    CCalSheetState& state = m_sheet.State();
    DDX_Text(dx, IDC_RESULT, state.resultText);
    DDX_Text(dx, IDC_HEADLINE, state.resultHeadline);
    DDX_Text(dx, IDC_SUMMARY, state.summaryText);
}

bool CCalFinishPage::OnSetActive()
{
    m_sheet.SetWizardButtons(platform::PSWIZB_BACK | platform::PSWIZB_FINISH);
    // Comes before the exchange and the state checks below, so the page shows the state as it is
    // after the run has ended.
    m_sheet.EndCalibration();
    UpdateData(false);
    const CCalSheetState& state = m_sheet.State();
    Item(IDC_ICON)->setVisible(state.dataChanged);
    Item(IDC_WRITE_TEXT)->setVisible(state.dataChanged);
    if (state.reportAvailable)
        if (QPushButton* report = m_sheet.CallerButton())
            report->show();
    if (state.banner) {
        // The page can become active again after Back, so the earlier word is removed before the
        // new one is inserted.
        m_banner->clear();
        QTextCharFormat format;
        format.setFontWeight(QFont::Bold);
        format.setForeground(state.failed ? QColor(139, 0, 0) : QColor(0, 100, 0));
        QTextCursor cursor(m_banner->document());
        cursor.insertText(QString::fromStdString(LoadResString(state.failed ? sid::CalFail : sid::CalPass)),
                          format);
    }
    platform::PropertyPage::OnSetActive();
    return true;
}

bool CCalFinishPage::OnKillActive()
{
    // The button sits on the sheet, not on this page, and would otherwise stay visible on the page
    // shown next.
    if (m_sheet.State().reportAvailable)
        if (QPushButton* report = m_sheet.CallerButton())
            report->hide();
    return true;
}

int CCalFinishPage::OnWizardBack()
{
    return m_backTarget;
}

bool CCalFinishPage::OnWizardFinish()
{
    // A nonzero result lets Finish go ahead; 0 makes this handler return false.
    if (m_sheet.FinishWizard() != 0)
        return true;
    // The wizard stays on this page: its Report... button again with it.
    if (m_sheet.State().reportAvailable)
        if (QPushButton* report = m_sheet.CallerButton())
            report->show();
    return false;
}
