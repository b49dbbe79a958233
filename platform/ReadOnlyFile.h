// A file opened for reading with a share mode and read at given offsets through its descriptor,
// with no C stream: for readers that open many files for a few reads each (the programme
// database's schedule files), where a stream's buffering and its extra system calls cost more
// than the reads themselves.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/File.h"

namespace plat {

class ReadOnlyFile {
public:
    ReadOnlyFile() = default;
    ~ReadOnlyFile();  // closes the file; its share mode ends with it
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

    // Opens the file (closing the one open before) under the share rules of OpenFile, as an open
    // for reading with the share mode: it fails at once, with the last error
    // kErrorSharingViolation, while another open denies reading or, when share denies writing,
    // while another has the file open for writing. False with the last error set on any failure
    // (ENOENT for a missing file, EISDIR for a folder).
    bool Open(const std::string& path, Share share = Share::DenyWrite);
    void Close();
    bool IsOpen() const { return m_nFd >= 0; }

    // The open file as it was when opened: its name, size, last write time and read-only bit.
    const FileInfo& Info() const { return m_info; }

    // Reads up to size bytes from the offset; answers how many it read, fewer only where the file
    // ends first, or -1 with the last error set.
    int64_t ReadAt(uint64_t offset, void* buffer, size_t size);

private:
    int m_nFd = -1;
    FileInfo m_info;
};

}  // namespace plat
