#pragma once

#include <cstdint>
#include <string>

class QWidget;

namespace platform {
struct Prompt;
}

// Lets the user choose a folder, starting at a given one and showing a status line; through
// the prompt layer like every chooser.
class CFolderDlg
{
public:
    // The folder browser's option flags callers pass; Qt's chooser shows folders with a
    // file-system path only, so they change nothing there.
    static constexpr std::uint32_t BIF_RETURNONLYFSDIRS = 0x0001;
    static constexpr std::uint32_t BIF_STATUSTEXT = 0x0004;
    static constexpr std::uint32_t BIF_NEWDIALOGSTYLE = 0x0040;

    CFolderDlg(QWidget* owner, std::uint32_t flags);
    virtual ~CFolderDlg();

    // IDOK with the chosen folder in m_strPath; IDCANCEL when cancelled or the choice has no
    // file-system path, m_strPath unchanged.
    virtual int DoModal();
    // When the chooser opens: hands it the initial selection and the status text, each only
    // when not empty. Returns 1.
    virtual int OnInitialized(platform::Prompt& browser);
    // Each newly selected folder; nothing here.
    virtual void OnSelChanged(const std::string& path);

    QWidget* m_owner;
    std::uint32_t m_flags;
    std::string m_strTitle;
    std::string m_strPath; // the initial selection before DoModal, the chosen folder after
    std::string m_strStatusText;
};
