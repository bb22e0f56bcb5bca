#pragma once

#include <filesystem>
#include <string>
#include <vector>

class QWidget;

// Hands a mail with attachments to the desktop's mail program ("xdg-email", started without a
// shell), which opens its compose window. The program log is closed while the mail program
// reads it and reopened afterwards. Every failure is logged and returns false; the mailer
// shows nothing itself. UI thread only; one object per feedback command.
class CMapiMailer
{
public:
    CMapiMailer();
    ~CMapiMailer();
    CMapiMailer(const CMapiMailer&) = delete;
    CMapiMailer& operator=(const CMapiMailer&) = delete;

    // Finds xdg-email on the search path ("[400] xdg-email not found -- %d").
    bool Load();
    void Unload();
    bool IsLoaded() const { return !m_tool.empty(); }

    // recipient: "display name <address>" or a name alone. Files that do not exist are left
    // out ("[405] File attachment %s not found"). Waits, serving the message queue, until the
    // mail program has taken the mail; an exit code other than 0 is "[407] ... failed -- %u".
    bool Send(const std::string& recipient, const std::string& subject,
              const std::vector<std::filesystem::path>& attachments, QWidget* parent);

    // Splits "name <address>" at the first "<" (from position 1 on): the trimmed name and the
    // address before its first ">". A text without "<" is all name.
    static void SplitRecipient(const std::string& recipient, std::string& name, std::string& address);

    // The feedback command's sequence: Load, Send, Unload, and on failure "Unable to open mail
    // client" (sid::UnableToOpenMailClient, with sid::MailToolMissing naming the missing tool) or
    // "Unable to send mail" (sid::UnableToSendMail) through the prompt layer.
    static bool MailFiles(const std::string& recipient, const std::string& subject,
                          const std::vector<std::filesystem::path>& attachments, QWidget* parent);

    // How long Send waits for the mail program before leaving it running on its own.
    static constexpr int kHandOverTimeoutMs = 30000;

private:
    std::filesystem::path m_tool;
};
