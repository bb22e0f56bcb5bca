#pragma once

#include "platform/Export.h"

#include <filesystem>

namespace platform {

// The running executable (/proc/self/exe), e.g. "/opt/korvel/bin/KorvelDSO".
KORVEL_API std::filesystem::path ProgramPath();
// Its folder with a trailing "/", e.g. "/opt/korvel/bin/".
KORVEL_API std::filesystem::path ProgramFolder();
// $XDG_DOCUMENTS_DIR, else $HOME/Documents (no trailing "/").
KORVEL_API std::filesystem::path DocumentsFolder();
// $TMPDIR, else /tmp, with a trailing "/" like GetTempPath.
KORVEL_API std::filesystem::path TempFolder();

} // namespace platform
