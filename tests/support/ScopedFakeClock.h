// A fake clock in force for one scope: it starts where it is told and moves only when told, and
// when the scope ends, however a test leaves it (an assertion returning early included), the
// clock that was in force before comes back.
#pragma once
#include <cstdint>

#include "platform/Clock.h"

class CScopedFakeClock {
public:
    explicit CScopedFakeClock(int64_t nUnixSeconds);
    ~CScopedFakeClock();
    CScopedFakeClock(const CScopedFakeClock&) = delete;
    CScopedFakeClock& operator=(const CScopedFakeClock&) = delete;

    void Advance(int64_t nSeconds) { m_clock.Advance(nSeconds); }
    void SetNowMicros(int64_t nMicros) { m_clock.SetNowMicros(nMicros); }
    void SetNowUnix(int64_t nUnixSeconds) { m_clock.SetNowMicros(nUnixSeconds * 1000000); }

private:
    plat::FakeClock m_clock;
    plat::IClock* m_pPrevious = nullptr;
};
