// A calibrator plugin for the host and list tests, answering from its script. Built three
// times: with a full version record, without a description, and without a record.
#include "tests/libs/testcalibrators/TestCalibratorScript.h"

#include "kvx/CalibratorPrompt.h"
#include "platform/VersionInfo.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <stdexcept>

// Each command is logged with its record's bytes before anything else happens, so a test can see
// what arrived even when the call then throws or fails. The answer comes from g_script, which a
// test fills and reads through TestCalibratorScriptOf. Nothing here locks that script. Opening
// must come before a prompting command, which uses the window and message function kept from it.
#define TEST_CALIBRATOR_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

TestCalibratorScript g_script;

void HostLog(CALIBRATOR_LOG_FUNCTION log, const char* format, ...)
{
    std::va_list args;
    va_start(args, format);
    log(format, args);
    va_end(args);
}

std::int32_t Open(CALIBRATOR_OPEN_PARAMS& open)
{
    g_script.open = open;
    // The copied struct holds only the folder's pointer, so the text is copied as well; null
    // becomes an empty string.
    g_script.dataFolder = open.dataFolder ? std::u16string(open.dataFolder) : std::u16string();
    if (g_script.openThrows)
        throw std::runtime_error("open refused");
    if (g_script.logOnOpen && open.logFunction)
        HostLog(open.logFunction, "%s %d %hs", "text", 42, "narrow");
    open.versionMajor = g_script.versionMajor;
    open.versionMinor = g_script.versionMinor;
    open.versionPatch = g_script.versionPatch;
    return g_script.openResult;
}

} // namespace

TEST_CALIBRATOR_EXPORT std::int32_t CalibratorPlugin(std::uint32_t command, void* record)
{
    // A null record or a command without one gives size 0 and an empty entry, keeping records
    // parallel to commands.
    const std::size_t size = record ? TestCalibratorRecordSize(command) : 0;
    const auto* bytes = static_cast<const std::uint8_t*>(record);
    g_script.commands.push_back(command);
    g_script.records.emplace_back(bytes, bytes + size);
    // Returning here keeps throws, promptCommand, replies and result from affecting an open.
    if (command == CALIBRATOR_OPEN)
        return record ? Open(*static_cast<CALIBRATOR_OPEN_PARAMS*>(record)) : CALIBRATOR_UNSUPPORTED_PARAMETER;
    if (g_script.throws)
        throw std::runtime_error("command refused");
    if (command == g_script.promptCommand) {
        const std::int32_t answer = CalibratorPrompt(g_script.open.ownerWindow, g_script.open.promptMessage,
                                                     g_script.promptBoard, g_script.promptText.c_str());
        if (answer != CALIBRATOR_OK)
            return answer;
    }
    // The smaller size limits the copy: a 4-byte reply changes only the record's first 4 bytes,
    // and a longer one is cut at the record's end.
    if (const auto reply = g_script.replies.find(command); reply != g_script.replies.end() && record)
        std::memcpy(record, reply->second.data(), std::min(size, reply->second.size()));
    if (command == CALIBRATOR_CLOSE && g_script.closeResultSet)
        return g_script.closeResult;
    return g_script.result;
}

TEST_CALIBRATOR_EXPORT TestCalibratorScript* TestCalibratorScriptOf()
{
    return &g_script;
}

#if TEST_CALIBRATOR_VERSION_RECORD
namespace {
#if TEST_CALIBRATOR_VERSION_RECORD == 1
const KorvelVersionInfo g_info = {sizeof(KorvelVersionInfo), "3.0.0.7", "Test calibrator", "Scripted for the tests"};
#else
const KorvelVersionInfo g_info = {sizeof(KorvelVersionInfo), "3.0.0.8", nullptr, "No description"};
#endif
} // namespace

// Exported only when TEST_CALIBRATOR_VERSION_RECORD is nonzero; with 0, looking up this entry
// finds nothing.
TEST_CALIBRATOR_EXPORT const KorvelVersionInfo* KorvelGetVersionInfo()
{
    return &g_info;
}
#endif
