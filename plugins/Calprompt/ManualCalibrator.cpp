/*
 * Carries out the host's calibrator commands by asking the operator to do by hand what an
 * instrument would do by itself. Command passes each supported request to a handler or answers it
 * from the settings. Open loads the settings and clears the memory of the last prompt; the signal
 * handlers compare a request with that memory, so that a setup already confirmed is not asked for
 * again. A measured voltage comes from a dialog and is kept as the next suggestion, and Close
 * writes the settings back.
 */
#include "plugins/Calprompt/ManualCalibrator.h"

#include "kvx/CalibratorPrompt.h"
#include "platform/UiThreadCall.h"
#include "platform/Utf.h"
#include "platform/ui/Ids.h"
#include "plugins/Calprompt/ConfigDlg.h"
#include "plugins/Calprompt/OffsetDlg.h"
#include "plugins/Calprompt/SignalTexts.h"

#include <QApplication>
#include <exception>
#include <functional>

namespace calprompt {

namespace {

// The settings hold Hz and the dialog MHz: 20 in the dialog is 20000000 in the file.
constexpr double kHzPerMHz = 1000000.0;

// Runs a dialog on the UI thread and waits for it; false when no dialog can be shown (no
// widget application, or its loop has ended).
bool RunOnUiThread(const std::function<void()>& show, CALIBRATOR_LOG_FUNCTION log)
{
    // The cast gives null both without an application object and for a plain QCoreApplication,
    // which cannot show widgets.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return false;
    return platform::CallOnUiThread([&] {
        // Caught inside the call, so that an exception from a dialog does not pass through the UI
        // thread's event loop. Callers that need the outcome have the lambda set a flag.
        try {
            show();
        } catch (const std::exception& e) {
            LogError(log, "Error: dialog failed -- %s", e.what());
        }
    });
}

} // namespace

// Built at the first call and kept for the life of the library, so the state outlasts a close;
// Open is what resets it.
CManualCalibrator& CManualCalibrator::Instance()
{
    static CManualCalibrator calibrator;
    return calibrator;
}

// The command decides which record type the pointer is cast to, so the host must pass the matching
// one. Without a record, the commands that need its input are refused, while those that would only
// fill it return OK and write nothing.
std::int32_t CManualCalibrator::Command(std::uint32_t command, void* record)
{
    switch (command) {
    case CALIBRATOR_OPEN:
        return record ? Open(*static_cast<CALIBRATOR_OPEN_PARAMS*>(record))
                      : CALIBRATOR_UNSUPPORTED_PARAMETER;
    case CALIBRATOR_CLOSE:
        return Close();
    case CALIBRATOR_CONFIGURE:
        return Configure();
    case CALIBRATOR_IDENTIFY:
        return Identify(static_cast<CALIBRATOR_IDENTITY_TEXT*>(record));
    case CALIBRATOR_RESET:
        return Reset();
    case CALIBRATOR_GET_WAVEFORM_LIMITS:
        // Whatever waveform, impedance and frequency are asked; no pulse widths.
        if (auto* limits = static_cast<CALIBRATOR_LIMITS*>(record)) {
            limits->minFrequency = m_config.MinFrequency;
            limits->maxFrequency = m_config.MaxFrequency;
            limits->minAmplitude = m_config.MinAmplitude;
            limits->maxAmplitude = m_config.MaxAmplitude;
        }
        return CALIBRATOR_OK;
    case CALIBRATOR_SET_WAVEFORM:
        return record ? SetWaveform(*static_cast<const CALIBRATOR_SIGNAL*>(record))
                      : CALIBRATOR_UNSUPPORTED_PARAMETER;
    case CALIBRATOR_GET_DC_LIMITS:
        if (auto* limits = static_cast<CALIBRATOR_LIMITS*>(record)) {
            limits->minLevel = m_config.MinLevel;
            limits->maxLevel = m_config.MaxLevel;
        }
        return CALIBRATOR_OK;
    case CALIBRATOR_SET_DC_LEVEL:
        return record ? SetDcLevel(*static_cast<const CALIBRATOR_SIGNAL*>(record))
                      : CALIBRATOR_UNSUPPORTED_PARAMETER;
    // The answer uses the same two level fields as the DC limits, but takes them from the trigger
    // settings.
    case CALIBRATOR_GET_TRIGGER_LIMITS:
        if (auto* limits = static_cast<CALIBRATOR_LIMITS*>(record)) {
            limits->minLevel = m_config.MinTrigger;
            limits->maxLevel = m_config.MaxTrigger;
        }
        return CALIBRATOR_OK;
    case CALIBRATOR_SET_TRIGGER:
        return SetTrigger();
    // Nothing has to be set up, as the operator types the voltage when it is measured.
    case CALIBRATOR_PREPARE_VOLTAGE:
        return CALIBRATOR_OK;
    case CALIBRATOR_MEASURE_VOLTAGE:
        return MeasureVoltage(static_cast<CALIBRATOR_MEASUREMENT*>(record));
    case CALIBRATOR_GET_DEVICES:
        return GetDevices(static_cast<CALIBRATOR_DEVICE_LIST*>(record));
    default:
        return CALIBRATOR_UNSUPPORTED_COMMAND;
    }
}

std::int32_t CManualCalibrator::Open(CALIBRATOR_OPEN_PARAMS& open)
{
    // Only the first open of a use starts from defaults. A further open reads the file over the
    // present values, so these remain when the file is missing.
    if (m_openCount == 0)
        m_config = CConfig{};
    m_host = CalibratorHost::FromOpen(open, 3);
    m_settingsPath = m_host.FilePath("Calprompt.ini");
    // The path has to be set after the reset above, which clears it, and before Read, which does
    // nothing without one.
    m_config.Path = m_settingsPath;
    // The result is not needed: without a usable file the open still succeeds, with the values the
    // members hold then.
    m_config.Read(m_host.log);
    // Cleared at every open, so the first signal request is not taken for a repeat of one from an
    // earlier use.
    m_prompt = PromptMemory{};
    ++m_openCount;
    return CALIBRATOR_OK;
}

std::int32_t CManualCalibrator::Close()
{
    // Written at every close, not just the last one, which also saves the voltage typed last.
    // Before any open the path is empty and nothing is written.
    m_config.Write(m_host.log);
    if (m_openCount > 0)
        --m_openCount;
    return CALIBRATOR_OK;
}

std::int32_t CManualCalibrator::Configure()
{
    // Starts the dialog from what the file holds now, not from what was loaded at open.
    m_config.Read(m_host.log);
    RunOnUiThread(
        [this] {
            CConfigDlg dialog;
            dialog.MinFrequency = m_config.MinFrequency / kHzPerMHz;
            dialog.MaxFrequency = m_config.MaxFrequency / kHzPerMHz;
            dialog.MinLevel = m_config.MinLevel;
            dialog.MaxLevel = m_config.MaxLevel;
            dialog.MinAmplitude = m_config.MinAmplitude;
            dialog.MaxAmplitude = m_config.MaxAmplitude;
            dialog.MinTrigger = m_config.MinTrigger;
            dialog.MaxTrigger = m_config.MaxTrigger;
            dialog.Manufacturer = m_config.Manufacturer;
            dialog.Model = m_config.Model;
            dialog.SerialNumber = m_config.SerialNumber;
            dialog.NoPrompt = m_config.NoPrompt;
            dialog.LastCalDate = m_config.LastCalDate;
            dialog.NextCalDate = m_config.NextCalDate;
            // After a cancel the settings stay as they were just read, and the command still
            // returns OK.
            if (dialog.DoModal() != platform::IDOK)
                return;
            m_config.MinFrequency = dialog.MinFrequency * kHzPerMHz;
            m_config.MaxFrequency = dialog.MaxFrequency * kHzPerMHz;
            m_config.MinLevel = dialog.MinLevel;
            m_config.MaxLevel = dialog.MaxLevel;
            m_config.MinAmplitude = dialog.MinAmplitude;
            m_config.MaxAmplitude = dialog.MaxAmplitude;
            m_config.MinTrigger = dialog.MinTrigger;
            m_config.MaxTrigger = dialog.MaxTrigger;
            m_config.Manufacturer = dialog.Manufacturer;
            m_config.Model = dialog.Model;
            m_config.SerialNumber = dialog.SerialNumber;
            m_config.NoPrompt = dialog.NoPrompt;
            m_config.LastCalDate = dialog.LastCalDate;
            m_config.NextCalDate = dialog.NextCalDate;
            // Saved at once, because the next Configure reads the file again and would replace
            // these values with the old ones.
            m_config.Write(m_host.log);
        },
        m_host.log);
    return CALIBRATOR_OK;
}

std::int32_t CManualCalibrator::Identify(CALIBRATOR_IDENTITY_TEXT* identity) const
{
    if (!identity)
        return CALIBRATOR_OK;
    // The closing comma leaves an empty fourth field: "A", "B" and "C" give "A,B,C,".
    const std::string text = m_config.Manufacturer + "," + m_config.Model + "," + m_config.SerialNumber + ",";
    // Cut to 259 units, so the record ends with a zero.
    platform::Utf8ToUtf16Field(text, identity->text, std::size(identity->text));
    return CALIBRATOR_OK;
}

std::int32_t CManualCalibrator::ShowPrompt(const std::string& text) const
{
    // The prompt gets only a pointer, so the converted text is held in a local until the call
    // returns.
    const std::u16string wide = platform::Utf8ToUtf16(text);
    return CalibratorPrompt(m_host.ownerWindow, m_host.promptMessage, -1, wide.c_str());
}

std::int32_t CManualCalibrator::Reset()
{
    if (m_prompt.state == PromptInputsDisconnected)
        return CALIBRATOR_OK;
    // With NoPrompt set, the prompt is skipped and the request counts as confirmed.
    if (!m_config.NoPrompt && ShowPrompt("Please disconnect inputs to digitizer") != CALIBRATOR_OK)
        return CALIBRATOR_ABORTED;
    // Changed only after the operator agreed, so an aborted request is asked again next time. The
    // two signal handlers below follow the same order.
    m_prompt.state = PromptInputsDisconnected;
    return CALIBRATOR_OK;
}

std::int32_t CManualCalibrator::SetWaveform(const CALIBRATOR_SIGNAL& signal)
{
    PromptMemory& last = m_prompt;
    // The values are compared exactly, so the smallest change asks again. So does a different kind
    // of request in between: waveform, DC level and the same waveform give three prompts, because
    // the state no longer matches.
    if (last.state == PromptWaveform && signal.waveform == last.waveform &&
        signal.frequency == last.frequency && signal.amplitude == last.amplitude &&
        signal.level == last.level && signal.highImpedance == last.highImpedance)
        return CALIBRATOR_OK;
    const std::string text = WaveformPromptText(signal.waveform, signal.frequency, signal.amplitude,
                                                signal.level, signal.highImpedance != 0);
    if (!m_config.NoPrompt && ShowPrompt(text) != CALIBRATOR_OK)
        return CALIBRATOR_ABORTED;
    last.state = PromptWaveform;
    last.waveform = signal.waveform;
    last.frequency = signal.frequency;
    last.amplitude = signal.amplitude;
    last.level = signal.level;
    last.highImpedance = signal.highImpedance;
    return CALIBRATOR_OK;
}

std::int32_t CManualCalibrator::SetDcLevel(const CALIBRATOR_SIGNAL& signal)
{
    PromptMemory& last = m_prompt;
    // A zero level is not asked again when only the impedance changes.
    if (last.state == PromptDcLevel && signal.level == last.level &&
        (signal.highImpedance == last.highImpedance || signal.level == 0.0))
        return CALIBRATOR_OK;
    const std::string text = DcPromptText(signal.level, signal.highImpedance != 0);
    if (!m_config.NoPrompt && ShowPrompt(text) != CALIBRATOR_OK)
        return CALIBRATOR_ABORTED;
    // The waveform, frequency and amplitude of an earlier signal stay in the memory, but are not
    // compared until SetWaveform has stored new ones, since the state differs.
    last.state = PromptDcLevel;
    last.level = signal.level;
    last.highImpedance = signal.highImpedance;
    return CALIBRATOR_OK;
}

// Keeps no memory of its request and leaves the state alone, so the operator is asked each time
// unless NoPrompt is set.
std::int32_t CManualCalibrator::SetTrigger()
{
    if (!m_config.NoPrompt && ShowPrompt("Please generate the trigger signal\n") != CALIBRATOR_OK)
        return CALIBRATOR_ABORTED;
    return CALIBRATOR_OK;
}

std::int32_t CManualCalibrator::MeasureVoltage(CALIBRATOR_MEASUREMENT* measurement)
{
    // Set before the dialog, so that even after a cancelled measurement the next signal or
    // disconnect request is asked anew. NoPrompt has no effect here, as the reading can only come
    // from the operator.
    m_prompt.state = PromptVoltageMeasured;
    bool accepted = false;
    double volts = 0.0;
    // The lambda may write to these locals because the call waits for the dialog. The flag stays
    // false when the dialog is cancelled, fails or cannot be shown, so one test covers all three.
    RunOnUiThread(
        [&] {
            COffsetDlg dialog;
            // The dialog works in thousandths of a volt: an offset of 0.25 is shown as 250, and
            // 250 comes back as 0.25.
            dialog.Reading = m_config.Offset * 1000.0;
            if (dialog.DoModal() != platform::IDOK)
                return;
            volts = dialog.Reading * 0.001;
            accepted = true;
        },
        m_host.log);
    if (!accepted)
        return CALIBRATOR_ABORTED;
    if (measurement)
        measurement->voltage = volts;
    // Kept in memory for the next measurement; it reaches the file when the settings are written.
    m_config.Offset = volts;
    return CALIBRATOR_OK;
}

std::int32_t CManualCalibrator::GetDevices(CALIBRATOR_DEVICE_LIST* list) const
{
    if (!list)
        return CALIBRATOR_OK;
    // The operator and the instruments count as one device, whose dates are those entered in the
    // settings, or 0 when none are stored.
    list->count = 1;
    list->devices[0].name = "Manual Calibrator";
    list->devices[0].calibrationDate = m_config.LastCalDate;
    list->devices[0].dueDate = m_config.NextCalDate;
    return CALIBRATOR_OK;
}

} // namespace calprompt
