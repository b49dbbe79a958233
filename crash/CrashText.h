// A text that the crash handler reports (the application's name, the version, the e-mail
// address): copied into a fixed buffer when it is set, so that a crash reads neither the heap
// nor anything that a lock guards.
#pragma once
#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>

class CCrashText {
public:
    static constexpr size_t kCapacity = 512;  // bytes, the closing zero included

    explicit CCrashText(const char* initial = "");
    CCrashText(const CCrashText&) = delete;
    CCrashText& operator=(const CCrashText&) = delete;

    // Any thread. A text too long for the buffer is cut at a character boundary.
    void Set(const std::string& text);
    // Async-signal-safe: the text last set.
    const char* Get() const { return m_aBuffers[m_nCurrent.load()]; }

private:
    // Two buffers: a new text is written into the one not in use and then made current, so a
    // crash while it is set still reads a whole text.
    char m_aBuffers[2][kCapacity] = {};
    std::atomic<int> m_nCurrent{0};
    std::mutex m_lock;
};
