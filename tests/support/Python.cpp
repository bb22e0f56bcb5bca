/*
 * Hands short commands to the shell, either to probe for modules or to run a check script whose
 * files stay in the caller's folder.
 */
#include "Python.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace korvel::test {

bool HavePython(const std::string& modules)
{
    if (::access(kPython, X_OK) != 0)
        return false;
    const std::string command = std::string(kPython) + " -c 'import " + modules + "' >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

int RunPythonScript(const std::filesystem::path& folder, const std::string& script, std::string* output)
{
    const std::filesystem::path file = folder / "check.py";
    const std::filesystem::path out = folder / "check.out";
    std::ofstream(file, std::ios::binary) << script;
    std::string command = std::string(kPython) + " " + file.string();
    if (output)
        command += " > " + out.string();
    const int status = std::system(command.c_str());
    if (output) {
        std::ifstream in(out, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        *output = text.str();
    }
    // system() returns a wait status, not an exit code: a script that ends with 3 gives 768,
    // decoded here to 3. Without a normal exit the answer is -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace korvel::test
