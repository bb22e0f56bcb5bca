#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// The longest path the folder helpers take, in bytes: the system's limit (PATH_MAX less its
// terminating zero).
inline constexpr std::size_t kMaxFolderPathLength = 4095;

// Creates every missing level of a folder path ("/a/b/c", one trailing "/" allowed). True
// when the folder exists at the end; false for an empty path, "/", a path longer than
// kMaxFolderPathLength, or a level that cannot be created (errno set).
bool CreateFolderPath(std::string_view path);

// The folder of a chosen file, ending in a separator; empty for a bare file name.
std::string FolderOf(const std::string& path);

// How CheckDirectory talks to the user: a yes/no question, and a warning.
struct DirectoryPrompts
{
    std::function<bool(const std::string& question)> askYesNo;
    std::function<void(const std::string& warning)> warn;
};

// What CheckDirectory says, as printf formats: the question and the last three take the path,
// createFailed the path and the error text.
struct DirectoryTexts
{
    std::string invalid;
    std::string createQuestion;
    std::string createFailed;
    std::string notADirectory;
    std::string readOnly;
};

// Checks a folder the user typed or chose: too long or empty, missing (asks whether to create
// it), not a folder, or not writable each give a warning and false. This form needs nothing of
// the program, so acquisition plugins make the same check with texts of their own.
bool CheckDirectory(std::string_view path, const DirectoryPrompts& prompts, const DirectoryTexts& texts);
// The same with the program's string-table texts (FolderTexts.cpp).
bool CheckDirectory(std::string_view path, const DirectoryPrompts& prompts);
DirectoryTexts ProgramDirectoryTexts();

// Shell special folders by their CSIDL number; only the personal documents folder exists here.
inline constexpr int CSIDL_PERSONAL = 5;
bool GetSpecialFolderPath(std::filesystem::path& path, int csidl);

// The shared libraries ("*.so" regular files) directly in a folder, by file name byte for byte:
// plugins load and are listed in the same order on every machine (readdir has none). Empty when
// the folder cannot be read.
std::vector<std::filesystem::path> ListLibraries(const std::filesystem::path& folder);
