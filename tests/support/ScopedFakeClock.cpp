#include "tests/support/ScopedFakeClock.h"

// SetClock answers the clock it replaces; the destructor puts that clock back, so nested scopes
// unwind in order.
CScopedFakeClock::CScopedFakeClock(int64_t nUnixSeconds) : m_clock(nUnixSeconds)
{
    m_pPrevious = plat::SetClock(&m_clock);
}

CScopedFakeClock::~CScopedFakeClock()
{
    plat::SetClock(m_pPrevious);
}
