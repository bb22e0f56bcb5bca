#pragma once

#include <filesystem>
#include <string>

namespace korvel::test {

// Debian's /usr/bin/python3 (scripts/setup installs it with numpy and scipy), the independent
// reader of the files the program writes. Another python3 earlier on PATH may lack the modules.
inline constexpr const char* kPython = "/usr/bin/python3";

// True when that python3 imports every module of the comma-separated list ("numpy", "scipy.io").
bool HavePython(const std::string& modules);

// Writes the script into the folder as check.py and runs it; its exit code. With output, the
// script's standard output is returned there.
int RunPythonScript(const std::filesystem::path& folder, const std::string& script,
                    std::string* output = nullptr);

} // namespace korvel::test
