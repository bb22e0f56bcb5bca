/*
 * Opens a plugin just long enough to send it the configure command, turning failures on the way
 * into message boxes.
 */
#include "calibration/wizard/ui/CalPluginConfigure.h"

#include "calibration/wizard/CalPlugin.h"
#include "calibration/wizard/CalPluginInfoList.h"
#include "core/ResString.h"
#include "core/Tchar_exception.h"
#include "platform/ui/Ids.h"
#include "platform/ui/Prompts.h"
#include "resources/StringIds.h"

#include <memory>

void ConfigureCalibratorPlugin(const std::string& path, platform::HWND owner,
                               const CCalPluginInfoList* catalogue)
{
    if (path.empty()) {
        platform::AfxMessageBox(LoadResString(sid::CalSelectPlugin), platform::MB_OK);
        return;
    }
    auto plugin = std::make_unique<CCalPlugin>(std::filesystem::path(path), owner);
    // Open is reached only for a path the catalogue holds; a null catalogue or an unknown path
    // ends in the same message as a failed Open.
    bool opened = catalogue && catalogue->ContainsExact(path);
    if (opened) {
        try {
            plugin->Open();
        } catch (...) {
            opened = false;
        }
    }
    if (!opened) {
        platform::AfxMessageBox(LoadResString(sid::CalOpenPluginFailed), platform::MB_OK);
        return;
    }
    try {
        plugin->Command(CALIBRATOR_CONFIGURE, nullptr);
    } catch (const Tchar_exception&) {
        // Command throws for a command the plugin does not support as well, so the last result
        // tells a plugin without a configuration from one whose configuration failed.
        if (plugin->GetLastResult() == CALIBRATOR_UNSUPPORTED_COMMAND)
            platform::AfxMessageBox(LoadResString(sid::CalPluginHasNoConfigure),
                                    platform::MB_OK | platform::MB_ICONINFORMATION);
        else
            platform::AfxMessageBox(LoadResString(sid::CalPluginConfigureFailed), platform::MB_OK);
    }
    // Reached after a failed command too, because the handler above does not return.
    try {
        plugin->Close();
    } catch (const Tchar_exception&) {
        // Destruction releases the library all the same.
    }
}
