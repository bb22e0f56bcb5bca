// Until the capture file browser exists: a file of several records shows its first one only.
#include "mainwnd/KorvelDsoDlg.h"

bool CKorvelDsoDlg::ShowCaptureFileBrowser(const std::string&, std::uint64_t, std::uint64_t, std::uint64_t,
                                           std::uint64_t, bool)
{
    return false;
}
