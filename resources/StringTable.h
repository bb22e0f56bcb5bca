#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// The program's string table: the English texts are compiled in; a language's resource
// library replaces them as a whole (an id it lacks is missing, not English).

// One entry, as a language library exports its table (UTF-8 text).
extern "C" struct ResourceString
{
    std::uint32_t id;
    const char* text;
};

// The built-in English table, sorted by id.
std::span<const ResourceString> EnglishStringTable();

// The text of id in the table in force, null when that table has no such entry. Any thread.
const char* FindResourceString(std::uint32_t id);

// Puts a language library's table in force (any order; of equal ids the first wins), or the
// English table again for a null table. The texts are not copied: the library stays loaded
// while its table is in force. Meant for start-up, before other threads look texts up; a
// lookup running meanwhile sees the old or the new table, never a torn one.
void SetResourceStringTable(const ResourceString* table, std::size_t count);
