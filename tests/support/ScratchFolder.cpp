/*
 * Makes one temporary folder per object and deletes its whole tree on destruction. Write and Read
 * join relative names to the path. The path ends in a slash, so a plain concatenation lands inside
 * the folder.
 */
#include "tests/support/ScratchFolder.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/File.h"

CScratchFolder::CScratchFolder()
{
    // A unique name taken as a file, then made a folder in its place.
    m_strPath = plat::CreateTempFile(plat::TempFolder(), "qvl-test-");
    std::error_code error;
    // Any failed step throws, so a constructed object has its folder.
    if (m_strPath.empty() || !std::filesystem::remove(m_strPath, error) ||
        !std::filesystem::create_directory(m_strPath, error))
        throw std::runtime_error("no scratch folder in " + plat::TempFolder());
    m_strPath += "/";
}

CScratchFolder::~CScratchFolder()
{
    std::error_code ignored;
    // The error_code form keeps the destructor from throwing when removal fails.
    std::filesystem::remove_all(m_strPath, ignored);
}

void CScratchFolder::Write(const std::string& strRelative, const std::string& strBytes) const
{
    WriteFileBytes(m_strPath + strRelative, strBytes);
}

std::string CScratchFolder::Read(const std::string& strRelative) const
{
    return ReadFileBytes(m_strPath + strRelative);
}

std::string ReadFileBytes(const std::string& strPath)
{
    std::ifstream in(strPath, std::ios::binary);
    std::stringstream bytes;
    // A file that failed to open inserts nothing, which gives the empty answer.
    bytes << in.rdbuf();
    return bytes.str();
}

void WriteFileBytes(const std::string& strPath, const std::string& strBytes)
{
    const std::filesystem::path path(strPath);
    std::error_code ignored;
    if (path.has_parent_path())
        std::filesystem::create_directories(path.parent_path(), ignored);
    // trunc drops the old content, so a shorter write leaves no tail of the longer one. A failed
    // folder creation shows up only as a failed open here.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << strBytes;
}
