// Texts, standard error, dates and process starts for signal handlers.
#include "platform/SignalSafe.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

extern char** environ;

namespace plat {

TextBuffer::TextBuffer(char* buffer, size_t capacity) : m_pBuffer(buffer), m_nCapacity(capacity)
{
    if (m_nCapacity)
        m_pBuffer[0] = '\0';
}

TextBuffer& TextBuffer::Append(const char* text, size_t length)
{
    if (!text || !m_nCapacity)
        return *this;
    const size_t room = m_nCapacity - 1 - m_nLength;
    if (length > room) {
        length = room;
        m_bTruncated = true;
    }
    for (size_t i = 0; i < length; ++i)
        m_pBuffer[m_nLength + i] = text[i];
    m_nLength += length;
    m_pBuffer[m_nLength] = '\0';
    return *this;
}

TextBuffer& TextBuffer::Append(const char* text)
{
    return Append(text, SafeLength(text));
}

TextBuffer& TextBuffer::Append(char c)
{
    return Append(&c, 1);
}

TextBuffer& TextBuffer::AppendUnsigned(uint64_t value)
{
    char digits[24];
    size_t n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value);
    while (n)
        Append(digits[--n]);
    return *this;
}

TextBuffer& TextBuffer::AppendDecimal(int64_t value)
{
    if (value < 0) {
        Append('-');
        // Negating in unsigned arithmetic keeps the smallest value right.
        return AppendUnsigned(0 - static_cast<uint64_t>(value));
    }
    return AppendUnsigned(static_cast<uint64_t>(value));
}

TextBuffer& TextBuffer::AppendHex(uint64_t value, int minimumDigits)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    char digits[16];
    int n = 0;
    do {
        digits[n++] = kDigits[value & 0xF];
        value >>= 4;
    } while (value);
    for (int pad = minimumDigits > 16 ? 16 : minimumDigits; n < pad;)
        digits[n++] = '0';
    while (n)
        Append(digits[--n]);
    return *this;
}

void TextBuffer::Clear()
{
    m_nLength = 0;
    m_bTruncated = false;
    if (m_nCapacity)
        m_pBuffer[0] = '\0';
}

size_t SafeLength(const char* text)
{
    size_t n = 0;
    if (text)
        while (text[n])
            ++n;
    return n;
}

void WriteToStandardError(const char* text)
{
    size_t left = SafeLength(text);
    while (left > 0) {
        const ssize_t n = write(STDERR_FILENO, text, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        text += n;
        left -= static_cast<size_t>(n);
    }
}

SafeDateTime SafeUtcDateTime(int64_t unixSeconds)
{
    // Days since 1970 to a civil date in the proleptic Gregorian calendar, counted in eras of
    // 400 years that start on 1 March.
    int64_t days = unixSeconds / 86400;
    int64_t rest = unixSeconds % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    SafeDateTime t;
    t.hour = static_cast<int>(rest / 3600);
    t.minute = static_cast<int>(rest / 60 % 60);
    t.second = static_cast<int>(rest % 60);
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t dayOfEra = days - era * 146097;
    const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int64_t shiftedMonth = (5 * dayOfYear + 2) / 153;  // 0 is March
    t.day = static_cast<int>(dayOfYear - (153 * shiftedMonth + 2) / 5 + 1);
    t.month = static_cast<int>(shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9);
    t.year = static_cast<int>(yearOfEra + era * 400 + (t.month <= 2 ? 1 : 0));
    return t;
}

bool SpawnFromSignalHandler(const char* path, const char* argument)
{
    // The C library's fork runs the fork handlers and takes the allocator's locks, which a
    // crash may have left held; the system call itself copies the process and nothing else.
    const long child = syscall(SYS_clone, SIGCHLD, 0, 0, 0, 0);
    if (child < 0)
        return false;
    if (child > 0)
        return true;

    // The child: a copy of this one thread. Plain system calls only, then the program.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction standard = {};
    standard.sa_handler = SIG_DFL;
    for (int signal = 1; signal < 32; ++signal)
        if (signal != SIGKILL && signal != SIGSTOP)
            sigaction(signal, &standard, nullptr);
    setsid();
    const int input = open("/dev/null", O_RDONLY);
    if (input >= 0 && input != STDIN_FILENO) {
        dup2(input, STDIN_FILENO);
        close(input);
    }
    char* const argv[] = {const_cast<char*>(path), const_cast<char*>(argument), nullptr};
    execve(path, argv, environ);
    syscall(SYS_exit_group, 127);  // not _exit: see EndWithDefaultAction in CrashSignals.cpp
    return false;
}

}  // namespace plat
