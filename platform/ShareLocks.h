// The locks behind the share modes of platform/File.h, for the platform's own files: each open
// holds a read lock on the byte of every access it has and of every access it denies others,
// in a block of four bytes far beyond any real end of file. Both calls are plain fcntl calls,
// safe inside a signal handler.
#pragma once
#include <fcntl.h>

namespace plat::detail {

inline constexpr off_t kShareLockBase = 0x7FFFFFFFFFFFFF00LL;
enum ShareByte { kAccessRead, kAccessWrite, kDenyRead, kDenyWrite, kShareBytes };

// A lock of the given type on a share byte, as fcntl takes it.
inline struct flock ShareByteLock(short type, int byte)
{
    struct flock l {};
    l.l_type = type;
    l.l_whence = SEEK_SET;
    l.l_start = kShareLockBase + byte;
    l.l_len = 1;
    return l;
}

// Takes the read lock on a share byte; false with errno set when it cannot.
inline bool LockShareByte(int fd, int byte)
{
    struct flock l = ShareByteLock(F_RDLCK, byte);
    return fcntl(fd, F_OFD_SETLK, &l) == 0;
}

// True when another open file description holds a lock on the byte.
inline bool ShareByteHeldByOthers(int fd, int byte)
{
    struct flock l = ShareByteLock(F_WRLCK, byte);
    return fcntl(fd, F_OFD_GETLK, &l) == 0 && l.l_type != F_UNLCK;
}

}  // namespace plat::detail
