// Reading files through their descriptors: open, fstat and the share locks, then pread.
#include "platform/ReadOnlyFile.h"

#include "platform/Error.h"
#include "platform/ShareLocks.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plat {

ReadOnlyFile::~ReadOnlyFile()
{
    Close();
}

bool ReadOnlyFile::Open(const std::string& path, Share share)
{
    // Closing first means a second Open releases the earlier descriptor and its share locks, and a
    // failed Open leaves the object closed.
    Close();
    struct stat st {};
    const int fd = detail::OpenShared(path, O_RDONLY | O_CLOEXEC, true, false, share, st);
    if (fd < 0)
        return false;
    m_nFd = fd;
    m_info = detail::FileInfoOf(path, st);
    return true;
}

void ReadOnlyFile::Close()
{
    if (m_nFd >= 0)
        close(m_nFd);
    m_nFd = -1;
    // Resetting both makes Close harmless to repeat, as the destructor does after an explicit
    // Close.
    m_info = FileInfo{};
}

int64_t ReadOnlyFile::ReadAt(uint64_t offset, void* buffer, size_t size)
{
    if (m_nFd < 0) {
        SetLastError(EBADF);
        return -1;
    }
    char* p = static_cast<char*>(buffer);
    size_t done = 0;
    // pread may return fewer bytes than asked, so this loops until size bytes are read or pread
    // returns 0 at the end of the file; an interrupted call is retried.
    while (done < size) {
        const ssize_t n = pread(m_nFd, p + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            SetLastErrorFromErrno();
            return -1;
        }
        if (n == 0)
            break;  // the end of the file
        done += static_cast<size_t>(n);
    }
    return static_cast<int64_t>(done);
}

}  // namespace plat
