/*
 * Copies plugin libraries into test folders and hands a copy its instructions through an
 * environment variable derived from its file name, put back afterwards.
 */
#include "PluginTestHost.h"

#include <cstdlib>

namespace korvel::test {

std::filesystem::path InstallPlugin(const std::filesystem::path& library, const std::filesystem::path& folder,
                                    const std::string& fileName)
{
    std::filesystem::create_directories(folder);
    const std::filesystem::path target = folder / fileName;
    std::filesystem::copy_file(library, target, std::filesystem::copy_options::overwrite_existing);
    return target;
}

ScopedPluginSpec::ScopedPluginSpec(const std::string& fileName, const std::string& spec)
{
    std::string stem = std::filesystem::path(fileName).stem().string();
    // Only ASCII letters and digits survive: "my-plug.2.so" has the stem "my-plug.2" and gives
    // KORVEL_TESTPLUGIN_my_plug_2.
    for (char& c : stem) {
        const bool alnum = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        if (!alnum)
            c = '_';
    }
    m_name = "KORVEL_TESTPLUGIN_" + stem;
    if (const char* old = std::getenv(m_name.c_str()))
        m_saved = old;
    setenv(m_name.c_str(), spec.c_str(), 1);
}

ScopedPluginSpec::~ScopedPluginSpec()
{
    // A variable that was set but empty is restored as empty; only one that was absent is unset.
    if (m_saved)
        setenv(m_name.c_str(), m_saved->c_str(), 1);
    else
        unsetenv(m_name.c_str());
}

} // namespace korvel::test
