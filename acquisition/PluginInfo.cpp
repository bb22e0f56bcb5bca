/*
 * Wraps the single entry function of a plugin so that its exceptions and failures reach the
 * program as result codes and a stored error text. Call is the common path: GetFileName and
 * FileSaved go through it, and it fetches the plugin's own message after a failure. Configure
 * calls the entry directly and leaves the stored error untouched.
 */
#include "acquisition/PluginInfo.h"

#include "core/LogFile.h"
#include "platform/Format.h"
#include "platform/Utf.h"

#include <string_view>

namespace {

// A capture file keeps its folder: a name must not lead out of it.
bool IsPlainFileName(std::string_view name)
{
    // Two dots are refused anywhere, so "run..1" fails while "run.1" passes. An empty name passes
    // too.
    return name.find_first_of("/\\") == std::string_view::npos && name.find("..") == std::string_view::npos;
}

} // namespace

std::int32_t InvokePluginEntry(KorvelPluginFunction entry, std::uint32_t command, void* data) noexcept
{
    if (!entry)
        return PLUGIN_FAILED;
    try {
        return entry(command, data);
    } catch (...) {
        return PLUGIN_FAILED;
    }
}

std::int32_t CPluginInfo::Call(std::uint32_t command, void* data)
{
    std::int32_t result = PLUGIN_FAILED;
    if (!m_entry) {
        m_lastError = platform::Format("%s: NULL plugin function.", m_name);
    } else {
        try {
            result = m_entry(command, data);
        } catch (...) {
            m_lastError = platform::Format("Error: Plugin %s caused an access violation.", m_name);
            result = PLUGIN_FAILED;
        }
    }
    if (result == PLUGIN_NOT_HANDLED)
        return PLUGIN_OK;
    // The texts set above for a null entry or an exception are not empty, so they are kept and the
    // plugin is not asked.
    if (result == PLUGIN_FAILED && m_lastError.empty())
        TakeLastError();
    return result;
}

void CPluginInfo::TakeLastError()
{
    // Zeroed and cut at its end: the plugin is trusted to terminate the text, but not relied on.
    char16_t text[PLUGIN_ERROR_TEXT_LENGTH] = {};
    // Not sent through Call, which would come back here on a failed reply while m_lastError is
    // still empty, and so recurse without end.
    const std::int32_t reply = InvokePluginEntry(m_entry, PLUGIN_GET_LAST_ERROR, text);
    text[PLUGIN_ERROR_TEXT_LENGTH - 1] = u'\0';
    if (reply == PLUGIN_OK)
        m_lastError = platform::Utf16FieldToUtf8(text, PLUGIN_ERROR_TEXT_LENGTH);
    else
        m_lastError = platform::Format("Plugin \"%s\" error.", m_name);
}

std::int32_t CPluginInfo::GetFileName(std::string& name)
{
    name.clear();
    char16_t text[PLUGIN_FILE_NAME_LENGTH] = {};
    const std::int32_t result = Call(PLUGIN_GET_FILE_NAME, text);
    if (result == PLUGIN_FAILED)
        return result;
    text[PLUGIN_FILE_NAME_LENGTH - 1] = u'\0';
    std::string given = platform::Utf16FieldToUtf8(text, PLUGIN_FILE_NAME_LENGTH);
    if (!IsPlainFileName(given)) {
        LogPrintf("> Plugin %s file name \"%s\" refused", m_name, given);
        // A refused name is not a plugin failure: the caller gets the result of the call and an
        // empty name.
        return result;
    }
    name = std::move(given);
    return result;
}

std::int32_t CPluginInfo::FileSaved(const std::string& path)
{
    // A local copy, because the entry takes a non-const pointer; the text lives only until the
    // call returns.
    std::u16string wide = platform::Utf8ToUtf16(path);
    return Call(PLUGIN_FILE_SAVED, wide.data());
}

void CPluginInfo::Configure(platform::HWND parent)
{
    PLUGIN_CONFIGURE_PARAMS params{};
    params.Parent = parent;
    if (!m_entry)
        return;
    try {
        m_entry(PLUGIN_CONFIGURE, &params);
    } catch (...) {
        // The dialog runs inside the UI thread's event loop, which must not see the exception.
        LogPrintf("Error: Plugin %s caused an access violation.", m_name);
    }
}

std::string CPluginInfo::DisableAfterFailure()
{
    LogPrintf("[126] Disabling plugin \"%s\"", m_fileName);
    // Relaxed order makes just the flag atomic; it orders no other field for a thread that reads
    // it.
    m_enabled.store(0, std::memory_order_relaxed);
    return platform::Format("Error from plugin \"%s\"\n%s.", m_name, m_lastError);
}
