/*
 * Records each variable once, at its first Set or Unset, and replays the saved values in reverse
 * order when the guard is destroyed.
 */
#include "tests/support/EnvironmentGuard.h"

#include <algorithm>

#include "platform/Process.h"

CEnvironmentGuard::~CEnvironmentGuard()
{
    for (auto it = m_vecSaved.rbegin(); it != m_vecSaved.rend(); ++it) {
        if (it->second)
            plat::SetEnv(it->first.c_str(), *it->second);
        else
            plat::UnsetEnv(it->first.c_str());
    }
}

void CEnvironmentGuard::Set(const std::string& strName, const std::string& strValue)
{
    Remember(strName);
    plat::SetEnv(strName.c_str(), strValue);
}

void CEnvironmentGuard::Unset(const std::string& strName)
{
    Remember(strName);
    plat::UnsetEnv(strName.c_str());
}

void CEnvironmentGuard::Remember(const std::string& strName)
{
    // A name already saved keeps its first value. A variable that held "before", then got Set
    // "first", Set "second" and Unset, is still restored to "before".
    const bool bKnown =
        std::any_of(m_vecSaved.begin(), m_vecSaved.end(), [&](const auto& saved) { return saved.first == strName; });
    if (bKnown)
        return;
    std::optional<std::string> before;
    if (plat::HasEnv(strName.c_str()))
        before = plat::GetEnv(strName.c_str());
    m_vecSaved.emplace_back(strName, std::move(before));
}
