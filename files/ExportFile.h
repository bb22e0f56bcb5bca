#pragma once

#include "platform/File.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <string>

class CCaptureBuffer;

// The file side shared by every export writer: opening fresh or for appending, one reused byte
// buffer written in one call per block, the block loop with the progress pump and the cancel
// word, and the undoing of a failed export. Undo removes only what this export wrote: a file it
// created is deleted, an existing one is cut back to the length it had before the export's first
// call wrote to it (kept by path for the export's later, appending calls); a failed open touches
// nothing.
class CExportFile
{
public:
    static constexpr std::uint64_t kBlockSamples = 409600;

    // file with its extension; append for merged and continuous exports; starts when this call is
    // the export's first on the file.
    CExportFile(std::filesystem::path file, bool append, bool starts);
    ~CExportFile();
    CExportFile(const CExportFile&) = delete;
    CExportFile& operator=(const CExportFile&) = delete;

    bool Open();
    // The block's bytes: appended to by the form, written by Flush in one call.
    std::string& Bytes() { return m_bytes; }
    bool Flush();
    bool Write(const void* data, std::uint64_t bytes);
    bool Close();
    // Closes and removes this export's bytes; false when deleting or cutting back failed.
    bool Undo();
    // The end of a failed export: its error left in errno for the caller's message, whatever
    // the clean-up and its log lines did to errno since; always false.
    bool Failed() const;

    const std::filesystem::path& Path() const { return m_file; }
    int Error() const { return m_error; }
    void SetError(int error) { m_error = error; }

    // Samples per block of a buffer: 409600, or what a file-backed buffer loads at once.
    static std::uint64_t BlockSamples(const CCaptureBuffer& buffer, std::uint64_t count);
    // Calls block(at, n) for runs of at most per samples over at .. at + count - 1; before each the
    // pump runs and a non-zero cancel word stops with false. block returns the samples it took (0:
    // failure, EFAULT unless it set an error).
    template <class Block>
    bool Blocks(std::uint64_t at, std::uint64_t count, std::uint64_t per, const std::int32_t* cancel,
                Block&& block)
    {
        while (count > 0) {
            Pump();
            if (cancel && *cancel != 0)
                return false;
            const std::uint64_t n = block(at, std::min(per, count));
            if (n == 0) {
                if (m_error == 0)
                    m_error = EFAULT;
                return false;
            }
            at += n;
            count -= n;
        }
        return true;
    }

    // Called before each block so that a modal progress window can serve its Cancel button; none
    // by default. UI thread only.
    static void SetPump(void (*pump)(void* context), void* context);
    static void Pump();

private:
    std::filesystem::path m_file;
    bool m_append;
    std::int64_t m_before = -1; // the file's length before this export; -1 when it created it
    platform::File m_out;
    bool m_opened = false;
    int m_error = 0;
    std::string m_bytes;
};
