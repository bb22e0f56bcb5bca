/*
 * Sorts the program's words into switches with values and one file name. ParseWords classifies the
 * words in order through IsSwitchWord and hands them to ParseParam, which remembers the latest
 * switch in m_pending so that a plain word right after it becomes its value. Lookup then reads the
 * finished map.
 */
#include "mainwnd/CommandLineInfoEx.h"

#include <algorithm>

namespace {

// The framework's own flags that a "/" may introduce.
constexpr std::string_view kFrameworkFlags[] = {"Embedding", "Automation"};

bool EqualNoCase(std::string_view a, std::string_view b)
{
    // The sizes are compared first because this form of std::equal reads b for the whole length of
    // a.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) {
                   return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
               };
               return lower(x) == lower(y);
           });
}

} // namespace

bool CCommandLineInfoEx::IsSwitchWord(std::string_view word, std::string_view& name)
{
    // A lone "-" or "/" has no name and counts as a plain word.
    if (word.size() < 2 || (word[0] != '-' && word[0] != '/'))
        return false;
    const std::string_view rest = word.substr(1);
    if (word[0] == '/') {
        // Letter case is ignored here only to tell a switch from a path: "/SIM" is no file to
        // open, yet switch names match exactly later, so it selects nothing.
        const auto known = [&](std::string_view n) { return EqualNoCase(n, rest); };
        if (std::none_of(std::begin(kSwitches), std::end(kSwitches), known) &&
            std::none_of(std::begin(kFrameworkFlags), std::end(kFrameworkFlags), known))
            return false;
    }
    name = rest;
    return true;
}

void CCommandLineInfoEx::ParseWords(std::span<const std::string> words)
{
    for (std::size_t i = 0; i < words.size(); ++i) {
        std::string_view name;
        const bool isSwitch = IsSwitchWord(words[i], name);
        ParseParam(isSwitch ? name : std::string_view(words[i]), isSwitch, i + 1 == words.size());
    }
}

void CCommandLineInfoEx::ParseParam(std::string_view param, bool isSwitch, bool /*isLast*/)
{
    if (isSwitch) {
        // "TRUE" stands until a value word replaces it: "-b 2 -c" leaves b as "2" and c as "TRUE".
        // Repeating a switch resets it to "TRUE" first.
        m_switches.insert_or_assign(std::string(param), std::string("TRUE"));
        m_pending = std::string(param);
        for (std::string_view flag : kFrameworkFlags)
            if (EqualNoCase(flag, param))
                m_bShowSplash = false;
        return;
    }
    // A waiting switch takes the word before the file name can: "-s x y" gives s the value "x" and
    // makes "y" the file.
    if (!m_pending.empty()) {
        m_switches.insert_or_assign(m_pending, std::string(param));
        m_pending.clear();
    }
    if (m_strFileName.empty())
        m_strFileName = std::string(param);
}

bool CCommandLineInfoEx::Lookup(std::string_view name, std::string& value) const
{
    const auto it = m_switches.find(name);
    if (it == m_switches.end())
        return false;
    value = it->second;
    return true;
}
