// What the scheme tests share: loading a scheme folder of tests/data/schemes and a scheme client
// at fixed class and id paths.
#pragma once
#include <memory>
#include <string>

#include "script/theme/FileSource.h"
#include "ui/SchemeManager.h"

// Loads tests/data/schemes/NAME (or any folder given by an absolute path) as the scheme.
inline bool LoadTestScheme(const std::string& name)
{
    const std::string folder = name.front() == '/' ? name : std::string(QVL_TEST_DATA) + "/schemes/" + name;
    return CSchemeManager::Instance().LoadScheme(std::make_shared<CFolderFileSource>(folder));
}

// A section stand-in: the scheme shorthands at the paths given.
class CPathClient : public CSchemeClient {
public:
    CPathClient(std::string classPath, std::string idPath)
        : m_strClassPath(std::move(classPath)), m_strIdPath(std::move(idPath))
    {}
    std::string GetClassPath() override { return m_strClassPath; }
    std::string GetIdPath() override { return m_strIdPath; }

private:
    std::string m_strClassPath;
    std::string m_strIdPath;
};
