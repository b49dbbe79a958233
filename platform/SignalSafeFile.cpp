// Private new files and shared appends for signal handlers; the folder preparation beforehand.
#include "platform/SignalSafeFile.h"

#include "platform/Error.h"
#include "platform/Process.h"
#include "platform/ShareLocks.h"
#include "platform/SignalSafe.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plat {

namespace {

constexpr int kMaxNameAttempts = 100;
constexpr uint32_t kShareRetryMs = 20;

// True when the open folder is a folder of this user that nobody else may enter or change.
bool IsPrivateFolder(int fd)
{
    struct stat st {};
    return fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

bool WriteFully(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        // An interrupted write is retried with the same bytes.
        if (n < 0 && errno == EINTR)
            continue;
        // A write of zero bytes counts as failure, so the loop cannot spin forever.
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Takes the locks of an open for reading and writing that denies every other open; false when
// another open holds the file. File systems without these locks share nothing.
bool TakeExclusiveShare(int fd)
{
    using namespace detail;
    // The first failure to lock ends the loop; a file system that does not support these locks
    // counts as shared with nobody.
    for (int b = 0; b < kShareBytes; ++b)
        if (!LockShareByte(fd, b))
            return errno == ENOLCK || errno == EINVAL || errno == EOPNOTSUPP || errno == ENOSYS;
    // Own locks being taken is not enough: any byte still held by another open means the file is
    // in use.
    for (int b = 0; b < kShareBytes; ++b)
        if (ShareByteHeldByOthers(fd, b))
            return false;
    return true;
}

}  // namespace

bool EnsurePrivateFolder(const std::string& path)
{
    // Only absolute paths are accepted, because the loop below splits the path at each slash after
    // the first.
    if (path.empty() || path[0] != '/') {
        SetLastError(EINVAL);
        return false;
    }
    // The folders on the way are made as needed (private too); only the last one is checked.
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
        if (slash + 1 < path.size())
            mkdir(path.substr(0, slash).c_str(), 0700);
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        SetLastErrorFromErrno();
        return false;
    }
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        SetLastErrorFromErrno();
        return false;
    }
    struct stat st {};
    // A folder owned by another user fails even when its mode is private.
    bool ok = fstat(fd, &st) == 0 && st.st_uid == geteuid();
    if (ok && (st.st_mode & 077) != 0)
        ok = fchmod(fd, 0700) == 0;
    // Falls back to EACCES when errno is zero.
    if (!ok)
        SetLastError(errno ? errno : EACCES);
    close(fd);
    return ok;
}

SignalSafeFile::~SignalSafeFile()
{
    Abandon();
}

bool SignalSafeFile::Create(const char* folder, const char* stem, const char* extension)
{
    Abandon();
    size_t length = SafeLength(folder);
    // Drops trailing slashes but keeps a lone "/", so "/var/crash//" becomes "/var/crash" and "/"
    // stays "/".
    while (length > 1 && folder[length - 1] == '/')
        --length;
    TextBuffer folderText(m_aFolder, sizeof m_aFolder);
    // An empty folder (length 0) or one too long for m_aFolder is refused before anything is
    // opened.
    if (folderText.Append(folder, length).Truncated() || length == 0)
        return false;
    m_nFolder = open(m_aFolder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (m_nFolder < 0)
        return false;
    // The check runs on the opened descriptor, and every later openat, renameat and unlinkat goes
    // through it, so the folder checked is the folder used.
    if (!IsPrivateFolder(m_nFolder)) {
        Abandon();
        return false;
    }
    // Attempt 0 tries "stem-1234.ext", attempt 1 "stem-1234-1.ext", and so on up to
    // kMaxNameAttempts names.
    for (int attempt = 0; attempt < kMaxNameAttempts && m_nFile < 0; ++attempt) {
        TextBuffer name(m_aName, sizeof m_aName);
        name.Append(stem).Append('-').AppendUnsigned(GetCurrentProcessId());
        if (attempt)
            name.Append('-').AppendUnsigned(static_cast<uint64_t>(attempt));
        name.Append(extension);
        if (name.Truncated())
            break;
        m_nFile = openat(m_nFolder, m_aName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        // Only EEXIST moves on to the next name; any other error ends the search with no file.
        if (m_nFile < 0 && errno != EEXIST)
            break;
    }
    if (m_nFile < 0) {
        Abandon();
        return false;
    }
    TextBuffer pathText(m_aPath, sizeof m_aPath);
    // Adds no separator when the folder is "/" (m_aFolder[1] is then the terminator), giving
    // "/name" rather than "//name".
    pathText.Append(m_aFolder).Append(m_aFolder[1] ? "/" : "").Append(m_aName);
    // A truncated path marks the file failed: Write then refuses, and Commit's Flush fails, so the
    // file is removed.
    m_bFailed = pathText.Truncated();
    m_nUsed = 0;
    return true;
}

bool SignalSafeFile::Write(const char* data, size_t size)
{
    if (m_nFile < 0)
        return false;
    while (size > 0 && !m_bFailed) {
        // A full buffer is written out before more is copied; a failed flush sets m_bFailed and
        // ends the loop.
        if (m_nUsed == sizeof m_aBuffer && !Flush())
            break;
        size_t chunk = sizeof m_aBuffer - m_nUsed;
        if (chunk > size)
            chunk = size;
        for (size_t i = 0; i < chunk; ++i)
            m_aBuffer[m_nUsed + i] = data[i];
        m_nUsed += chunk;
        data += chunk;
        size -= chunk;
    }
    return !m_bFailed;
}

bool SignalSafeFile::Write(const char* text)
{
    return Write(text, SafeLength(text));
}

bool SignalSafeFile::Flush()
{
    // The buffer is emptied even when the write fails, so a failed file never resends old bytes.
    if (!m_bFailed && m_nUsed && !WriteFully(m_nFile, m_aBuffer, m_nUsed))
        m_bFailed = true;
    m_nUsed = 0;
    return !m_bFailed;
}

bool SignalSafeFile::Commit(const char* finalName)
{
    if (m_nFile < 0)
        return false;
    bool ok = Flush() && fsync(m_nFile) == 0;
    // The file is closed whether or not the flush and sync worked; ok keeps the first failure.
    ok = close(m_nFile) == 0 && ok;
    m_nFile = -1;
    if (!ok) {
        Abandon();
        return false;
    }
    // The final name is taken unless something other than a plain file has it.
    struct stat st {};
    // AT_SYMLINK_NOFOLLOW looks at a link at finalName itself, not at its target.
    const bool taken = fstatat(m_nFolder, finalName, &st, AT_SYMLINK_NOFOLLOW) == 0;
    // The commit still returns true when the name is left alone or the rename fails; m_aPath then
    // keeps the file's own name.
    if ((!taken || S_ISREG(st.st_mode)) && renameat(m_nFolder, m_aName, m_nFolder, finalName) == 0) {
        TextBuffer pathText(m_aPath, sizeof m_aPath);
        pathText.Append(m_aFolder).Append(m_aFolder[1] ? "/" : "").Append(finalName);
    }
    close(m_nFolder);
    m_nFolder = -1;
    // Clearing the name keeps the destructor's Abandon from unlinking the committed file.
    m_aName[0] = '\0';
    return true;
}

void SignalSafeFile::Abandon()
{
    if (m_nFile >= 0) {
        close(m_nFile);
        m_nFile = -1;
    }
    if (m_nFolder >= 0) {
        if (m_aName[0])
            unlinkat(m_nFolder, m_aName, 0);
        close(m_nFolder);
        m_nFolder = -1;
    }
    m_aName[0] = '\0';
    m_nUsed = 0;
    m_bFailed = false;
}

bool AppendToSharedFile(const char* path, const char* data, size_t size, uint32_t waitMs)
{
    // waitMs of 0 gives a deadline already reached, so the bytes are appended after the first open
    // without waiting.
    const uint64_t deadline = GetTickCount64() + waitMs;
    for (;;) {
        const int fd = open(path, O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0)
            return false;
        // Once the deadline has passed, the bytes are appended even while another open holds the
        // file.
        if (TakeExclusiveShare(fd) || GetTickCount64() >= deadline) {
            const bool ok = WriteFully(fd, data, size);
            return close(fd) == 0 && ok;
        }
        // Closing lets go of our locks, so the other writer can finish.
        close(fd);
        Sleep(kShareRetryMs);
    }
}

}  // namespace plat
