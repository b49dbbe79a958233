// What code inside a signal handler may use: texts in fixed buffers, standard error, the clock,
// sleeping, and starting a program. Everything here is async-signal-safe: no allocation, no
// locks, no stdio.
#pragma once
#include <cstddef>
#include <cstdint>

namespace plat {

// A text built in a buffer that someone else owns. What does not fit is cut off (Truncated()
// tells); the text always ends in a zero.
class TextBuffer {
public:
    TextBuffer(char* buffer, size_t capacity);
    TextBuffer(const TextBuffer&) = delete;
    TextBuffer& operator=(const TextBuffer&) = delete;

    TextBuffer& Append(const char* text);  // a null text appends nothing
    TextBuffer& Append(const char* text, size_t length);
    TextBuffer& Append(char c);
    TextBuffer& AppendDecimal(int64_t value);
    TextBuffer& AppendUnsigned(uint64_t value);
    // Lower-case hexadecimal digits without "0x", padded with zeros to at least minimumDigits.
    TextBuffer& AppendHex(uint64_t value, int minimumDigits = 1);
    void Clear();

    const char* Text() const { return m_pBuffer; }
    size_t Length() const { return m_nLength; }
    bool Truncated() const { return m_bTruncated; }

private:
    char* m_pBuffer = nullptr;
    size_t m_nCapacity = 0;
    size_t m_nLength = 0;
    bool m_bTruncated = false;
};

// A text with a buffer of its own of N bytes (the zero included).
template <size_t N>
class FixedText : public TextBuffer {
public:
    FixedText() : TextBuffer(m_aBuffer, N) {}

private:
    char m_aBuffer[N] = {};
};

// The length of a zero-ended text; 0 for a null one.
size_t SafeLength(const char* text);

// Writes the whole text to standard error.
void WriteToStandardError(const char* text);

// The date and time of a Unix time in UTC, worked out without the C library's time zone code.
struct SafeDateTime {
    int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0;
};
SafeDateTime SafeUtcDateTime(int64_t unixSeconds);

// Starts a program with one argument in a process of its own (its own session, standard input
// from /dev/null, our environment) without waiting for it. False when no process could be made;
// a program that cannot be run ends its process with status 127.
bool SpawnFromSignalHandler(const char* path, const char* argument);

}  // namespace plat
