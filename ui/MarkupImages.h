// Image names written in markup. Programme texts from the listings servers may carry markup, so
// a name from markup reaches only the program's own pictures: files inside the allowed folders
// (the program's image, channel-image and theme folders) and members of the loaded theme.
#pragma once
#include <mutex>
#include <string>
#include <vector>

#include "images/Image.h"

class CMarkupImages {
public:
    // The process's rules, which start-up fills in.
    static CMarkupImages& Instance();

    // The folders whose files markup may name by absolute path, replacing the ones before.
    // Each must be absolute; a "/" is added when missing; empty, relative and root folders
    // are left out.
    void SetAllowedFolders(const std::vector<std::string>& vecFolders);
    std::vector<std::string> GetAllowedFolders() const;

    // The name to ask the image library for, or false when markup may not use the name. After
    // %NAME% references are expanded and "\" made "/":
    // - "THEMEIMG:MEMBER" and a relative name are members of the loaded theme (the relative
    //   name becomes "THEMEIMG:NAME", so no file is looked for in the working folder); the
    //   member has no ".." folder, no ":" and no leading "/";
    // - an absolute path lies inside an allowed folder and has no ".." folder;
    // - a package name ("...qvimglib...:FILE") has its package inside an allowed folder and a
    //   member name as above;
    // - refused: network paths ("//host/..."), other schemes and drives ("file:", "smb:",
    //   "C:"), control characters, references that stay unexpanded, names over 1024 bytes.
    bool Resolve(const std::string& strSrc, std::string& strName) const;

    // The picture of a name from markup: none, and a log line, for a refused name; none when
    // no source has it. LoadMarkupImage of ui/HTMLSection.h asks the process's rules.
    CImagePtr Load(const std::string& strSrc) const;

private:
    bool IsInsideAllowedFolder(const std::string& strPath) const;

    mutable std::mutex m_lock;  // guards the folders
    std::vector<std::string> m_vecFolders;
};
