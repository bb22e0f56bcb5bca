// CBoardSystem: memory, temporary space, stream buffers, EEPROM backups and reference channels.
#include "board/BoardSystem.h"

#include "board/Board.h"
#include "board/BoardFactory.h"
#include "board/EepromImageFile.h"
#include "board/SafeFileName.h"
#include "core/Config.h"
#include "core/ErrorText.h"
#include "core/Global.h"
#include "core/LogFile.h"
#include "core/NumberFormat.h"
#include "core/ResString.h"
#include "core/TempWorkFile.h"
#include "platform/ui/Prompts.h"
#include "platform/ui/WaitCursor.h"
#include "resources/StringIds.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Sizes capture and stream memory for a board system, finds room for its temporary files, and
// handles calibration backups and reference channels. The memory and temp checks write their
// results into the shared CConfig, and CheckTempSpaceForSystem reads the allocation limit that
// CheckMemory stores there. Facts about space, volumes and memory pass through small helpers that
// ask g_systemHooks first and the platform second. The stream buffer methods share one size
// formula and then work through the boards in m_boards.
CBoardSystem::SystemHooks g_systemHooks;

bool VolumeSpaceOf(const fs::path& path, platform::VolumeSpace& space)
{
    // A hook that is set replaces the platform call completely: its false counts as a failed
    // query, and the real volume is not tried afterwards.
    if (g_systemHooks.space)
        return g_systemHooks.space(path, space);
    return platform::GetVolumeSpace(path, space);
}

std::vector<fs::path> CandidateVolumes()
{
    if (g_systemHooks.volumes)
        return g_systemHooks.volumes();
    std::vector<fs::path> volumes;
    for (const auto& entry : platform::ReadMountTable()) {
        const auto kind = platform::KindOfMount(entry);
        if (kind == platform::VolumeKind::Fixed || kind == platform::VolumeKind::Ram)
            volumes.emplace_back(entry.mountPoint);
    }
    // std::unique drops only neighbouring duplicates, so the list must be sorted first. A mount
    // point that is listed twice is then tried once.
    std::sort(volumes.begin(), volumes.end());
    volumes.erase(std::unique(volumes.begin(), volumes.end()), volumes.end());
    return volumes;
}

// The volume a folder lives on, standing for its drive.
std::string VolumeOf(const fs::path& folder)
{
    // With a volume hook the answer must come from the same list as CandidateVolumes, because
    // CheckTempSpace compares the two texts to recognise the default volume.
    if (g_systemHooks.volumes) {
        // The innermost candidate that holds the folder.
        std::string best;
        const std::string text = folder.lexically_normal().string();
        for (const auto& volume : g_systemHooks.volumes()) {
            std::string root = volume.lexically_normal().string();
            // For the folder /data/tmp and the candidates / and /data both roots match, and the
            // longer /data wins. With no match the result stays empty.
            if (text.rfind(root, 0) == 0 && root.size() > best.size())
                best = root;
        }
        return best;
    }
    return platform::MountPoint(folder).string();
}

fs::path DefaultTempFolder()
{
    return CGlobal::Instance().m_tempFolder;
}

// An empty TempFolder setting stands for the default folder. CheckTempSpace relies on this when it
// stores an empty string.
fs::path ConfiguredTempFolder()
{
    const std::string& folder = CConfig::Instance().TempFolder;
    return folder.empty() ? DefaultTempFolder() : fs::path(folder);
}

// A folder the program may keep work files in: a directory, not hidden, writable.
bool IsPlainWritableFolder(const fs::path& folder)
{
    std::error_code ec;
    if (!fs::is_directory(folder, ec))
        return false;
    // The test looks at the last path component only: /srv/.work is refused, while /srv/.work/tmp
    // passes it.
    const std::string name = folder.filename().string();
    if (!name.empty() && name[0] == '.')
        return false;
    // Creating a file in a directory takes search permission as well as write permission, hence
    // both bits.
    return ::access(folder.c_str(), W_OK | X_OK) == 0;
}

std::string WithSlash(const fs::path& folder)
{
    std::string text = folder.string();
    if (text.empty() || text.back() != '/')
        text += '/';
    return text;
}

} // namespace

// Replaces the whole set for every CBoardSystem in the process. A member left empty sends that
// query back to the platform.
void CBoardSystem::SetSystemHooks(SystemHooks hooks)
{
    g_systemHooks = std::move(hooks);
}

// The result of a hook is returned unchanged, so a page size of 0 can still reach the callers.
// CheckMemory and StreamBytesPerBuffer therefore guard their divisions themselves.
CBoardSystem::MemoryFacts CBoardSystem::Memory()
{
    if (g_systemHooks.memory)
        return g_systemHooks.memory();
    CGlobal& global = CGlobal::Instance();
    MemoryFacts facts;
    facts.pageSize = global.UpdateMemoryStatus();
    facts.availablePhysical = global.m_availablePhysical;
    facts.availableVirtual = global.m_availableVirtual;
    if (facts.pageSize == 0)
        facts.pageSize = 4096;
    return facts;
}

// --- memory ---

int CBoardSystem::CheckMemory(CBoardFactory& factory, std::uint32_t systemId, CBoard* firstBoard)
{
    CConfig& config = CConfig::Instance();
    // Without a board there is nothing to measure, so the configured ring size goes back and the
    // configuration stays untouched.
    if (!firstBoard) {
        LogPrintf("[227] Board not found");
        return config.CaptureRingSize;
    }
    const std::uint64_t s = firstBoard->GetMaxSamplesPerChannel();
    bool limit = false;
    bool mappingOff = false;
    std::int64_t size = config.MaxAllocBytesPerChannel;
    int result = config.CaptureRingSize;
    // Manual configuration: the user's values are taken over as they are, and a ring of 1 means no
    // capture during display.
    if (!config.AutoConfigureMemory) {
        limit = config.LimitAllocPerChannel;
        mappingOff = config.DisableMemoryMappedFiles;
        result = config.DisableCaptureDuringDisplay ? 1 : config.CaptureRingSize;
    } else if (firstBoard->HasOnBoardMemory() &&
               s > static_cast<std::uint64_t>(std::max(config.MinSamplesForLimitAlloc, 0))) {
        // Boards with on-board memory and records above the threshold get limited buffers with
        // mapping off. In automatic mode, boards that miss this test keep both flags false.
        limit = true;
        mappingOff = true;
        // A streaming board needs a buffer that holds at least one full transfer, so the limit may
        // rise here but never falls.
        if (firstBoard->IsStreamingCapable())
            size = std::max<std::int64_t>(config.MaxAllocBytesPerChannel, config.MaxBytesPerTransfer);
    }

    const std::uint64_t boards = factory.GetBoardCount(systemId);
    // A limited buffer costs the fixed byte limit; an unlimited one costs a whole channel record,
    // samples times bytes per sample.
    const std::uint64_t bytesPerBuffer =
        limit ? static_cast<std::uint64_t>(std::max<std::int64_t>(size, 0))
              : s * static_cast<std::uint64_t>(std::max(firstBoard->GetBytesPerSample(), 0));

    const MemoryFacts memory = Memory();
    const std::uint64_t available = memory.availablePhysical;
    const std::uint64_t reserve = config.MemoryReserveBytes;
    // The reserve is subtracted only when it is less than half of the available memory; otherwise
    // half is used, which also rules out an unsigned underflow. With a reserve of 1 GB, 8 GB
    // available gives 7 GB, and 1.5 GB gives 0.75 GB.
    const std::uint64_t usable = 2 * reserve < available ? available - reserve : available / 2;

    const auto ringCount = static_cast<std::uint64_t>(std::max(result, 0));
    // One share more than the number of boards is counted. Two boards with a ring of 4 and 1 MB
    // buffers need (2 + 1) * 4 * 1 = 12 MB.
    const std::uint64_t need = (boards + 1) * ringCount * bytesPerBuffer;
    // A shortage matters only when mapping is to be turned off; with mapping left on, the ring
    // size stands as chosen.
    if (usable < need && mappingOff) {
        const auto haveK = static_cast<std::int64_t>(usable / 1024);
        // The ring is already at its minimum, so the one thing left to give up is turning mapping
        // off.
        if (result < 2) {
            LogPrintf("[229] Insufficient memory to disable mapping have %I64d K need %I64d K", haveK,
                      static_cast<std::int64_t>(need / 1024));
            if (config.AutoConfigureMemory)
                mappingOff = false;
        } else {
            LogPrintf("[228] Insufficient memory to capture during display have %I64d K need %I64d K", haveK,
                      static_cast<std::int64_t>(need / 1024));
            if (config.AutoConfigureMemory) {
                // Giving up capture during display comes first, because it divides the need by the
                // ring size. In the 12 MB example a ring of 1 needs 3 MB, and mapping is allowed
                // again only if even that does not fit.
                result = 1;
                const std::uint64_t single = bytesPerBuffer * (boards + 1);
                if (usable < single) {
                    LogPrintf("[229] Insufficient memory to disable mapping have %I64d K need %I64d K", haveK,
                              static_cast<std::int64_t>(single / 1024));
                    mappingOff = false;
                }
            } else {
                LogPrintf("[229] Insufficient memory to disable mapping have %I64d K need %I64d K", haveK,
                          static_cast<std::int64_t>(need / 1024));
            }
        }
    }

    config.DisableMemoryMappedFiles = mappingOff;
    config.LimitAllocPerChannel = limit;
    // The setting is a 32-bit signed value, so larger or negative sizes are clamped instead of
    // wrapping.
    config.MaxAllocBytesPerChannel = static_cast<std::int32_t>(std::clamp<std::int64_t>(size, 0, INT32_MAX));
    const std::uint64_t page = memory.pageSize ? memory.pageSize : 4096;
    // Each share is rounded down to whole pages and then capped at 16777216 bytes. 30000000 usable
    // bytes with two boards give 10000000 a share, which is 2441 pages of 4096 or 9998336 bytes. A
    // share below one page gives 0.
    const std::uint64_t chunk = usable / (boards + 1) / page * page;
    config.TransferChunkBytes = static_cast<std::uint32_t>(std::min<std::uint64_t>(chunk, 16777216));
    if (limit)
        LogPrintf("[360] Limiting memory usage to %ld x %lu KB per channel.", result,
                  static_cast<std::uint32_t>(config.MaxAllocBytesPerChannel / 1024));
    return result;
}

// --- temporary space ---

bool CBoardSystem::CheckTempSpace(std::uint64_t bytesNeeded)
{
    CConfig& config = CConfig::Instance();
    const fs::path folder = ConfiguredTempFolder();
    platform::VolumeSpace space;
    // When the free space cannot be determined, the check passes, so a failed query alone does not
    // block opening the system.
    if (!VolumeSpaceOf(folder, space)) {
        LogPrintf("[1106] GetDiskFreeSpaceEx failed -- %d", errno);
        return true;
    }
    if (space.availableBytes >= bytesNeeded) {
        if (ProbeTempFolder(folder))
            return true;
        // errno is copied at once, since building the log text below may overwrite it.
        const int error = errno;
        LogPrintf("[1107] CreateFile %s failed -- %s", TempProbePath(folder).string(),
                  ErrorText(static_cast<std::uint32_t>(error)));
    } else {
        LogPrintf("[1108] Insufficient disk space for temp files on drive %s have %sB (of %sB) need %sB.",
                  VolumeOf(folder), FormatByteCount(static_cast<std::int64_t>(space.availableBytes)),
                  FormatByteCount(static_cast<std::int64_t>(space.totalBytes)),
                  FormatByteCount(static_cast<std::int64_t>(bytesNeeded)));
    }

    // From here on a replacement is sought. The configured folder either lacks space or failed the
    // probe.
    const fs::path defaultFolder = DefaultTempFolder();
    const std::string defaultVolume = defaultFolder.empty() ? std::string() : VolumeOf(defaultFolder);
    const std::vector<fs::path> volumes = CandidateVolumes();
    if (volumes.empty()) {
        LogPrintf("[1109] GetLogicalDrives failed -- %s", ErrorText(ENOENT));
        return false;
    }

    // Starting at the needed size makes one comparison do two jobs: a volume must offer more than
    // the need and more than the best found so far. A volume with exactly the needed bytes is
    // passed over here, although the configured folder may have just that much.
    std::uint64_t bestValue = bytesNeeded;
    platform::VolumeSpace bestSpace;
    fs::path bestFolder;
    std::string bestVolume;
    bool bestCreated = false;
    bool bestIsDefault = false;
    bool found = false;
    for (const fs::path& volume : volumes) {
        platform::VolumeSpace candidateSpace;
        if (!VolumeSpaceOf(volume, candidateSpace)) {
            LogPrintf("[1110] GetDiskFreeSpaceEx %s failed -- %d", volume.string(), errno);
            continue;
        }
        if (candidateSpace.availableBytes <= bestValue)
            continue;
        const bool isDefault = !defaultVolume.empty() && volume.lexically_normal().string() == defaultVolume;
        // On its own volume the default folder is used; elsewhere a folder is placed at the root
        // of the volume.
        const fs::path candidate = isDefault ? defaultFolder : volume / "KorvelTemp";
        bool created = false;
        std::error_code ec;
        if (!fs::exists(candidate, ec)) {
            if (!fs::create_directories(candidate, ec)) {
                LogPrintf("[1111] Create direcotry \"%s\" failed -- %s", candidate.string(),
                          ErrorText(static_cast<std::uint32_t>(ec.value())));
                continue;
            }
            // Remembering that the folder is new lets a later, better volume undo the creation.
            // Folders that already existed are left alone.
            created = true;
        } else if (!IsPlainWritableFolder(candidate)) {
            continue;
        }
        // The former best folder was created by this loop and is now superseded. fs::remove
        // deletes a directory only when it is empty, and its error is ignored.
        if (found && bestCreated)
            fs::remove(bestFolder, ec);
        found = true;
        bestFolder = candidate;
        bestVolume = volume.string();
        bestCreated = created;
        bestIsDefault = isDefault;
        bestSpace = candidateSpace;
        bestValue = candidateSpace.availableBytes;
    }
    if (!found)
        return false;
    // The default folder is stored as an empty string, so the setting keeps following the global
    // temp folder instead of fixing today's path.
    config.TempFolder = bestIsDefault ? std::string() : WithSlash(bestFolder);
    LogPrintf("[1112] Moved temp files to drive %s have %sB (of %sB) need %sB.", bestVolume,
              FormatByteCount(static_cast<std::int64_t>(bestSpace.availableBytes)),
              FormatByteCount(static_cast<std::int64_t>(bestSpace.totalBytes)),
              FormatByteCount(static_cast<std::int64_t>(bytesNeeded)));
    return true;
}

// Works out the temp space the system needs and, if CheckTempSpace finds none, offers the user
// ways out in turn: another folder, system 1, then the simulator. Retry means that the setting,
// system or simulate has changed and the caller has to start again with the new values. firstBoard
// must not be null.
CBoardSystem::Step CBoardSystem::CheckTempSpaceForSystem(CBoardFactory& factory, CBoard* firstBoard,
                                                         std::uint32_t& system, bool& simulate,
                                                         std::uint32_t channelsPerBoard, int ringSize)
{
    CConfig& config = CConfig::Instance();
    const std::uint64_t s = firstBoard->GetMaxSamplesPerChannel() *
                            static_cast<std::uint64_t>(std::max(firstBoard->GetBytesPerSample(), 0));
    // s is one channel's full record in bytes. Board kinds from 13 up count it once, the others
    // once per channel.
    std::uint64_t v = factory.GetSystemBoardKind(system) >= 13 ? s : s * channelsPerBoard;
    const auto ring = static_cast<std::uint64_t>(std::max(ringSize, 0));
    // The space is doubled when the limit is off or is no smaller than a full record. With 1 MB
    // records, two channels and a ring of 4 that makes 16 MB; a limit of 256 KB makes it 8 MB.
    if (!config.LimitAllocPerChannel ||
        static_cast<std::uint64_t>(std::max(config.MaxAllocBytesPerChannel, 0)) >= s)
        v *= 2 * ring;
    else
        v *= ring;
    if (CheckTempSpace(v))
        return Step::Open;

    const fs::path folder = ConfiguredTempFolder();
    const std::string text = FormatResMessage(sid::InsufficientTempSpace, system, VolumeOf(folder),
                                              FormatByteCount(static_cast<std::int64_t>(v)));
    if (platform::AfxMessageBox(text + LoadResString(sid::SelectTempVolumePrompt),
                                platform::MB_YESNO | platform::MB_ICONWARNING | platform::MB_TOPMOST) ==
        platform::IDYES) {
        // Cancelling the folder chooser or returning an empty path is no error; control falls
        // through to the next offer.
        platform::Prompt chooser;
        chooser.kind = platform::PromptKind::Folder;
        chooser.parent = platform::DefaultPromptParent();
        chooser.text = LoadResString(sid::SelectTempFolder);
        chooser.path = folder.string();
        const platform::PromptAnswer answer = platform::Ask(chooser);
        if (answer.result == platform::IDOK && !answer.paths.empty() && !answer.paths.front().empty()) {
            config.TempFolder = WithSlash(answer.paths.front());
            return Step::Retry;
        }
    }
    // System 1 is not offered when it is the one that just failed, since a retry would lead back
    // here.
    if (system != 1 && platform::AfxMessageBox(text + FormatResString(sid::TrySystemPrompt, 1),
                                               platform::MB_YESNO | platform::MB_ICONWARNING |
                                                   platform::MB_TOPMOST) == platform::IDYES) {
        system = 1;
        return Step::Retry;
    }
    // Offered only while simulate is off, so an already simulated system cannot repeat this offer.
    if (!simulate && platform::AfxMessageBox(text + LoadResString(sid::OpenSimulatorPrompt),
                                             platform::MB_YESNO | platform::MB_ICONWARNING |
                                                 platform::MB_TOPMOST) == platform::IDYES) {
        system = 1;
        simulate = true;
        return Step::Retry;
    }
    platform::AfxMessageBox(FormatResString(sid::OpenSystemFailed, system),
                            platform::MB_OK | platform::MB_ICONERROR | platform::MB_TOPMOST);
    // All offers were declined, so the system is closed before the failure is reported to the
    // caller.
    Close();
    return Step::Fail;
}

// --- stream buffers ---

std::uint64_t CBoardSystem::StreamBytesPerBuffer(int bitsPerSample, std::uint32_t samplesPerBuffer) const
{
    const CConfig& config = CConfig::Instance();
    const std::uint64_t page = std::max<std::uint32_t>(Memory().pageSize, 1);
    // The master's channel count is applied to every board, clamped so that the indexes below stay
    // inside the configuration arrays.
    const int channels = m_master ? std::clamp(m_master->GetChannelCount(), 0, kMaxChannelsPerBoard) : 0;
    const int boards = std::clamp(config.BoardCount, 0, CConfig::kMaxBoards);
    std::uint64_t sum = 0;
    for (int b = 0; b < boards; ++b) {
        int enabled = 0;
        for (int c = 0; c < channels; ++c)
            if (!config.Boards[b].Channels[c].Disabled)
                ++enabled;
        if (enabled == 0)
            continue;
        // The product is formed in 64 bits and rounded up to whole bytes, then to whole pages,
        // plus 65536 bytes per board. 12 bits, two channels and 1000 samples are 24000 bits or
        // 3000 bytes; with 4096-byte pages that makes 4096 + 65536 = 69632.
        const std::uint64_t bits =
            static_cast<std::uint64_t>(std::max(bitsPerSample, 0)) * enabled * samplesPerBuffer;
        const std::uint64_t bytes = (bits + 7) / 8;
        sum += (bytes + page - 1) / page * page + 65536;
    }
    return sum;
}

// Tells how many buffers fit into the given percentage of memory. The count is 0 when not even one
// fits, and the result is true in either case.
bool CBoardSystem::PlanStreamBuffers(int bitsPerSample, std::uint32_t samplesPerBuffer, double percent,
                                     std::uint32_t& count)
{
    const std::uint64_t sum = StreamBytesPerBuffer(bitsPerSample, samplesPerBuffer);
    // No enabled channel means no size to divide by, so one buffer is planned.
    if (sum == 0) {
        count = 1;
        return true;
    }
    const MemoryFacts memory = Memory();
    // The smaller of physical and virtual memory decides, since a buffer needs both.
    const double usable = std::trunc(
        static_cast<double>(std::min(memory.availablePhysical, memory.availableVirtual)) * percent / 100.0);
    count = static_cast<std::uint32_t>(std::min<double>(usable / static_cast<double>(sum), UINT32_MAX));
    return true;
}

// Settles on one buffer count for all boards, then lets each board allocate its own. It is all or
// nothing: if one board fails, the buffers of every board are freed.
bool CBoardSystem::AllocateStreamBuffers(int bitsPerSample, std::uint32_t samplesPerBuffer,
                                         int requestedCount, bool useCache)
{
    const CConfig& config = CConfig::Instance();
    int count = requestedCount;
    // Without the cache the requested count is used as it is, with no check against memory.
    if (useCache) {
        const std::uint64_t sum = StreamBytesPerBuffer(bitsPerSample, samplesPerBuffer);
        std::uint64_t maximum = 1;
        if (sum >= 1) {
            const MemoryFacts memory = Memory();
            const double usable =
                std::trunc(static_cast<double>(std::min(memory.availablePhysical, memory.availableVirtual)) *
                           config.MemoryAllocPercent / 100.0);
            maximum = static_cast<std::uint64_t>(usable / static_cast<double>(sum));
        }
        const int g = static_cast<int>(std::min<std::uint64_t>(maximum, INT32_MAX));
        const int smaller = std::min(requestedCount, g);
        // With 100 requested, room for 40 and a configured count of 8, 40 buffers are cached. With
        // room for only 5, the configured 8 are used and the cache is turned off.
        if (smaller >= config.StreamBufferCount) {
            count = smaller;
        } else {
            count = config.StreamBufferCount;
            useCache = false;
        }
        LogPrintf("[1401] Buffer cache: maximum %d, actual %d, ideal %d", g, count, requestedCount);
    }

    bool ok = true;
    {
        // The wait cursor while the rings are built.
        const platform::WaitCursor wait;
        for (int i = 0; i < m_boardCount && ok; ++i) {
            CBoard* board = m_boards[static_cast<std::size_t>(i)].get();
            const int channels = std::clamp(board->GetChannelCount(), 0, kMaxChannelsPerBoard);
            // A board without a configuration record counts all its channels as enabled.
            const CBoardConfig* record = board->GetSettings().m_boardRecord;
            int enabled = 0;
            for (int c = 0; c < channels; ++c)
                if (record ? !record->Channels[c].Disabled : true)
                    ++enabled;
            if (!board->AllocateStreamBuffers(bitsPerSample, samplesPerBuffer, count, enabled, useCache)) {
                LogPrintf("[1402] Allocate stream buffer board %d buffer %d failed", i, count);
                // Boards earlier in the loop already hold buffers, so all of them are released,
                // not just the failing one.
                FreeStreamBuffers();
                ok = false;
            }
        }
    }
    // Shown after the inner block has ended, so the wait cursor is gone before the message waits
    // for the user.
    if (!ok)
        platform::AfxMessageBox(LoadResString(sid::OutOfMemory));
    return ok;
}

void CBoardSystem::FreeStreamBuffers()
{
    for (auto& board : m_boards)
        if (board)
            board->FreeStreamBuffers();
}

// Stops at the first board that refuses. Boards before it keep the new state, and those after it
// are not asked.
bool CBoardSystem::EnableStreamBuffers(bool on)
{
    for (int i = 0; i < m_boardCount; ++i)
        if (!m_boards[static_cast<std::size_t>(i)]->EnableStreamBuffers(on))
            return false;
    return true;
}

// With no boards the loop does not run and the answer is true.
bool CBoardSystem::AllStreamBuffersEnabled() const
{
    for (int i = 0; i < m_boardCount; ++i)
        if (!m_boards[static_cast<std::size_t>(i)]->StreamBuffersEnabled())
            return false;
    return true;
}

// --- EEPROM backups ---

bool CBoardSystem::BackupCalibrationData(const fs::path& folder, std::vector<std::uint8_t>* output)
{
    for (const auto& board : m_boards) {
        if (!board)
            continue;
        CBoard::EepromImage image{};
        if (!board->ReadEeprom(image)) {
            LogPrintf("[1006] Unable to read calibration data");
            return false;
        }
        std::string name, serial;
        if (m_factory) {
            m_factory->GetBoardName(m_systemId, board->GetBoardId(), name);
            m_factory->GetSerialNumberText(m_systemId, board->GetBoardId(), serial);
        }
        // Driver texts name the files: they must not leave the folder or break the name.
        const std::string prefix = SafeFileName(name) + "_" + SafeFileName(serial) + "_";

        bool saved = false;
        std::error_code ec;
        // The error_code forms keep a missing or unreadable folder from throwing. The loop then
        // just ends, the image counts as unsaved and a new file is written.
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string file = it->path().filename().string();
            // 7 is the length of ".eeprom". The size test keeps the subtraction in the suffix
            // comparison from underflowing and stops prefix and suffix from overlapping.
            if (file.size() < prefix.size() + 7 || file.rfind(prefix, 0) != 0 ||
                file.compare(file.size() - 7, 7, ".eeprom") != 0)
                continue;
            if (IsSameEepromImage(image, it->path())) {
                saved = true;
                break;
            }
        }
        if (!saved) {
            const fs::path path =
                CGlobal::Instance().m_calibrationDataFolder / (prefix + FileTimestampText(false) + ".eeprom");
            if (!WriteEepromImageFile(image, path)) {
                LogPrintf("[1007] Unable to write calibration data to file");
                return false;
            }
            LogPrintf("Saved calibration data to file: \"%s\"", path.string());
        }
        // Images are appended in board order behind whatever the vector already holds, including
        // those that needed no new file.
        if (output)
            output->insert(output->end(), image.begin(), image.end());
    }
    return true;
}

// --- reference channels ---

void CBoardSystem::LoadReferenceChannels()
{
    CConfig& config = CConfig::Instance();
    m_referenceChannels.clear();
    const ReferenceHooks& hooks = m_referenceHooks;
    if (!hooks.create || !hooks.destroy || !hooks.init || !hooks.load)
        return;
    // All channels are created before any is set up, so the list has its full length even when the
    // loop below stops early.
    for (int i = 0; i < kReferenceChannels; ++i)
        m_referenceChannels.emplace_back(hooks.create(), ReferenceDeleter{hooks.destroy});
    for (int i = 0; i < kReferenceChannels; ++i) {
        CReferenceChannel& channel = *m_referenceChannels[static_cast<std::size_t>(i)];
        // The first channel that cannot be set up ends the usable range: a failure at index 2
        // leaves a count of 2, channels 0 and 1.
        if (!hooks.init(channel, i)) {
            config.ReferenceChannelCount = i;
            break;
        }
        if (i >= config.ReferenceChannelCount)
            break;
        CReferenceChannelConfig& record = config.ReferenceChannels[i];
        if (record.Disabled)
            continue;
        std::error_code ec;
        // An empty path or a missing file disables the record. LoadReported keeps the same message
        // from being logged again on later calls.
        if (record.Path.empty()) {
            if (!record.LoadReported)
                LogPrintf("[193] Reference channel %d was enabled but path empty", i);
            record.LoadReported = true;
            record.Disabled = true;
        } else if (!fs::exists(record.Path, ec)) {
            if (!record.LoadReported)
                LogPrintf("[194] Reference channel %d file '%s' not found.", i, record.Path);
            record.LoadReported = true;
            record.Disabled = true;
        } else if (!hooks.load(channel, record.Path)) {
            // A file that exists but does not load is reported once, yet the record stays enabled
            // and is tried again on the next call.
            if (!record.LoadReported)
                LogPrintf("[195] Reference channel %d was enabled but open %s failed", i, record.Path);
            record.LoadReported = true;
        }
    }
}
