#pragma once

#include "platform/Export.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The value types of the registry, numbered as there.
enum class RegistryType : std::uint32_t
{
    String = 1,
    Binary = 3,
    Dword = 4,
};

struct RegistryValue
{
    RegistryType type = RegistryType::Dword;
    std::uint32_t dword = 0;
    std::string text;                // UTF-8
    std::vector<std::uint8_t> bytes; // Binary

    static RegistryValue Dword(std::uint32_t value) { return {RegistryType::Dword, value, {}, {}}; }
    static RegistryValue String(std::string value) { return {RegistryType::String, 0, std::move(value), {}}; }
    static RegistryValue Binary(std::vector<std::uint8_t> value)
    {
        return {RegistryType::Binary, 0, {}, std::move(value)};
    }
    bool operator==(const RegistryValue&) const = default;
};

// The user's registry (HKEY_CURRENT_USER): a small typed key/value store in one text file,
// $XDG_CONFIG_HOME/KorvelTech/registry.ini ($HOME/.config when unset). Keys are written as in
// the registry ("SOFTWARE\KorvelTech\KVXApi") and, like key and value names there, compared
// without regard to ASCII case. Every access reads the file afresh, so that changes of other
// processes are seen at once; every change rewrites it by an atomic rename under a lock file,
// so that concurrent writers lose nothing and readers never see half a file.
//
// Operations return 0 or an errno value: ENOENT for a missing key or value, EINVAL for a key
// that is empty or has an empty part.
class KORVEL_API RegistryStore
{
public:
    explicit RegistryStore(std::filesystem::path file = DefaultPath());

    static std::filesystem::path DefaultPath();
    const std::filesystem::path& Path() const { return m_file; }

    int CreateKey(std::string_view key) const;
    bool KeyExists(std::string_view key) const;
    // Removes the key with all its subkeys.
    int DeleteKey(std::string_view key) const;

    int Get(std::string_view key, std::string_view name, RegistryValue& out) const;
    int Set(std::string_view key, std::string_view name, const RegistryValue& value) const;
    int DeleteValue(std::string_view key, std::string_view name) const;

    // Nothing when the value is missing or of another type.
    std::optional<std::uint32_t> GetDword(std::string_view key, std::string_view name) const;
    std::optional<std::string> GetString(std::string_view key, std::string_view name) const;
    std::optional<std::vector<std::uint8_t>> GetBinary(std::string_view key, std::string_view name) const;
    int SetDword(std::string_view key, std::string_view name, std::uint32_t value) const;
    int SetString(std::string_view key, std::string_view name, std::string_view value) const;
    int SetBinary(std::string_view key, std::string_view name, std::span<const std::uint8_t> value) const;

private:
    friend class RegistryWatcher;
    // What the key and its subkeys hold, as text; two equal snapshots mean no change.
    std::string Snapshot(std::string_view key) const;

    std::filesystem::path m_file;
};

} // namespace platform
