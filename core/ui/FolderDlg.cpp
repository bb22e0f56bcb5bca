/*
 * Asks for a folder through platform::Ask and keeps the accepted path in m_strPath. DoModal builds
 * the request, and OnInitialized adds the starting folder and status text.
 */
#include "core/ui/FolderDlg.h"

#include "platform/ui/Prompts.h"

CFolderDlg::CFolderDlg(QWidget* owner, std::uint32_t flags) : m_owner(owner), m_flags(flags) {}

CFolderDlg::~CFolderDlg() = default;

int CFolderDlg::DoModal()
{
    platform::Prompt browser;
    browser.kind = platform::PromptKind::Folder;
    browser.parent = m_owner;
    browser.text = m_strTitle;
    browser.onSelectionChanged = [this](const std::string& path) {
        if (!path.empty())
            OnSelChanged(path);
    };
    // The other fields are already set, so an override can still adjust them before the prompt
    // opens.
    OnInitialized(browser);
    const platform::PromptAnswer answer = platform::Ask(std::move(browser));
    // Acceptance without a path counts as a cancel.
    if (answer.result != platform::IDOK || answer.paths.empty() || answer.paths.front().empty())
        return platform::IDCANCEL;
    m_strPath = answer.paths.front();
    return platform::IDOK;
}

int CFolderDlg::OnInitialized(platform::Prompt& browser)
{
    if (!m_strPath.empty())
        browser.path = m_strPath;
    if (!m_strStatusText.empty())
        browser.status = m_strStatusText;
    return 1;
}

void CFolderDlg::OnSelChanged(const std::string&) {}
