#pragma once

#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The program's switches: "-name" or "/name", each followed by at most one value word. A value
// never begins with "-" (such a word is a switch); "/" starts a switch only before a known
// switch name, so that an absolute path is a value. Names compare exactly ("B" is not "b").
class CCommandLineInfoEx
{
public:
    // The switch names the program knows, in the order it applies them.
    static constexpr std::string_view kSwitches[] = {"b",      "c", "k", "m",       "p", "sim",    "nosplash",
                                                     "splash", "f", "o", "autorun", "s", "lastcal"};

    CCommandLineInfoEx() = default;
    virtual ~CCommandLineInfoEx() = default;

    // One word; a switch arrives without its leading character.
    virtual void ParseParam(std::string_view param, bool isSwitch, bool isLast);
    // True when the switch was given; value is its word or "TRUE".
    bool Lookup(std::string_view name, std::string& value) const;

    // Splits the words (the program's own path excluded) into switches and plain words and
    // hands each to ParseParam.
    void ParseWords(std::span<const std::string> words);
    // Whether a word is a switch, and its name when it is.
    static bool IsSwitchWord(std::string_view word, std::string_view& name);

    // The framework's share of the words: the first plain word is the file name; "Embedding"
    // and "Automation" (any letter case) clear the splash flag.
    std::string m_strFileName;
    bool m_bShowSplash = true;

private:
    std::map<std::string, std::string, std::less<>> m_switches;
    std::string m_pending;
};
