/*
 * Acts as a cable switch whose moving part is the operator. Command dispatches the host's numbered
 * requests to the handlers, and a request for switch paths is compared with the connections
 * remembered from the last confirmed prompt, so the operator is told just the differences. The one
 * shared instance carries that list, the host data and the open count from call to call.
 */
#include "plugins/Cablecue/ManualSwitch.h"

#include "kvx/CalibratorPrompt.h"
#include "platform/UiThreadCall.h"
#include "platform/Utf.h"
#include "platform/ui/Ids.h"
#include "plugins/Cablecue/ConfigDlg.h"
#include "plugins/Cablecue/SwitchNames.h"
#include "plugins/Cablecue/SwitchSettings.h"

#include <QApplication>
#include <algorithm>
#include <iterator>

namespace cablecue {

namespace {

// Highest ids, not counts: the loops that use them include the bound, giving 26 inputs and 41
// outputs.
constexpr std::int32_t kLastInputId = 25;
constexpr std::int32_t kLastOutputId = 40;

bool Contains(const std::vector<CALIBRATOR_SWITCH_PATH>& paths, const CALIBRATOR_SWITCH_PATH& path)
{
    return std::any_of(paths.begin(), paths.end(), [&](const CALIBRATOR_SWITCH_PATH& p) {
        return p.input == path.input && p.output == path.output;
    });
}

void AppendLines(std::string& text, const std::vector<CALIBRATOR_SWITCH_PATH>& paths)
{
    for (const CALIBRATOR_SWITCH_PATH& path : paths)
        text += " - " + SourceName(path.input) + " to " + DestinationName(path.output) + "\n";
}

} // namespace

CManualSwitch& CManualSwitch::Instance()
{
    static CManualSwitch plugin;
    return plugin;
}

std::int32_t CManualSwitch::Command(std::uint32_t command, void* record)
{
    // Open and the path request need a record and refuse null, while the identity, switch info and
    // device queries accept null and still report success.
    switch (command) {
    case CALIBRATOR_OPEN:
        return record ? Open(*static_cast<CALIBRATOR_OPEN_PARAMS*>(record))
                      : CALIBRATOR_UNSUPPORTED_PARAMETER;
    case CALIBRATOR_CLOSE:
        return Close();
    case CALIBRATOR_CONFIGURE:
        return Configure();
    case CALIBRATOR_IDENTIFY:
        if (auto* identity = static_cast<CALIBRATOR_IDENTITY_TEXT*>(record))
            platform::Utf8ToUtf16Field("Manual Calibration Plugin", identity->text,
                                       std::size(identity->text));
        return CALIBRATOR_OK;
    case CALIBRATOR_RESET:
        return CALIBRATOR_OK;
    case CALIBRATOR_GET_SWITCH_INFO:
        return GetSwitchInfo(static_cast<CALIBRATOR_SWITCH_MATRIX*>(record));
    case CALIBRATOR_SET_SWITCH_PATHS:
        return record ? PromptConnections(*static_cast<const CALIBRATOR_SWITCH_MATRIX*>(record))
                      : CALIBRATOR_UNSUPPORTED_PARAMETER;
    case CALIBRATOR_GET_DEVICES:
        return GetDevices(static_cast<CALIBRATOR_DEVICE_LIST*>(record));
    default:
        return CALIBRATOR_UNSUPPORTED_COMMAND;
    }
}

std::int32_t CManualSwitch::Open(CALIBRATOR_OPEN_PARAMS& open)
{
    // The first open starts with no known cables, so the first request lists each of its paths as
    // new. A further open while the count is above zero keeps the list.
    if (m_openCount == 0)
        m_connections.clear();
    m_host = CalibratorHost::FromOpen(open, 3);
    m_settingsPath = m_host.FilePath("Cablecue.ini");
    // The file holds no dates, so a valid one reports what a missing one does: a due date of
    // 0 would read as long past and ask "out of calibration" on every run.
    CSwitchSettings::Read(m_settingsPath);
    m_calibrationDate = kNoCalibrationDate;
    m_dueDate = kNeverDueDate;
    ++m_openCount;
    return CALIBRATOR_OK;
}

std::int32_t CManualSwitch::Close()
{
    CSwitchSettings::Write(m_settingsPath);
    m_host.log = nullptr;
    // Stops at zero, so a surplus close cannot keep the next open from counting as the first.
    if (m_openCount > 0)
        --m_openCount;
    return CALIBRATOR_OK;
}

std::int32_t CManualSwitch::Configure()
{
    // Without a QApplication, as in a console process, no widget can be shown, so the request
    // succeeds without a dialog.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return CALIBRATOR_OK;
    // Nothing to store either way.
    platform::CallOnUiThread([] {
        CConfigDlg dialog;
        dialog.DoModal();
    });
    return CALIBRATOR_OK;
}

std::int32_t CManualSwitch::GetSwitchInfo(CALIBRATOR_SWITCH_MATRIX* matrix) const
{
    if (!matrix)
        return CALIBRATOR_OK;
    // Each id is stored at its own index, so the caller's arrays must have room for index 25 and
    // index 40.
    for (std::int32_t id = 0; id <= kLastInputId; ++id)
        matrix->inputs[id] = id;
    for (std::int32_t id = 0; id <= kLastOutputId; ++id)
        matrix->outputs[id] = id;
    return CALIBRATOR_OK;
}

// Takes the difference of the two lists in both directions; their order does not matter. With
// current 1-2 and 3-4 and requested 3-4 and 5-6, the text asks to connect 5-6 and to remove 1-2,
// and 3-4 goes unmentioned. Lists with the same paths give an empty text, which the caller takes
// as nothing to ask.
std::string CManualSwitch::ConnectionsText(const std::vector<CALIBRATOR_SWITCH_PATH>& current,
                                           const std::vector<CALIBRATOR_SWITCH_PATH>& requested)
{
    std::vector<CALIBRATOR_SWITCH_PATH> connect;
    std::vector<CALIBRATOR_SWITCH_PATH> remove;
    for (const CALIBRATOR_SWITCH_PATH& path : requested)
        if (!Contains(current, path))
            connect.push_back(path);
    for (const CALIBRATOR_SWITCH_PATH& path : current)
        if (!Contains(requested, path))
            remove.push_back(path);
    std::string text;
    if (!connect.empty()) {
        text += "please connect the following:\n";
        AppendLines(text, connect);
    }
    if (!connect.empty() && !remove.empty())
        text += "and ";
    if (!remove.empty()) {
        text += "please remove the following connections:\n";
        AppendLines(text, remove);
    }
    return text;
}

std::int32_t CManualSwitch::PromptConnections(const CALIBRATOR_SWITCH_MATRIX& matrix)
{
    std::vector<CALIBRATOR_SWITCH_PATH> requested;
    for (const CALIBRATOR_SWITCH_PATH& path : matrix.paths) {
        // A pair of two zeros ends the list; entries after it are ignored.
        if (path.input == 0 && path.output == 0)
            break;
        requested.push_back(path);
    }
    const std::string text = ConnectionsText(m_connections, requested);
    if (!text.empty()) {
        // Held in a local so that the pointer from c_str() stays valid for as long as the prompt
        // runs.
        const std::u16string wide = platform::Utf8ToUtf16(text);
        if (CalibratorPrompt(m_host.ownerWindow, m_host.promptMessage, -1, wide.c_str(),
                             platform::MB_ICONQUESTION) != CALIBRATOR_OK)
            return CALIBRATOR_ABORTED;
    }
    // Reached after the operator confirmed or when nothing had to change. An aborted prompt
    // returns earlier and keeps the old list, so the next request is again compared with the last
    // confirmed cabling.
    m_connections = std::move(requested);
    return CALIBRATOR_OK;
}

std::int32_t CManualSwitch::GetDevices(CALIBRATOR_DEVICE_LIST* list) const
{
    if (!list)
        return CALIBRATOR_OK;
    // The switch reports itself as a single device, with the dates that Open set.
    list->count = 1;
    list->devices[0].name = "Manual Switch";
    list->devices[0].calibrationDate = m_calibrationDate;
    list->devices[0].dueDate = m_dueDate;
    return CALIBRATOR_OK;
}

} // namespace cablecue
