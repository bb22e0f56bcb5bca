/*
 * Answers text lookups from two layers of maps: the compiled-in tables and, searched first, those
 * of a loaded language library. The maps hold bare pointers into the tables, so replacing or
 * closing a library has to go together with dropping its entries. One shared mutex guards the maps
 * and the library handle: lookups share it, while adding, loading and unloading take it
 * exclusively.
 */
#include "platform/ui/TextCatalog.h"

#include "platform/Format.h"
#include "platform/ui/FrameworkStrings.h"

#include <mutex>

namespace platform {

TextCatalog::~TextCatalog() = default;

void TextCatalog::AddStrings(std::span<const KorvelResString> entries)
{
    std::unique_lock lock(m_mutex);
    // An entry with null text is skipped, so it cannot hide an earlier text for the same id.
    for (const auto& e : entries)
        if (e.text)
            m_strings[e.id] = e.text;
}

void TextCatalog::AddDialogTexts(std::span<const KorvelResDialogText> entries)
{
    std::unique_lock lock(m_mutex);
    for (const auto& e : entries)
        if (e.text)
            m_dialogTexts[Key(e.templateId, e.controlId)] = e.text;
}

bool TextCatalog::LoadLanguage(const std::filesystem::path& library, std::string* error)
{
    DynamicLibrary lib;
    if (!lib.Open(library)) {
        if (error)
            *error = lib.LastError();
        return false;
    }
    auto strings = lib.Symbol<KorvelResourceStringsFn>(kResourceStringsEntry);
    auto dialogTexts = lib.Symbol<KorvelResourceDialogTextsFn>(kResourceDialogTextsEntry);
    // One of the two exports is enough; a library may translate just strings or just dialogs.
    if (!strings && !dialogTexts) {
        if (error)
            *error = Format("%s exports neither %s nor %s", library, kResourceStringsEntry,
                            kResourceDialogTextsEntry);
        return false;
    }

    // The new tables are built in local maps before the lock is taken, so lookups go on meanwhile
    // and the failure returns above leave the loaded language as it was. Swapping in whole maps
    // also means that no entry of the previous language lingers where the new one lacks a
    // translation.
    std::unordered_map<std::uint32_t, const char*> newStrings;
    std::unordered_map<std::uint64_t, const char*> newDialogTexts;
    std::size_t count = 0;
    if (const KorvelResString* table = strings ? strings(&count) : nullptr)
        for (std::size_t i = 0; i < count; ++i)
            if (table[i].text)
                newStrings[table[i].id] = table[i].text;
    // Reset so that the count of the string table cannot carry over to the dialog texts.
    count = 0;
    if (const KorvelResDialogText* table = dialogTexts ? dialogTexts(&count) : nullptr)
        for (std::size_t i = 0; i < count; ++i)
            if (table[i].text)
                newDialogTexts[Key(table[i].templateId, table[i].controlId)] = table[i].text;

    std::unique_lock lock(m_mutex);
    m_languageStrings = std::move(newStrings);
    m_languageDialogTexts = std::move(newDialogTexts);
    m_language = std::move(lib); // the old library goes only after its texts are forgotten
    return true;
}

void TextCatalog::UnloadLanguage()
{
    std::unique_lock lock(m_mutex);
    // The maps are emptied before the library closes, because their pointers lead into its memory.
    m_languageStrings.clear();
    m_languageDialogTexts.clear();
    m_language.Close();
}

bool TextCatalog::HasLanguage() const
{
    std::shared_lock lock(m_mutex);
    return m_language.IsOpen();
}

std::filesystem::path TextCatalog::LanguagePath() const
{
    std::shared_lock lock(m_mutex);
    return m_language.IsOpen() ? m_language.Path() : std::filesystem::path();
}

const char* TextCatalog::FindString(std::uint32_t id) const
{
    std::shared_lock lock(m_mutex);
    // The language entry wins; an id it lacks falls through to the compiled-in text.
    if (auto it = m_languageStrings.find(id); it != m_languageStrings.end())
        return it->second;
    if (auto it = m_strings.find(id); it != m_strings.end())
        return it->second;
    return nullptr;
}

const char* TextCatalog::FindDialogText(std::uint32_t templateId, std::uint32_t controlId) const
{
    const std::uint64_t key = Key(templateId, controlId);
    std::shared_lock lock(m_mutex);
    if (auto it = m_languageDialogTexts.find(key); it != m_languageDialogTexts.end())
        return it->second;
    if (auto it = m_dialogTexts.find(key); it != m_dialogTexts.end())
        return it->second;
    return nullptr;
}

std::string TextCatalog::String(std::uint32_t id) const
{
    const char* text = FindString(id);
    return text ? std::string(text) : MissingStringText(id);
}

std::string TextCatalog::MissingStringText(std::uint32_t id)
{
    // Pads the id with zeros to eight digits: id 57 gives "STRING_00000057".
    return Format("STRING_%08d", id);
}

TextCatalog& ProgramTexts()
{
    // The initializer of a static local runs once even when several threads make the first call,
    // so the framework strings are in place before any caller gets the catalog.
    static TextCatalog* catalog = [] {
        auto* c = new TextCatalog; // never destroyed: texts are asked for until the very end
        c->AddStrings(FrameworkStrings());
        return c;
    }();
    return *catalog;
}

} // namespace platform
