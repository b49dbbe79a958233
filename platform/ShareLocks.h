// The locks behind the share modes of platform/File.h, for the platform's own files: each open
// holds a read lock on the byte of every access it has and of every access it denies others,
// in a block of four bytes far beyond any real end of file. The calls on bytes are plain fcntl
// calls, safe inside a signal handler; OpenShared, for ordinary opens, sets the last error.
#pragma once
#include <fcntl.h>
#include <string>
#include <sys/stat.h>

#include "platform/File.h"

namespace plat::detail {

inline constexpr off_t kShareLockBase = 0x7FFFFFFFFFFFFF00LL;
enum ShareByte { kAccessRead, kAccessWrite, kDenyRead, kDenyWrite, kShareBytes };

// A lock of the given type on count share bytes from the first, as fcntl takes it.
inline struct flock ShareByteLock(short type, int byte, int count = 1)
{
    struct flock l {};
    l.l_type = type;
    l.l_whence = SEEK_SET;
    l.l_start = kShareLockBase + byte;
    l.l_len = count;
    return l;
}

// Takes the read lock on a share byte; false with errno set when it cannot.
inline bool LockShareByte(int fd, int byte)
{
    struct flock l = ShareByteLock(F_RDLCK, byte);
    return fcntl(fd, F_OFD_SETLK, &l) == 0;
}

// True when another open file description holds a lock on any of count share bytes from the
// first: one question for a run of adjacent bytes.
inline bool ShareBytesHeldByOthers(int fd, int byte, int count)
{
    struct flock l = ShareByteLock(F_WRLCK, byte, count);
    return fcntl(fd, F_OFD_GETLK, &l) == 0 && l.l_type != F_UNLCK;
}

inline bool ShareByteHeldByOthers(int fd, int byte)
{
    return ShareBytesHeldByOthers(fd, byte, 1);
}

// Opens the path with the open flags (a folder is refused with EISDIR) and takes the share locks
// of an open with these accesses and share mode, as OpenFile does; the descriptor, with st from
// its fstat, or -1 with the last error set (kErrorSharingViolation on a conflict).
int OpenShared(const std::string& path, int flags, bool read, bool write, Share share, struct stat& st);

// What GetFileInfo tells of the file at the path, from its stat.
FileInfo FileInfoOf(const std::string& path, const struct stat& st);

}  // namespace plat::detail
