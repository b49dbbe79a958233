// Files written from a signal handler: a new file in a private folder that takes its final name
// only once it is complete, and a line appended to a file shared with other writers. Nothing
// here allocates or follows a symbolic link planted in the folder. EnsurePrivateFolder is for
// ordinary code, to prepare the folder beforehand.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace plat {

// Makes the folder and any missing folders on its way; the folder itself must end up a real
// folder (not a link) of this user that nobody else may enter: one made here gets mode 0700,
// and an existing one of ours with wider rights is narrowed to it. False otherwise, with the
// last error set.
bool EnsurePrivateFolder(const std::string& path);

// A new file written through a fixed buffer.
class SignalSafeFile {
public:
    SignalSafeFile() = default;
    ~SignalSafeFile();  // abandons a file that was not committed
    SignalSafeFile(const SignalSafeFile&) = delete;
    SignalSafeFile& operator=(const SignalSafeFile&) = delete;

    // Creates "<stem>-<process id><extension>" (or "<stem>-<process id>-<n><extension>" when
    // that exists) in the folder, which must be a real folder of this user closed to others;
    // the file is made new (never an existing file or a link), readable and writable by the
    // user only. False when it cannot be made.
    bool Create(const char* folder, const char* stem, const char* extension);
    // Buffered; false once any write has failed.
    bool Write(const char* data, size_t size);
    bool Write(const char* text);
    // Writes out the buffer, syncs and closes the file, then gives it the final name in the
    // same folder unless something other than a plain file holds that name (a link is left as
    // it is and the file keeps its own name). True when the whole file was written; Path()
    // then names it. On failure the file is removed.
    bool Commit(const char* finalName);
    // Closes and removes a file that was not committed.
    void Abandon();

    const char* Path() const { return m_aPath; }

private:
    bool Flush();

    int m_nFolder = -1;
    int m_nFile = -1;
    bool m_bFailed = false;
    size_t m_nUsed = 0;
    char m_aFolder[1024] = {};
    char m_aName[128] = {};
    char m_aPath[1280] = {};
    char m_aBuffer[8192] = {};
};

// Appends the bytes to a file in one write, as one more writer among the share-mode opens of
// platform/File.h: the file is opened (made when missing) and held shut to others as a
// Share::DenyAll open would be, waiting while another open holds it, for at most waitMs; after
// that the bytes are appended anyway. False when the file cannot be opened or written.
bool AppendToSharedFile(const char* path, const char* data, size_t size, uint32_t waitMs);

}  // namespace plat
