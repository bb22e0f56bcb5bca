/*
 * Supplies what the benchmark wizards share: the wizard look, a button that opens the finished
 * report, and help for the active page. A derived sheet passes its button id, texts and log format
 * to the constructor and sets the report path when a run ends. The button's command then leads
 * through OnCommand to OpenReport.
 */
#include "tools/bench/ui/BenchmarkPropSheet.h"

#include "core/LogFile.h"
#include "core/ResString.h"
#include "core/ui/HtmlHelpDialog.h"
#include "core/ui/SendKeyStroke.h"
#include "core/ui/WizardArt.h"
#include "platform/ui/Ids.h"
#include "platform/ui/Prompts.h"
#include "resources/StringIds.h"

#include <QPushButton>
#include <QUrl>

#include <cerrno>

CBenchmarkPropSheet::CBenchmarkPropSheet(std::uint32_t captionId, int reportId, const char* shellFailedLine,
                                         QWidget* parent, std::uint32_t openFailedId)
    : platform::PropertySheet(LoadResString(captionId), parent, 0, static_cast<int>(captionId)),
      m_reportId(reportId), m_shellFailedLine(shellFailedLine), m_openFailedId(openFailedId)
{
    SetWizardMode();
    SetWizard97(WizardWatermark(), WizardHeaderMark());
    SetHelpButton(true);
    // Help asks by F1, which the sheet answers with the active page's topic.
    OnClicked(platform::ID_HELP, [] { SendKeyStroke(0x70); });
}

CBenchmarkPropSheet::~CBenchmarkPropSheet() = default;

bool CBenchmarkPropSheet::OnInitDialog()
{
    const bool result = platform::PropertySheet::OnInitDialog();
    AddCallerButton(m_reportId, "Report...");
    return result;
}

void CBenchmarkPropSheet::SetReportButtonVisible(bool visible)
{
    // The pointer is tested because pages may ask for a change when there is no button.
    if (QPushButton* report = ReportButton())
        report->setVisible(visible);
}

bool CBenchmarkPropSheet::OnCommand(int id)
{
    if (id == m_reportId) {
        OpenReport();
        return true;
    }
    return platform::PropertySheet::OnCommand(id);
}

void CBenchmarkPropSheet::OpenReport()
{
    // An empty path means there is no report, and the command then does nothing.
    if (m_reportPath.empty())
        return;
    const std::string url =
        QUrl::fromLocalFile(QString::fromStdString(m_reportPath)).toString().toStdString();
    if (!platform::OpenUrl(url)) {
        // Saved first, because loading the text and showing the message box can change errno
        // before it is logged.
        const int error = errno;
        platform::AfxMessageBox(LoadResString(m_openFailedId), platform::MB_OK | platform::MB_ICONERROR);
        // The line given to the constructor is used as the format, so it must take an unsigned and
        // then an int; the unsigned is always 0 here.
        LogPrintf(m_shellFailedLine, 0u, error);
    }
}

bool CBenchmarkPropSheet::OnHelpInfo()
{
    const platform::PropertyPage* page = GetActivePage();
    // The topic is the resource base plus the page's template id, so the bus options page adds
    // 252; with no active page the base alone is used.
    return OpenHelpTopic(platform::HID_BASE_RESOURCE +
                         static_cast<std::uint32_t>(page ? page->TemplateId() : 0));
}
