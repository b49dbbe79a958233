// A fresh folder for one test, removed with everything in it when the object goes, and the
// whole-file reads and writes that tests use to set up and look at files.
#pragma once
#include <string>

class CScratchFolder {
public:
    CScratchFolder();  // a new folder in $TMPDIR (or /tmp)
    ~CScratchFolder();
    CScratchFolder(const CScratchFolder&) = delete;
    CScratchFolder& operator=(const CScratchFolder&) = delete;

    // The folder, ending in "/".
    const std::string& Path() const { return m_strPath; }
    // A path inside the folder ("" answers the folder itself).
    std::string operator/(const std::string& strRelative) const { return m_strPath + strRelative; }

    // Writes a file inside the folder, making the folders on its way.
    void Write(const std::string& strRelative, const std::string& strBytes) const;
    // The bytes of a file inside the folder; "" when it cannot be read.
    std::string Read(const std::string& strRelative) const;

private:
    std::string m_strPath;
};

// The bytes of a file; "" when it cannot be read.
std::string ReadFileBytes(const std::string& strPath);
// Writes (replaces) a file, making the folders on its way.
void WriteFileBytes(const std::string& strPath, const std::string& strBytes);
