#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

// Fills a 256-entry table: 0 everywhere, and at each character of the standard Base64
// alphabet its index.
void Base64BuildDecodeTable(std::uint8_t table[256]);

// Appends the Base64 text of the file's bytes to text. With lineLength above 0 the text is cut
// into lines of that length (the last one shorter), each ending with "\n"; 0 gives one line
// without a break. 1 on success; on a read error the text appended so far stays.
int Base64EncodeFile(const std::filesystem::path& path, std::string& text, int lineLength);
