// Answers each command as told: a result, an exception, a wait, texts. Told through the
// environment variable KORVEL_TESTPLUGIN_<file name stem> (read at PLUGIN_OPEN, so that the
// load itself can be steered) and through KorvelTestControlSet; both take items joined by ';':
//   <command>=<result> | <command>=throw | wait=<ms> | name=<text> | version=<text> |
//   description=<text> | flags=<n> | error=<text> (answered with PLUGIN_OK) | errorfill |
//   file=<text> | filefill
// "errorfill" and "filefill" fill the whole buffer without a terminator. Texts are ASCII.
#include "TestPluginSupport.h"
#include "platform/VersionInfo.h"

#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>

namespace {

// Commands run from 0 to 13; this bounds both arrays in State, so a number must be checked against
// it before it is used as an index.
constexpr std::uint32_t kCommands = 14;

// KorvelPlugin looks at raise first, so a result set beside it has no effect until raise is
// cleared.
struct Reply
{
    std::int32_t result = PLUGIN_OK;
    bool raise = false;
};

// All that Apply can set, plus the counters. The single instance is read and written under g_lock
// and replaced at each PLUGIN_OPEN, with only the counts carried over.
struct State
{
    Reply replies[kCommands];
    std::uint32_t waitMs = 0;
    std::u16string name, version, description;
    // These tell "never given", which PLUGIN_GET_INFO answers with a null pointer, from an empty
    // text such as "name=".
    bool hasName = false, hasVersion = false, hasDescription = false;
    std::uint32_t flags = 0;
    std::u16string error;
    bool errorFill = false;
    std::u16string file;
    bool fileFill = false;
    std::uint32_t counts[kCommands] = {};

    // Without an error or errorfill item the host's question for the last error is itself answered
    // with a failure.
    State() { replies[PLUGIN_GET_LAST_ERROR].result = PLUGIN_FAILED; }
};

std::mutex g_lock;
State g_state;
testplugin::HostLog g_log;

std::u16string Wide(std::string_view text)
{
    return std::u16string(text.begin(), text.end());
}

// Works from left to right on top of what the state already holds: a later item overrides an
// earlier one, unnamed settings stay, and unknown keys are skipped. A number that cannot be parsed
// throws out of here with the items before it already applied.
void Apply(State& state, std::string_view spec)
{
    while (!spec.empty()) {
        const std::size_t end = spec.find(';');
        const std::string_view item = spec.substr(0, end);
        // The last item has no ';' after it. Without this case npos + 1 would wrap to 0 and the
        // loop would read the same item for ever.
        spec = end == std::string_view::npos ? std::string_view() : spec.substr(end + 1);
        const std::size_t equals = item.find('=');
        // Split at the first '=', so a text may contain '=' but not ';'. An item without '=' is
        // all key, as "filefill" is.
        const std::string_view key = item.substr(0, equals);
        const std::string_view value =
            equals == std::string_view::npos ? std::string_view() : item.substr(equals + 1);
        if (!key.empty() && key.find_first_not_of("0123456789") == std::string_view::npos) {
            const unsigned long command = std::stoul(std::string(key));
            if (command < kCommands) {
                // With "5=throw;5=0" the first item sets raise and keeps the old result, the
                // second clears raise and stores 0.
                state.replies[command].raise = value == "throw";
                if (value != "throw")
                    state.replies[command].result = std::stoi(std::string(value));
            }
        } else if (key == "wait") {
            state.waitMs = static_cast<std::uint32_t>(std::stoul(std::string(value)));
        } else if (key == "name") {
            state.name = Wide(value);
            state.hasName = true;
        } else if (key == "version") {
            state.version = Wide(value);
            state.hasVersion = true;
        } else if (key == "description") {
            state.description = Wide(value);
            state.hasDescription = true;
        } else if (key == "flags") {
            state.flags = static_cast<std::uint32_t>(std::stoul(std::string(value)));
        } else if (key == "error") {
            state.error = Wide(value);
            // A later item with this command's own number can still replace the result.
            state.replies[PLUGIN_GET_LAST_ERROR].result = PLUGIN_OK;
        } else if (key == "errorfill") {
            state.errorFill = true;
            state.replies[PLUGIN_GET_LAST_ERROR].result = PLUGIN_OK;
        } else if (key == "file") {
            state.file = Wide(value);
        } else if (key == "filefill") {
            state.fileFill = true;
        }
    }
}

// Only the last extension goes and other characters become '_': "my-plugin.so" reads
// KORVEL_TESTPLUGIN_my_plugin. Copies under different file names can thus be steered apart.
std::string EnvironmentName()
{
    std::string stem = testplugin::OwnFileName();
    if (const std::size_t dot = stem.rfind('.'); dot != std::string::npos)
        stem.erase(dot);
    for (char& c : stem) {
        const bool alnum = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        if (!alnum)
            c = '_';
    }
    return "KORVEL_TESTPLUGIN_" + stem;
}

void Fill(char16_t* buffer, std::size_t length, char16_t c)
{
    for (std::size_t i = 0; i < length; ++i)
        buffer[i] = c;
}

// Cuts the text to leave room for the terminator: with length 4, "abcdef" becomes "abc". The
// length must be at least 1, since length - 1 would wrap at 0.
void Copy(char16_t* buffer, std::size_t length, const std::u16string& text)
{
    const std::size_t n = text.size() < length ? text.size() : length - 1;
    text.copy(buffer, n);
    buffer[n] = u'\0';
}

} // namespace

std::int32_t KorvelPlugin(std::uint32_t command, void* data)
{
    const std::lock_guard lock(g_lock);
    State& s = g_state;
    if (command == PLUGIN_OPEN) {
        // The reset below zeroes the counters, so they are set aside to keep counting over a close
        // and reopen.
        std::uint32_t counts[kCommands];
        std::copy(std::begin(s.counts), std::end(s.counts), counts);
        s = State();
        std::copy(std::begin(counts), std::end(counts), s.counts);
        if (const char* spec = std::getenv(EnvironmentName().c_str()))
            Apply(s, spec);
        g_log.Set(static_cast<const PLUGIN_OPEN_PARAMS*>(data)->LogPrintfV);
    }
    // Counted before the reply is chosen, so commands that throw are included.
    if (command < kCommands)
        ++s.counts[command];
    if (command >= kCommands)
        return PLUGIN_NOT_HANDLED;
    // Taken after PLUGIN_OPEN has applied the environment, so the answer to the load follows it
    // too. A throw leaves the data untouched, while a failing result still fills it in below.
    const Reply reply = s.replies[command];
    if (reply.raise)
        throw std::runtime_error("test plugin told to throw");

    switch (command) {
    case PLUGIN_GET_INFO: {
        auto* info = static_cast<PLUGIN_INFO*>(data);
        info->Size = sizeof(PLUGIN_INFO);
        // The pointers lead into g_state and hold only until the text is set again or the next
        // PLUGIN_OPEN.
        info->Name = s.hasName ? s.name.c_str() : nullptr;
        info->Version = s.hasVersion ? s.version.c_str() : nullptr;
        info->Description = s.hasDescription ? s.description.c_str() : nullptr;
        info->Flags = s.flags;
        break;
    }
    case PLUGIN_BEFORE_CAPTURE:
        static_cast<PLUGIN_BEFORE_CAPTURE_PARAMS*>(data)->WaitMs = s.waitMs;
        break;
    case PLUGIN_GET_LAST_ERROR: {
        auto* text = static_cast<char16_t*>(data);
        if (s.errorFill)
            Fill(text, PLUGIN_ERROR_TEXT_LENGTH, u'E');
        else
            Copy(text, PLUGIN_ERROR_TEXT_LENGTH, s.error);
        break;
    }
    case PLUGIN_GET_FILE_NAME: {
        auto* text = static_cast<char16_t*>(data);
        // With neither item the buffer stays as the host passed it, unlike the error text, which
        // is then written as an empty string.
        if (s.fileFill)
            Fill(text, PLUGIN_FILE_NAME_LENGTH, u'F');
        else if (!s.file.empty())
            Copy(text, PLUGIN_FILE_NAME_LENGTH, s.file);
        break;
    }
    case PLUGIN_CLOSE:
        g_log.Set(nullptr);
        break;
    default:
        break;
    }
    return reply.result;
}

// Changes the answers of a loaded copy; items as in the environment variable.
extern "C" KORVEL_PLUGIN_EXPORT void KorvelTestControlSet(const char* spec)
{
    // Waits for a command in progress, so the new answers apply from the next one on.
    const std::lock_guard lock(g_lock);
    Apply(g_state, spec ? spec : "");
}

// How often the command was sent to this copy since it was first loaded.
extern "C" KORVEL_PLUGIN_EXPORT std::uint32_t KorvelTestControlCount(std::uint32_t command)
{
    const std::lock_guard lock(g_lock);
    return command < kCommands ? g_state.counts[command] : 0;
}

extern "C" KORVEL_PLUGIN_EXPORT const KorvelVersionInfo* KorvelGetVersionInfo()
{
    static const KorvelVersionInfo record{sizeof(KorvelVersionInfo), "1.2.3.4", "Test control plugin",
                                          "Answers as told"};
    return &record;
}
