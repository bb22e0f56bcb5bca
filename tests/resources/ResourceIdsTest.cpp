/*
 * Checks that command and string ids agree with the tables that use them. The id headers are read
 * as text and parsed with regular expressions, because names do not exist at run time; the tables
 * come from the compiled program. Each test first compares one parsed value with its compiled
 * constant, then looks for ids that have two names or none.
 */
#include "resources/CommandIds.h"
#include "resources/MenuResources.h"
#include "resources/StringIds.h"
#include "resources/StringTable.h"

#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <regex>
#include <sstream>
#include <string>

namespace {

// The id headers are the one place ids are named; these tests read them as text so that a
// name added without its table entry, or a table row whose id has no name, shows up.
std::string SourceFile(const std::string& relative)
{
    // The path climbs two levels from the test data folder. A file that cannot be opened gives an
    // empty string, which the minimum counts in the tests turn into a failure.
    std::ifstream in(std::string(KORVEL_TEST_DATA_DIR) + "/../../" + relative);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Name -> value of every "inline constexpr <type> Name = value;" in text.
std::map<std::string, std::uint32_t> NamedValues(const std::string& text, const std::string& type)
{
    std::map<std::string, std::uint32_t> named;
    // The pattern wants single spaces and a decimal number, so a constant written in hex or
    // aligned with extra blanks is not found. The type is inserted as a pattern, and "Id" does not
    // match the IdRange blocks.
    const std::regex line("inline constexpr " + type + R"( (\w+) = (\d+);)");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), line); it != std::sregex_iterator(); ++it)
        named[(*it)[1]] = static_cast<std::uint32_t>(std::stoul((*it)[2]));
    return named;
}

} // namespace

TEST(StringIds, EveryNamedIdHasAnEnglishTextAndEveryTextAName)
{
    const auto named = NamedValues(SourceFile("resources/StringIds.h"), "std::uint32_t");
    // Without this floor, a pattern that matched nothing would let the loop over the names pass
    // without checking anything.
    ASSERT_GT(named.size(), 200u);
    ASSERT_EQ(named.at("StartSimulator"), sid::StartSimulator);

    const auto english = EnglishStringTable();
    const auto has = [&](std::uint32_t id) {
        return std::any_of(english.begin(), english.end(),
                           [&](const ResourceString& e) { return e.id == id; });
    };
    std::map<std::uint32_t, std::string> byId;
    for (const auto& [name, id] : named) {
        EXPECT_TRUE(has(id)) << "sid::" << name << " = " << id << " has no English text";
        // emplace keeps the entry that is already there, so on a clash it->second is the first
        // name and both can be printed.
        const auto [it, fresh] = byId.emplace(id, name);
        EXPECT_TRUE(fresh) << "id " << id << " is named twice: " << it->second << ", " << name;
    }
    for (const ResourceString& e : english)
        EXPECT_TRUE(byId.count(e.id)) << "string " << e.id << " \"" << e.text << "\" has no sid:: name";
}

TEST(CommandIds, MenusAndKeysUseOnlyNamedCommandIds)
{
    const std::string text = SourceFile("resources/CommandIds.h");
    const auto singles = NamedValues(text, "Id");
    ASSERT_GT(singles.size(), 100u);
    ASSERT_EQ(singles.at("FileOpen"), cmd::FileOpen);
    std::map<std::string, cmd::IdRange> ranges;
    // Blocks are written with braces and two numbers, the first and last id, so they need a
    // pattern of their own.
    const std::regex range(R"(inline constexpr IdRange (\w+)\{(\d+), (\d+)\};)");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), range); it != std::sregex_iterator(); ++it)
        ranges[(*it)[1]] = {static_cast<cmd::Id>(std::stoul((*it)[2])),
                            static_cast<cmd::Id>(std::stoul((*it)[3]))};
    ASSERT_EQ(ranges.at("RecentFiles").first, cmd::RecentFiles.first);

    // No id has two names, and no single id sits inside a block.
    std::map<cmd::Id, std::string> byId;
    for (const auto& [name, id] : singles) {
        const auto [it, fresh] = byId.emplace(id, name);
        EXPECT_TRUE(fresh) << "id " << id << " is named twice: " << it->second << ", " << name;
        for (const auto& [block, r] : ranges)
            EXPECT_FALSE(r.Contains(id)) << name << " lies inside " << block;
    }
    const auto isNamed = [&](cmd::Id id) {
        return byId.count(id) || std::any_of(ranges.begin(), ranges.end(),
                                             [&](const auto& r) { return r.second.Contains(id); });
    };

    for (std::uint32_t menuId : {kMainMenuResource, kContextMenuResource}) {
        const auto rows = MenuResource(menuId);
        ASSERT_FALSE(rows.empty()) << menuId;
        for (const MenuResourceItem& row : rows) {
            // Rows with id 0 name no command and are skipped.
            if (row.id) {
                EXPECT_TRUE(isNamed(row.id))
                    << "menu " << menuId << " item " << row.id << " \"" << row.text << '"';
            }
        }
    }
    const auto keys = AcceleratorResource(kMainAcceleratorTable);
    // An empty table would make the loop below pass without testing a key.
    ASSERT_FALSE(keys.empty());
    for (const platform::Accelerator& key : keys)
        EXPECT_TRUE(isNamed(key.cmd)) << "key " << key.key << " sends " << key.cmd;
}
