/*
 * Keeps typed values under named keys in one text file, going through a parsed Document for nearly
 * every operation. Reads pass through ReadAll and Parse without a lock. Changes go through Modify,
 * which takes the lock, loads the current content, lets a callback edit the Document and, if it
 * reports a change, serializes it and renames a new file over the old one. Lines that Parse can't
 * interpret stay in the Document, so a rewrite by one caller keeps them. The store object holds
 * just the path, so nothing is cached between calls.
 */
#include "platform/RegistryStore.h"

#include "platform/TextFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <sys/file.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr const char* kHeader = "; KorvelTech user registry (HKEY_CURRENT_USER)";

// Folds just A to Z, whatever the locale. The bytes of multi-byte UTF-8 characters pass unchanged,
// so names that differ in the case of an accented letter are different names.
char Lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameName(std::string_view a, std::string_view b)
{
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return Lower(x) == Lower(y); });
}

// "a\b" is below "A": the parent followed by a backslash.
bool IsBelow(std::string_view child, std::string_view parent)
{
    // The size test comes first, so the index is in range, and it also demands at least one
    // character after the backslash. For parent "A", "a\b" passes, while "AB" and "A\" do not.
    return child.size() > parent.size() + 1 && child[parent.size()] == '\\' &&
           SameName(child.substr(0, parent.size()), parent);
}

// A key is written between brackets without any escaping, so control characters are refused: a
// newline in a key would split its section header in two. Each part between backslashes must hold
// 1 to 255 bytes.
bool ValidKey(std::string_view key)
{
    if (key.empty())
        return false;
    std::size_t part = 0;
    for (char c : key) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return false;
        if (c == '\\') {
            if (part == 0)
                return false;
            part = 0;
        } else if (++part > 255) {
            return false;
        }
    }
    // Zero here means that the key ended in a backslash, as in "A\".
    return part != 0;
}

struct Entry
{
    std::string name;
    RegistryValue value;
};

struct Section
{
    std::string key;
    std::vector<Entry> entries;
    std::vector<std::string> unknownLines; // kept as they are, so that a rewrite loses nothing
};

struct Document
{
    // Non-empty lines that come before the first section header, written back ahead of all
    // sections.
    std::vector<std::string> preamble;
    std::vector<Section> sections;

    // Finds the section with exactly this key. The pointer goes into the sections vector, so
    // adding or erasing a section can invalidate it.
    Section* Find(std::string_view key)
    {
        for (auto& section : sections)
            if (SameName(section.key, key))
                return &section;
        return nullptr;
    }
    // A key also exists when only a subkey has a section: with nothing but "[A\B]" in the file,
    // "A" exists although Find("A") returns null.
    bool Exists(std::string_view key) const
    {
        return std::any_of(sections.begin(), sections.end(),
                           [&](const Section& s) { return SameName(s.key, key) || IsBelow(s.key, key); });
    }
};

Entry* FindEntry(Section& section, std::string_view name)
{
    for (auto& entry : section.entries)
        if (SameName(entry.name, name))
            return &entry;
    return nullptr;
}

// Escapes whatever would end the quoted text or the line, so that a name or value fits on one line
// and ParseQuoted gets the same bytes back. Other control bytes become two hex digits, for example
// 0x1B becomes \x1b. Bytes from 0x80 up are written as they are.
void AppendQuoted(std::string& out, std::string_view text)
{
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    for (char c : text) {
        // char may be signed; without the cast, UTF-8 bytes could be negative and pass for control
        // characters.
        const auto u = static_cast<unsigned char>(c);
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '"':
            out += "\\\"";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (u < 0x20 || u == 0x7F) {
                out += "\\x";
                out += kHex[u >> 4];
                out += kHex[u & 15];
            } else {
                out += c;
            }
        }
    }
    out += '"';
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    c = Lower(c);
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Reads a quoted text at the start of line; the rest of the line is left in line.
bool ParseQuoted(std::string_view& line, std::string& out)
{
    if (line.empty() || line.front() != '"')
        return false;
    // From here on a failure can leave part of the text in out, so callers use it only after true.
    out.clear();
    for (std::size_t i = 1; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '"') {
            line.remove_prefix(i + 1);
            return true;
        }
        if (c != '\\') {
            out += c;
            continue;
        }
        if (++i >= line.size())
            return false;
        switch (line[i]) {
        case '\\':
            out += '\\';
            break;
        case '"':
            out += '"';
            break;
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        case 't':
            out += '\t';
            break;
        case 'x': {
            // Both hex digits must lie inside the line before they are read.
            if (i + 2 >= line.size())
                return false;
            const int high = HexDigit(line[i + 1]), low = HexDigit(line[i + 2]);
            if (high < 0 || low < 0)
                return false;
            out += static_cast<char>(high * 16 + low);
            i += 2;
            break;
        }
        default:
            return false;
        }
    }
    return false;
}

// Assigns value only on success; on false the caller's value is untouched and Parse keeps the line
// as unknown.
bool ParseValue(std::string_view text, RegistryValue& value)
{
    if (text.starts_with("dword:")) {
        text.remove_prefix(6);
        // Eight hex digits fill 32 bits exactly, so number can't overflow. Fewer are accepted too:
        // "dword:1f" gives 31.
        if (text.empty() || text.size() > 8)
            return false;
        std::uint32_t number = 0;
        for (char c : text) {
            const int digit = HexDigit(c);
            if (digit < 0)
                return false;
            number = number * 16 + static_cast<std::uint32_t>(digit);
        }
        value = RegistryValue::Dword(number);
        return true;
    }
    if (text.starts_with("hex:")) {
        text.remove_prefix(4);
        std::vector<std::uint8_t> bytes;
        // Takes two digits per byte with a comma between bytes: "hex:0a,ff" gives 10 and 255.
        // Nothing after the colon is an empty value, and a comma at the end is refused.
        while (!text.empty()) {
            if (text.size() < 2)
                return false;
            const int high = HexDigit(text[0]), low = HexDigit(text[1]);
            if (high < 0 || low < 0)
                return false;
            bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
            text.remove_prefix(2);
            if (!text.empty()) {
                if (text.front() != ',' || text.size() == 1)
                    return false;
                text.remove_prefix(1);
            }
        }
        value = RegistryValue::Binary(std::move(bytes));
        return true;
    }
    std::string string;
    // Text left over after the closing quote makes the line invalid as a value.
    if (ParseQuoted(text, string) && text.empty()) {
        value = RegistryValue::String(std::move(string));
        return true;
    }
    return false;
}

// Can't fail: a line that is neither a section header nor a well-formed value is stored as text
// instead.
Document Parse(std::string_view text)
{
    Document doc;
    Section* current = nullptr;
    while (!text.empty()) {
        // Without a final newline, end is npos and the last line takes all that is left.
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty())
            continue;

        if (line.front() == '[' && line.back() == ']' && ValidKey(line.substr(1, line.size() - 2))) {
            const std::string_view key = line.substr(1, line.size() - 2);
            // A header that occurs twice, in whatever case, continues the first section, so both
            // sets of entries end up together.
            current = doc.Find(key);
            if (!current) {
                doc.sections.push_back({std::string(key), {}, {}});
                // push_back may move the sections, so current is taken anew from the vector.
                current = &doc.sections.back();
            }
            continue;
        }
        std::string name;
        // ParseQuoted consumes its argument; working on a copy leaves line whole for unknownLines.
        std::string_view rest = line;
        RegistryValue value;
        if (current && ParseQuoted(rest, name) && rest.starts_with('=') &&
            ParseValue(rest.substr(1), value)) {
            // For a name given twice the later value wins, in the place and spelling of the first.
            if (Entry* entry = FindEntry(*current, name))
                entry->value = std::move(value);
            else
                current->entries.push_back({std::move(name), std::move(value)});
            continue;
        }
        (current ? current->unknownLines : doc.preamble).emplace_back(line);
    }
    return doc;
}

// Writes the section in the form Parse reads. Entries come first and unknown lines after them, so
// a line that stood between two values moves to the end of its section.
void AppendSection(std::string& out, const Section& section)
{
    static constexpr char kHex[] = "0123456789abcdef";
    out += '[';
    out += section.key;
    out += "]\n";
    for (const auto& entry : section.entries) {
        AppendQuoted(out, entry.name);
        out += '=';
        const RegistryValue& v = entry.value;
        switch (v.type) {
        case RegistryType::Dword:
            out += "dword:";
            // Goes from the highest four bits to the lowest and keeps leading zeros, so 31 is
            // written as 0000001f.
            for (int shift = 28; shift >= 0; shift -= 4)
                out += kHex[(v.dword >> shift) & 15];
            break;
        case RegistryType::String:
            AppendQuoted(out, v.text);
            break;
        case RegistryType::Binary:
            out += "hex:";
            for (std::size_t i = 0; i < v.bytes.size(); ++i) {
                if (i)
                    out += ',';
                out += kHex[v.bytes[i] >> 4];
                out += kHex[v.bytes[i] & 15];
            }
            break;
        }
        out += '\n';
    }
    for (const auto& line : section.unknownLines) {
        out += line;
        out += '\n';
    }
}

std::string Serialize(const Document& doc)
{
    std::string out;
    // Once written, the header line is read back as part of the preamble, so it is not added a
    // second time.
    if (doc.preamble.empty()) {
        out += kHeader;
        out += '\n';
    }
    for (const auto& line : doc.preamble) {
        out += line;
        out += '\n';
    }
    for (const auto& section : doc.sections) {
        // Parse drops empty lines, so these separators don't pile up over repeated rewrites.
        out += '\n';
        AppendSection(out, section);
    }
    return out;
}

// 0 and the text (empty when the file is missing), or an errno value.
int ReadAll(const std::filesystem::path& file, std::string& text)
{
    text.clear();
    // A missing file reads as an empty registry, not as an error. Other refusals are passed on
    // before the file is opened.
    if (const int refused = CheckWholeFileRead(file, kMaxSettingsFileBytes))
        return refused == ENOENT ? 0 : refused;
    const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    // The file can still disappear after the check above, which again counts as empty.
    if (fd < 0)
        return errno == ENOENT ? 0 : errno;
    char chunk[8192];
    int error = 0;
    for (;;) {
        const ssize_t n = read(fd, chunk, sizeof chunk);
        if (n > 0)
            text.append(chunk, static_cast<std::size_t>(n));
        else if (n == 0)
            break;
        else if (errno != EINTR) {
            error = errno;
            break;
        }
    }
    close(fd);
    return error;
}

// Replaces doc only if the read succeeded.
int Load(const std::filesystem::path& file, Document& doc)
{
    std::string text;
    if (const int error = ReadAll(file, text))
        return error;
    doc = Parse(text);
    return 0;
}

// Creates the temporary file beside the target, since rename can't cross file systems. Readers
// that have the old file open go on reading the old content.
int WriteAtomically(const std::filesystem::path& file, const std::string& text)
{
    std::string temp = file.string() + ".XXXXXX";
    const int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return errno;
    int error = 0;
    // write may take only part of the data, so done moves on by what was accepted; an interrupted
    // call is repeated.
    for (std::size_t done = 0; done < text.size() && !error;) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n > 0)
            done += static_cast<std::size_t>(n);
        else if (n < 0 && errno != EINTR)
            error = errno;
    }
    // The data must be on disk before the rename makes it the registry.
    if (!error && fsync(fd) != 0)
        error = errno;
    if (close(fd) != 0 && !error)
        error = errno;
    if (!error && rename(temp.c_str(), file.c_str()) != 0)
        error = errno;
    // error already holds the cause of the failure, so the result of unlink doesn't affect what is
    // returned.
    if (error)
        unlink(temp.c_str());
    return error;
}

// Runs change under the lock file on the current content and writes the result when change
// reports a modification. change returns 0, an errno value, or -1 for "nothing changed".
int Modify(const std::filesystem::path& file, const std::function<int(Document&)>& change)
{
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    if (ec)
        return ec.value();
    // The lock needs a file of its own. The rename puts a new file in the registry's place, so a
    // lock on the registry itself would stay with the old file and not stop the next writer.
    const std::string lockPath = file.string() + ".lock";
    const int lock = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock < 0)
        return errno;
    int error = 0;
    while (flock(lock, LOCK_EX) != 0) {
        if (errno != EINTR) {
            error = errno;
            break;
        }
    }
    // Loading has to wait for the lock; content read earlier could lack another writer's change,
    // and writing it back would undo that change.
    Document doc;
    if (!error)
        error = Load(file, doc);
    if (!error) {
        // A negative result matches neither branch: nothing is written and the caller gets 0.
        const int result = change(doc);
        if (result == 0)
            error = WriteAtomically(file, Serialize(doc));
        else if (result > 0)
            error = result;
    }
    close(lock); // releases the lock
    return error;
}

// Negative, so it can't be mistaken for an errno value.
constexpr int kUnchanged = -1;

} // namespace

RegistryStore::RegistryStore(std::filesystem::path file) : m_file(std::move(file)) {}

std::filesystem::path RegistryStore::DefaultPath()
{
    // A relative XDG_CONFIG_HOME is to be ignored.
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::filesystem::path root;
    if (config && config[0] == '/') {
        root = config;
    } else {
        const char* home = std::getenv("HOME");
        // With HOME unset or empty the file lands under /.config.
        root = std::filesystem::path(home && *home ? home : "/") / ".config";
    }
    return root / "KorvelTech" / "registry.ini";
}

// Looks without the lock first, so that asking for an existing key creates no folder or lock file
// and writes nothing.
int RegistryStore::CreateKey(std::string_view key) const
{
    if (!ValidKey(key))
        return EINVAL;
    {
        Document doc;
        if (Load(m_file, doc) == 0 && doc.Exists(key))
            return 0;
    }
    return Modify(m_file, [&](Document& doc) {
        // Another process may have created the key since the look above.
        if (doc.Exists(key))
            return kUnchanged;
        doc.sections.push_back({std::string(key), {}, {}});
        return 0;
    });
}

// An invalid key or an unreadable file also gives false.
bool RegistryStore::KeyExists(std::string_view key) const
{
    Document doc;
    return ValidKey(key) && Load(m_file, doc) == 0 && doc.Exists(key);
}

int RegistryStore::DeleteKey(std::string_view key) const
{
    if (!ValidKey(key))
        return EINVAL;
    return Modify(m_file, [&](Document& doc) {
        // Subkeys go too, so a key that exists only through its subkeys can be deleted as well.
        const auto removed = std::erase_if(
            doc.sections, [&](const Section& s) { return SameName(s.key, key) || IsBelow(s.key, key); });
        return removed ? 0 : ENOENT;
    });
}

int RegistryStore::Get(std::string_view key, std::string_view name, RegistryValue& out) const
{
    if (!ValidKey(key))
        return EINVAL;
    Document doc;
    if (const int error = Load(m_file, doc))
        return error;
    Section* section = doc.Find(key);
    Entry* entry = section ? FindEntry(*section, name) : nullptr;
    if (!entry)
        return ENOENT;
    // out changes only on success. The Document is local to this call, so its value can be moved
    // out.
    out = std::move(entry->value);
    return 0;
}

// Creates the key if it has no section yet. An existing value may change its type, and the name
// keeps the spelling it was first stored with.
int RegistryStore::Set(std::string_view key, std::string_view name, const RegistryValue& value) const
{
    if (!ValidKey(key))
        return EINVAL;
    return Modify(m_file, [&](Document& doc) {
        Section* section = doc.Find(key);
        if (!section) {
            doc.sections.push_back({std::string(key), {}, {}});
            section = &doc.sections.back();
        }
        if (Entry* entry = FindEntry(*section, name)) {
            // Setting an equal value does not rewrite the file.
            if (entry->value == value)
                return kUnchanged;
            entry->value = value;
        } else {
            section->entries.push_back({std::string(name), value});
        }
        return 0;
    });
}

int RegistryStore::DeleteValue(std::string_view key, std::string_view name) const
{
    if (!ValidKey(key))
        return EINVAL;
    // The section stays even when its last value goes, so the key still exists afterwards.
    return Modify(m_file, [&](Document& doc) {
        Section* section = doc.Find(key);
        const auto removed =
            section ? std::erase_if(section->entries, [&](const Entry& e) { return SameName(e.name, name); })
                    : 0;
        return removed ? 0 : ENOENT;
    });
}

// A read error, like a missing value or another type, gives nullopt; callers who must tell them
// apart use Get.
std::optional<std::uint32_t> RegistryStore::GetDword(std::string_view key, std::string_view name) const
{
    RegistryValue value;
    if (Get(key, name, value) != 0 || value.type != RegistryType::Dword)
        return std::nullopt;
    return value.dword;
}

std::optional<std::string> RegistryStore::GetString(std::string_view key, std::string_view name) const
{
    RegistryValue value;
    if (Get(key, name, value) != 0 || value.type != RegistryType::String)
        return std::nullopt;
    return std::move(value.text);
}

std::optional<std::vector<std::uint8_t>> RegistryStore::GetBinary(std::string_view key,
                                                                  std::string_view name) const
{
    RegistryValue value;
    if (Get(key, name, value) != 0 || value.type != RegistryType::Binary)
        return std::nullopt;
    return std::move(value.bytes);
}

int RegistryStore::SetDword(std::string_view key, std::string_view name, std::uint32_t value) const
{
    return Set(key, name, RegistryValue::Dword(value));
}

int RegistryStore::SetString(std::string_view key, std::string_view name, std::string_view value) const
{
    return Set(key, name, RegistryValue::String(std::string(value)));
}

int RegistryStore::SetBinary(std::string_view key, std::string_view name,
                             std::span<const std::uint8_t> value) const
{
    return Set(key, name, RegistryValue::Binary({value.begin(), value.end()}));
}

std::string RegistryStore::Snapshot(std::string_view key) const
{
    std::string text;
    if (const int error = ReadAll(m_file, text))
        return "\x01" + std::to_string(error); // cannot be file content of a valid registry
    // For the whole store the raw text serves as the snapshot, without parsing.
    if (key.empty())
        return text;
    Document doc = Parse(text);
    // A missing key gives just "-", an existing one "+" followed by its own and its subkeys'
    // sections in file order.
    std::string out = doc.Exists(key) ? "+" : "-";
    for (const auto& section : doc.sections)
        if (SameName(section.key, key) || IsBelow(section.key, key))
            AppendSection(out, section);
    return out;
}

} // namespace platform
