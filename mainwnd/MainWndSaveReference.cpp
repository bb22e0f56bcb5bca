// The context menu's Save as reference: the displayed record of an input or math channel written
// as a binary record file in the user data folder and loaded into a reference channel.
#include "mainwnd/KorvelDsoDlg.h"

#include "acquisition/StateMachine.h"
#include "analysis/ReferenceChannel.h"
#include "board/BoardSystem.h"
#include "board/CaptureBuffer.h"
#include "board/SafeFileName.h"
#include "core/Config.h"
#include "core/Global.h"
#include "core/LogFile.h"
#include "core/ResString.h"
#include "display/Canvas.h"
#include "mainwnd/FrontPanel.h"
#include "mainwnd/ReplaceReference.h"
#include "platform/Format.h"
#include "platform/ui/Prompts.h"
#include "resources/StringIds.h"

#include <ctime>
#include <filesystem>

namespace {

// Trace numbers below this are board inputs; 64 to 71 are math channels, so subtracting 64 gives
// the math index.
constexpr int kFirstMath = 64;
constexpr int kLastMath = 71;
// Both exporters get this format id, and the result is looked for and loaded as name + ".bin".
constexpr int kBinaryRecords = 1;

// The date and time part of the name, to the second.
std::string TimeStampName()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // tm_year counts from 1900 and tm_mon from 0, hence the additions: tm_mon 2 at 9:05:07 gives
    // "03" and "09.05.07". Zero padding makes the names sort by time.
    return platform::Format("%d.%02d.%02d_%02d.%02d.%02d", local.tm_year + 1900, local.tm_mon + 1,
                            local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
}

// Names count whole seconds: a second save within one gets a number, so that the file an earlier
// reference refers to stays as it is.
std::string UnusedName(const std::string& name)
{
    // With an error code, exists() does not throw; a failed check counts as not existing and ends
    // the loop.
    std::error_code ec;
    std::string candidate = name;
    // The plain name is tried first, so the first duplicate becomes "name-2". The test includes
    // ".bin" because the name is passed on without its extension.
    for (int n = 2; std::filesystem::exists(candidate + ".bin", ec) && n < 1000; ++n)
        candidate = name + "-" + std::to_string(n);
    return candidate;
}

} // namespace

// Checks come first, then the export, then the load. The reference channel is touched only once
// the new file is written, so a refusal or failed export leaves the old reference in place.
void CKorvelDsoDlg::OnSaveAsReference(std::uint32_t id)
{
    // An id below the first command wraps in the unsigned subtraction and turns negative in the
    // cast, so the range check catches it too.
    const int k = static_cast<int>(id - cmd::ContextSaveAsReference.first);
    const int n = CGlobal::Instance().ContextChannel.load();
    if (k < 0 || k > 7) {
        LogPrintf("[249] Invalid reference channel %d from command id %u", k, id);
        return;
    }
    if (n < 0 || n > kLastMath) {
        LogPrintf("[367] Invalid channel index");
        return;
    }
    CBoardSystem* system = CGlobal::Instance().m_boardSystem.get();
    CStateMachine* engine = system ? system->GetEngine() : nullptr;
    const int running = engine ? engine->Running.load() : 0;
    const int displayed = engine ? engine->HaveDisplayData.load() : 0;
    CReferenceChannel* channel = ReferenceChannel(k);
    if (!engine || running != 0 || displayed == 0 || !channel) {
        LogPrintf("[238] Illegal state for save channel as reference -- running %d displayed %d", running,
                  displayed);
        return;
    }
    CConfig& config = CConfig::Instance();
    CReferenceChannelConfig& block = config.ReferenceChannels[k];
    // Only a reference that is loaded and enabled needs a confirmation, with No as the default
    // button; a disabled one is replaced without asking.
    if (channel->IsLoaded() && !block.Disabled) {
        const char letter = static_cast<char>(config.FirstReferenceLetter + k);
        if (platform::AfxMessageBox(FormatResString(sid::ReferenceInUse, letter),
                                    platform::MB_YESNO | platform::MB_DEFBUTTON2) != platform::IDYES)
            return;
    }

    const int r = engine->RecordIndex.load();
    CCaptureBuffer* first = engine->DisplayBuffers.empty() ? nullptr : engine->DisplayBuffers.front();
    if (first && first->PixfoldPresent && !engine->ReadBoardData(true)) {
        LogPrintf("[239] Read board data failed");
        platform::AfxMessageBox(LoadResString(sid::ReadBoardDataFailed));
        return;
    }
    // Looked up again so that the sample count comes from the buffer list as it stands after the
    // board read.
    first = engine->DisplayBuffers.empty() ? nullptr : engine->DisplayBuffers.front();
    const std::uint32_t samples = first ? first->SamplesPerRecord : 0;
    // The last sample is inclusive: 1000 samples give 0 to 999. Zero samples stay at 0 instead of
    // wrapping to the largest unsigned value.
    const std::uint32_t last = samples ? samples - 1 : 0;
    const std::string base = (CGlobal::Instance().m_userDataRoot / TimeStampName()).string();
    std::string name;
    if (n >= kFirstMath) {
        const int j = n - kFirstMath;
        // A product's label holds "*"; any "/" would leave the folder.
        std::string label = config.GetMathChannelLabel(j);
        if (const std::size_t star = label.find('*'); star != std::string::npos)
            label[star] = 'x';
        name = UnusedName(base + "." + SafeFileName(label));
        // No cancel flag, no streaming, transfer 0 of 1, no merging: one record, r, goes into a
        // file of its own.
        if (!m_canvasObject || !first ||
            !m_canvasObject->ExportMathChannel(j, r, 0, last, name, kBinaryRecords, nullptr, false, 0, 1,
                                               false, r, 1)) {
            LogPrintf("[368] Export math record failed");
            platform::AfxMessageBox(LoadResString(sid::ExportMathRecordFailed));
            return;
        }
    } else {
        // At least 1, as it divides below. With 4 channels per board, trace 6 is board 1, channel
        // 2, which the file name shows as board 2, letter C.
        const int perBoard = std::max(config.ChannelsPerBoard, 1);
        const int b = n / perBoard;
        const int c = n % perBoard;
        const int buffers = static_cast<int>(engine->DisplayBuffers.size());
        // The earlier check only bounds the trace number, so the board must still be tested
        // against the buffers on display.
        if (b >= buffers) {
            LogPrintf("[240] Invalid board %d max %d", b, buffers);
            platform::AfxMessageBox(FormatResString(sid::SaveAsReferenceFailed, 240));
            return;
        }
        CCaptureBuffer* buffer = engine->DisplayBuffers[static_cast<std::size_t>(b)];
        if (!buffer) {
            LogPrintf("[241] Capture buffer is NULL");
            platform::AfxMessageBox(FormatResString(sid::SaveAsReferenceFailed, 241));
            return;
        }
        name = UnusedName(platform::Format("%s_%d.%d.%d.%c", base, static_cast<int>(config.SystemId), b + 1,
                                           r + 1, static_cast<char>('A' + c)));
        if (!buffer->ExportRecord(b, c, r, 0, last, name, kBinaryRecords, nullptr, false, 0, 1, false, r)) {
            LogPrintf("[242] Export record failed");
            platform::AfxMessageBox(LoadResString(sid::ExportRecordFailed));
            return;
        }
    }

    if (!LoadReplacingReference(*channel, block, name + ".bin")) {
        LogPrintf("[055] Open reference channel failed");
        platform::AfxMessageBox(LoadResString(sid::LoadReferenceRecordFailed));
        return;
    }
    const CChannelConfig* source = config.GetTrace(n);
    ShowLoadedReference(k);
    // The reference takes over the source's vertical scale, before the panel update and the
    // refresh so that both run with the new values.
    if (source) {
        block.VoltsPerDivListItem = source->VoltsPerDivListItem;
        block.VoltsPerDivision = source->VoltsPerDivision;
    }
    m_frontPanel->UpdateReferencePanel();
    PanelClearPersistence();
    engine->Refresh(false);
}
