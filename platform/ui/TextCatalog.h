#pragma once

#include "platform/DynamicLibrary.h"
#include "platform/Export.h"
#include "platform/ui/ResourcePack.h"

#include <cstdint>
#include <filesystem>
#include <shared_mutex>
#include <span>
#include <string>
#include <unordered_map>

namespace platform {

// The string table and dialog texts of one module (the program, or a plugin): the English
// tables compiled in, each entry replaced by a loaded language library where it has one.
// Lookups may come from any thread; loading is done at start-up.
class KORVEL_API TextCatalog
{
public:
    TextCatalog() = default;
    ~TextCatalog();
    TextCatalog(const TextCatalog&) = delete;
    TextCatalog& operator=(const TextCatalog&) = delete;

    // The tables are kept by pointer and must have static storage. A later entry with the
    // same id replaces an earlier one.
    void AddStrings(std::span<const KorvelResString> entries);
    void AddDialogTexts(std::span<const KorvelResDialogText> entries);

    // Loads a language library and lets its entries replace the English ones; a library loaded
    // before is released. False (nothing changed) when it cannot be loaded or exports neither
    // table; error then holds the reason.
    bool LoadLanguage(const std::filesystem::path& library, std::string* error = nullptr);
    void UnloadLanguage();
    bool HasLanguage() const;
    std::filesystem::path LanguagePath() const;

    // Null when the id has no text in either table. The pointers stay valid while the
    // library that holds them is loaded.
    const char* FindString(std::uint32_t id) const;
    const char* FindDialogText(std::uint32_t templateId, std::uint32_t controlId) const;

    // The text, or "STRING_%08d" with the id when there is none.
    std::string String(std::uint32_t id) const;
    static std::string MissingStringText(std::uint32_t id);

private:
    static std::uint64_t Key(std::uint32_t templateId, std::uint32_t controlId)
    {
        return (static_cast<std::uint64_t>(templateId) << 32) | controlId;
    }

    mutable std::shared_mutex m_mutex;
    std::unordered_map<std::uint32_t, const char*> m_strings;
    std::unordered_map<std::uint64_t, const char*> m_dialogTexts;
    std::unordered_map<std::uint32_t, const char*> m_languageStrings;
    std::unordered_map<std::uint64_t, const char*> m_languageDialogTexts;
    DynamicLibrary m_language;
};

// The program's catalog: the dialog texts and the framework's own strings (the data exchange
// messages). The program's string table proper is resources/StringTable. Plugins keep
// catalogs of their own.
KORVEL_API TextCatalog& ProgramTexts();

} // namespace platform
