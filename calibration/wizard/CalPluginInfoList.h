#pragma once

#include "calibration/wizard/CalPluginInfo.h"

#include <filesystem>
#include <string>
#include <vector>

class ICalPluginListBox;

// The catalogue of calibrator plugins the wizard offers: on a simulated board system only the
// built-in simulated calibrator, otherwise every "*.so" exporting CalibratorPlugin in
// "<program folder>Plugins", then "<user data folder>Plugins", each folder by file name. Filled
// once by the wizard sheet; list boxes filled from it keep record indexes, so it is not refilled
// while they show it. UI thread only.
class CCalPluginInfoList
{
public:
    // Where Fill looks; Program() takes them from CGlobal and the open board system.
    struct Sources
    {
        bool simulated = false;
        std::filesystem::path programPath;
        std::filesystem::path programFolder; // with "/"
        std::filesystem::path userDataFolder; // with "/"; empty when there is none
        std::string productVersionText;
        static Sources Program();
    };

    CCalPluginInfoList() = default;
    virtual ~CCalPluginInfoList();

    // Empties the list and fills it again. Always true.
    bool Fill();
    bool Fill(const Sources& sources);
    // False when the folder does not exist. Each library is loaded to ask, and unloaded again;
    // nothing is sent to it.
    bool ScanFolder(const std::filesystem::path& folder);

    // Letter case ignored: for showing a stored path's name.
    bool Contains(const std::filesystem::path& path) const;
    bool GetDisplayName(const std::filesystem::path& path, std::string& name) const;
    // The catalogue holds this path byte for byte: the one check before a stored or chosen
    // plugin path is opened.
    bool ContainsExact(const std::filesystem::path& path) const;

    // Adds every record in order; the exactly equal selected path becomes the current item,
    // else the first. False (with "[781] ListBox is NULL") without a list box.
    bool FillListBox(ICalPluginListBox* list, const std::filesystem::path& selected) const;
    void RemoveAll();

    const std::vector<CCalPluginInfo>& GetPlugins() const { return m_plugins; }

    // The file's last change as the user's locale writes a short date and the time; false (text
    // unchanged) when the file's status cannot be read.
    static bool GetFileDateText(const std::filesystem::path& path, std::string& text);

private:
    std::vector<CCalPluginInfo> m_plugins;
};
