// File > Open: a reference waveform file into the reference channel chosen in the open dialog,
// or a capture file (".kvx" text, ".kvb" binary) into the boards' display buffers, followed by
// the capture file browser when the file holds more than one record.
#include "mainwnd/KorvelDsoDlg.h"

#include "acquisition/StateMachine.h"
#include "analysis/ReferenceChannel.h"
#include "board/BoardSystem.h"
#include "board/CaptureFileHeader.h"
#include "core/Config.h"
#include "core/Global.h"
#include "core/LogFile.h"
#include "core/ResString.h"
#include "display/Canvas.h"
#include "files/ui/ImportDialogHost.h"
#include "files/ui/OpenFileDlg.h"
#include "mainwnd/CommandRouter.h"
#include "mainwnd/FrontPanel.h"
#include "mainwnd/MainWindowCommands.h"
#include "platform/TextFile.h"
#include "platform/ui/Prompts.h"
#include "platform/ui/WaitCursor.h"
#include "resources/StringIds.h"

#include <algorithm>
#include <cctype>
#include <climits>

namespace {

CBoardSystem* OpenedSystem()
{
    return CGlobal::Instance().m_boardSystem.get();
}

// Null without an open system. The capture file loaders treat that as a failed load.
CStateMachine* OpenedEngine()
{
    CBoardSystem* system = OpenedSystem();
    return system ? system->GetEngine() : nullptr;
}

// The open dialog's filters: "text|pattern|" per row, then one more "|".
std::string OpenFileFilter()
{
    static constexpr struct
    {
        std::uint32_t text;
        const char* pattern;
    } kRows[] = {
        {sid::AllDataFilesFilter, "*.kvb;*.kvx;*.txt;*.csv;*.bin;*.fpf;*.mat"},
        {sid::ExportKorvelText, "*.txt"},
        {sid::ExportKorvelBinary, "*.bin"},
        {sid::FlexProRecords, "*.fpf"},
        {sid::MatlabArraysFilter, "*.mat"},
        {sid::DialdeckTextRecords, "*.txt;*.csv"},
        {sid::AcquisitionFilesFilter, "*.kvb;*.kvx"},
        {sid::AllFilesFilter, "*.*"},
    };
    std::string filter;
    for (const auto& row : kRows)
        filter += LoadResString(row.text) + "|" + row.pattern + "|";
    return filter + "|";
}

// Gives the extension without its dot, so "Run.KVB" yields "kvb" and a name without an extension
// yields an empty string.
std::string LowerExtension(const std::string& path)
{
    std::string ext = std::filesystem::path(path).extension().string();
    if (!ext.empty())
        ext.erase(0, 1);
    // The parameter is unsigned char because tolower is undefined for the negative values a plain
    // char can hold.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext;
}

// An FFT text data file starts with "[KorvelTech FFT Data": the text counts after the first character.
bool IsFftDataFile(const std::string& path)
{
    platform::TextFile file;
    std::string line;
    // Only the start of the first line is read, up to the given limit. A file that cannot be
    // opened or read counts as no FFT file.
    if (!file.Open(path, platform::TextFile::Mode::Read) || !file.ReadLinePart(line, 1024))
        return false;
    return line.find("KorvelTech FFT Data", 1) != std::string::npos;
}

void ShowError(std::uint32_t id, const std::string& path)
{
    platform::AfxMessageBox(FormatResString(id, path), platform::MB_OK | platform::MB_ICONERROR);
}

} // namespace

void CKorvelDsoDlg::InstallDataFileCommands()
{
    // HandleStopped passes resume by reference, and OnFileOpen decides through it whether a run
    // stopped for the command continues.
    m_mainCommands->Router().HandleStopped(cmd::FileOpen, [this](bool& resume) { OnFileOpen(resume); });
    MapCommandRange(cmd::ContextSaveAsReference.first, cmd::ContextSaveAsReference.last,
                    [this](std::uint32_t id) { OnSaveAsReference(id); });
}

void CKorvelDsoDlg::OnFileOpen(bool& resume)
{
    CConfig& config = CConfig::Instance();
    CGlobal& global = CGlobal::Instance();
    COpenFileDlg dlg(true, ".kvx", {},
                     COpenFileDlg::OFN_HIDEREADONLY | COpenFileDlg::OFN_PATHMUSTEXIST |
                         COpenFileDlg::OFN_FILEMUSTEXIST,
                     OpenFileFilter());
    // Start action 1 opens the dialog in the samples folder instead of the user's data folder, and
    // is passed on to the browser of a binary capture file.
    const bool openingSample = m_nStartAction == 1;
    dlg.InitialFolder = (openingSample ? global.m_samplesFolder : global.m_userDataRoot).string();
    dlg.Selection = m_frontPanel->m_nSelectedReference;
    // The clamp keeps the index inside the ReferenceChannels array, whatever count is configured.
    const int references = std::clamp(config.ReferenceChannelCount, 0, CConfig::kMaxReferenceChannels);
    for (int i = 0; i < references; ++i) {
        const CReferenceChannel* channel = ReferenceChannel(i);
        // Marks channels that are both enabled and loaded, one bit each: channels 0 and 2 give a
        // mask of 5.
        if (!config.ReferenceChannels[i].Disabled && channel && channel->IsLoaded())
            dlg.ReferenceMask |= 1u << i;
    }
    if (dlg.DoModal() != platform::IDOK)
        return; // a run stopped for the dialog starts again
    // Once a file is chosen the run stays stopped, even if the file then fails to load or has an
    // unsupported extension, so a new acquisition does not replace what was opened.
    resume = false;

    const std::string path = dlg.GetPathName();
    const std::string ext = LowerExtension(path);
    // The extension alone picks the loader. Capture files go to the boards' buffers, and the other
    // listed types go to the reference channel selected in the dialog.
    if (ext == "txt" || ext == "bin" || ext == "fpf" || ext == "csv" || ext == "mat")
        OpenReferenceFile(path, dlg.Selection);
    else if (ext == "kvx")
        OpenTextCaptureFile(path);
    else if (ext == "kvb")
        OpenBinaryCaptureFile(path, openingSample);
    else
        platform::AfxMessageBox(FormatResString(sid::UnsupportedExtension, ext, path),
                                platform::MB_OK | platform::MB_ICONERROR);
}

// Without a channel, loaded stays false and the user gets the same message as for a failed file. A
// true result from LoadAsking does not yet mean data, so IsLoaded is tested separately.
void CKorvelDsoDlg::OpenReferenceFile(const std::string& path, int reference)
{
    CReferenceChannel* channel = ReferenceChannel(reference);
    bool loaded = false;
    if (channel) {
        // The previous waveform goes first: a file that fails leaves the channel empty.
        channel->Free();
        loaded = CImportDialogHost::LoadAsking(*channel, path, this);
    }
    if (!loaded) {
        // The file is examined for FFT data only after loading has failed, to choose the message
        // that fits.
        if (IsFftDataFile(path)) {
            LogPrintf("[398] Unable to load FFT waveform as reference");
            platform::AfxMessageBox(LoadResString(sid::FftAsReferenceFailed), platform::MB_OK);
        } else {
            LogPrintf("[243] Open reference channel failed");
            platform::AfxMessageBox(LoadResString(sid::LoadReferenceRecordFailed), platform::MB_OK);
        }
        return;
    }
    if (!channel->IsLoaded())
        return; // the user cancelled a reader's question
    ShowLoadedReference(reference);
    RefreshDisplay();
}

// Enables the channel and centres it in all three views. The index is used unchecked, so the
// caller must have found a channel for it first.
void CKorvelDsoDlg::ShowLoadedReference(int reference)
{
    CReferenceChannelConfig& block = CConfig::Instance().ReferenceChannels[reference];
    const CGlobal::PlotRect& plot = CGlobal::Instance().m_plotRect;
    // Half the plot height in pixels: top 20 and bottom 420 give 200. The fraction of 0.5 states
    // the same place relative to the height, so both are set together.
    const int half = (plot.bottom.load() - plot.top.load()) / 2;
    block.Disabled = false;
    block.VerticalPosFraction = block.SpectrumViewVerticalPosFraction = block.MeterViewVerticalPosFraction =
        0.5;
    block.VerticalPos = block.SpectrumViewVerticalPos = block.MeterViewVerticalPos = half;
    m_frontPanel->UpdateReferencePanel();
    if (m_canvasObject)
        m_canvasObject->RequestRelayout();
}

void CKorvelDsoDlg::OpenTextCaptureFile(const std::string& path)
{
    CStateMachine* engine = OpenedEngine();
    bool loaded = false;
    {
        // The inner block ends the wait cursor before an error box can appear.
        platform::WaitCursor wait;
        loaded = engine && engine->LoadTextFile(path);
    }
    if (!loaded)
        ShowError(sid::OpenFileFailed, path);
}

void CKorvelDsoDlg::OpenBinaryCaptureFile(const std::string& path, bool openingSample)
{
    CStateMachine* engine = OpenedEngine();
    CAPTURE_FILE_HEADER header{};
    bool loaded = false;
    {
        platform::WaitCursor wait;
        // The order matters: the header is read first, and a file whose header cannot be read
        // never reaches the engine. The header is used again below for the time scale and the
        // record counts.
        loaded = engine && ReadCaptureFileHeader(path, &header, nullptr) &&
                 engine->LoadCaptureFile(path, 0, 0, false, UINT_MAX);
    }
    if (!loaded) {
        ShowError(sid::OpenFileFailed, path);
        return;
    }
    CGlobal& global = CGlobal::Instance();
    // Stored only after a successful load, so a failed file leaves the previous browse path in
    // place.
    global.m_browseFilePath = path;
    global.m_browseFileAcquisition = 0;
    m_frontPanel->UpdateInputPanel();

    // The first time per division that shows the whole record; none: the scale stays.
    CConfig& config = CConfig::Instance();
    // The record is spread over 10 divisions: a record of 0.0035 s needs at least 0.00035 s per
    // division, so of 0.0002 and 0.0005 the second is taken. The first match is the closest one
    // only while the table is in ascending order.
    const double wanted = header.SecondsPerRecord / 10;
    for (std::size_t i = 0; i < global.TimeDivTable.size(); ++i) {
        if (global.TimeDivTable[i].m_value < wanted)
            continue;
        // Row and value describe the same scale and must change together, before the combo box,
        // the canvas span and the Pixfold parameters are updated from them.
        config.HorzScaleListItem = static_cast<std::int32_t>(i);
        config.SecondsPerDivision = global.TimeDivTable[i].m_value;
        FillTimebaseCombo();
        if (m_canvas)
            m_canvas->UpdateHorizontalSpan(false);
        if (CBoardSystem* system = OpenedSystem())
            system->ComputePixfoldParameters(false);
        break;
    }
    // Comes after the scale is set, so the refresh uses it. The engine cannot be null here,
    // because loaded would then be false.
    engine->Refresh(false);

    // A single record in a single acquisition leaves nothing to browse.
    if (header.RecordsPerBoard <= 1 && header.Acquisitions <= 1)
        return;
    // The sample acquisition's browser animates at once (beside the canvas when it has no place yet).
    ShowCaptureFileBrowser(path, header.RecordsPerBoard, LoadedFileAcquisitions(path, header.Acquisitions), 1, 1,
                           openingSample);
}
