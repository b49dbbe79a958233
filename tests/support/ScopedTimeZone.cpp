#include "tests/support/ScopedTimeZone.h"

#include "platform/Clock.h"
#include "platform/Process.h"

CScopedTimeZone::CScopedTimeZone(const std::string& strZone)
{
    // TZ is read before Set changes it. When TZ was unset, the destructor passes an empty zone,
    // which the test expects to leave TZ unset.
    if (plat::HasEnv("TZ"))
        m_strBefore = plat::GetEnv("TZ");
    Set(strZone);
}

CScopedTimeZone::~CScopedTimeZone()
{
    plat::SetTimeZone(m_strBefore.value_or(""));
}

void CScopedTimeZone::Set(const std::string& strZone)
{
    plat::SetTimeZone(strZone);
}
