#include "crash/CrashText.h"

#include <cstring>

CCrashText::CCrashText(const char* initial)
{
    Set(initial);
}

void CCrashText::Set(const std::string& text)
{
    std::lock_guard<std::mutex> hold(m_lock);
    size_t length = text.size() < kCapacity - 1 ? text.size() : kCapacity - 1;
    // Never end inside a UTF-8 sequence: back up over continuation bytes to the lead byte.
    if (length < text.size())
        while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80)
            --length;
    const int next = 1 - m_nCurrent.load();
    std::memcpy(m_aBuffers[next], text.data(), length);
    m_aBuffers[next][length] = '\0';
    m_nCurrent.store(next);
}
