/*
 * Turns a dialog's help context into a page file and hands it to the desktop. OnHelpInfo calls
 * OpenHelpTopic, which checks that the page exists first.
 */
#include "core/ui/HtmlHelpDialog.h"

#include "core/Global.h"
#include "core/LogFile.h"
#include "platform/Format.h"
#include "platform/ui/Prompts.h"

#include <QUrl>

CHtmlHelpDialog::CHtmlHelpDialog(int templateId, QWidget* parent) : platform::Dialog(templateId, parent) {}

CHtmlHelpDialog::~CHtmlHelpDialog() = default;

bool CHtmlHelpDialog::OnHelpInfo()
{
    OpenHelpTopic(HelpContext());
    return true;
}

std::filesystem::path HelpTopicPath(const std::filesystem::path& helpFolder, std::uint32_t context)
{
    // Template 160 has context 0x20000 + 160 = 131232, hence "131232.html".
    return helpFolder / platform::Format("%u.html", context);
}

bool OpenHelpTopic(std::uint32_t context)
{
    const std::filesystem::path page = HelpTopicPath(CGlobal::Instance().m_helpFile, context);
    std::error_code ec;
    // With the error_code overload an unreadable path gives false instead of throwing.
    if (!std::filesystem::is_regular_file(page, ec)) {
        LogPrintf("Help topic 0x%X not found: %s", context, page);
        return false;
    }
    return platform::OpenLocalFile(page.string());
}
