// Changes environment variables for one scope: when it ends, each variable it changed is put
// back as it was before the first change (set to its old value, or unset). Like every change
// of the environment, only while no other thread reads it.
#pragma once
#include <optional>
#include <string>
#include <utility>
#include <vector>

class CEnvironmentGuard {
public:
    CEnvironmentGuard() = default;
    ~CEnvironmentGuard();
    CEnvironmentGuard(const CEnvironmentGuard&) = delete;
    CEnvironmentGuard& operator=(const CEnvironmentGuard&) = delete;

    void Set(const std::string& strName, const std::string& strValue);
    void Unset(const std::string& strName);

private:
    void Remember(const std::string& strName);

    // Each changed variable with its value before the first change (none: it was unset).
    std::vector<std::pair<std::string, std::optional<std::string>>> m_vecSaved;
};
