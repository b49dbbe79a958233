/*
 * Decides which image names from markup may reach the image library and loads the accepted ones.
 * LoadMarkupImage goes through the process-wide instance, whose Load calls Resolve and then
 * GetImage, logging each refusal. Resolve checks size and control characters, refuses network
 * paths and expands references. It then sorts the name as a theme member, a package member, an
 * absolute path or a relative name. Absolute and package paths are checked against the folder list
 * that SetAllowedFolders replaces under m_lock.
 */
#include "ui/MarkupImages.h"

#include <algorithm>

#include "foundation/FolderPaths.h"
#include "foundation/Log.h"
#include "platform/PathText.h"
#include "script/theme/PackageNames.h"
#include "ui/HTMLSection.h"

namespace {

constexpr size_t kMaxMarkupImageName = 1024;
const std::string kThemePrefix = "THEMEIMG:";

// True when a ".." folder appears anywhere in a "/" path.
bool ClimbsUp(const std::string& strPath)
{
    // Walks each "/"-separated part, including an empty last one; "/a/../b" has the parts "", "a",
    // "..", "b" and climbs, while "a..b" does not.
    size_t start = 0;
    while (start <= strPath.size()) {
        // find gives npos for the last part, so min clamps it to the end of the string.
        const size_t end = std::min(strPath.find('/', start), strPath.size());
        if (strPath.compare(start, end - start, "..") == 0)
            return true;
        start = end + 1;
    }
    return false;
}

// A member name of the theme or of a package: relative, inside it, and without ":" (which the
// image library would read as a package separator).
bool IsMemberName(const std::string& strName)
{
    return IsConfinedName(strName) && strName.find(':') == std::string::npos;
}

// "word:" before any "/": a scheme ("file:", "smb:", "http:") or a drive ("C:").
bool HasScheme(const std::string& strName)
{
    const size_t colon = strName.find(':');
    // With no "/" in the name, find returns npos, which is above any colon, so "C:x" counts as a
    // scheme; in "a/b:c" the "/" comes first, so it does not.
    return colon != std::string::npos && strName.find('/') > colon;
}

// The name as a log line shows it.
std::string LogText(const std::string& strName)
{
    // Cut to 200 bytes with control characters masked, so a log line cannot be split.
    std::string strText = strName.substr(0, 200);
    for (char& c : strText)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = '?';
    return strText;
}

}  // namespace

CMarkupImages& CMarkupImages::Instance()
{
    // A function-local static, made on first use.
    static CMarkupImages images;
    return images;
}

void CMarkupImages::SetAllowedFolders(const std::vector<std::string>& vecFolders)
{
    std::vector<std::string> vecAllowed;
    // Each folder is taken by value so it can be rewritten before it is kept.
    for (std::string strFolder : vecFolders) {
        strFolder = ToForwardSlashes(strFolder);
        // Rejects empty and relative folders, root folders made only of slashes, folders with a
        // ".." part and folders with control characters.
        if (strFolder.empty() || strFolder[0] != '/' || strFolder.find_first_not_of('/') == std::string::npos ||
            ClimbsUp(strFolder) || HasControlCharacter(strFolder))
            continue;
        // The trailing "/" keeps "/img" from matching "/imgs/a.png" in the prefix test.
        if (strFolder.back() != '/')
            strFolder += '/';
        vecAllowed.push_back(std::move(strFolder));
    }
    // The list is built without the lock and then swapped in whole, so a reader sees either the
    // old list or the new one.
    std::lock_guard<std::mutex> hold(m_lock);
    m_vecFolders = std::move(vecAllowed);
}

std::vector<std::string> CMarkupImages::GetAllowedFolders() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_vecFolders;
}

bool CMarkupImages::IsInsideAllowedFolder(const std::string& strPath) const
{
    // Paths shorter than two bytes and paths starting with "//" are refused before the lock is
    // taken.
    if (strPath.size() < 2 || strPath[0] != '/' || strPath[1] == '/' || ClimbsUp(strPath))
        return false;
    std::lock_guard<std::mutex> hold(m_lock);
    for (const std::string& strFolder : m_vecFolders)
        if (strPath.size() > strFolder.size() && strPath.compare(0, strFolder.size(), strFolder) == 0)
            return true;
    return false;
}

bool CMarkupImages::Resolve(const std::string& strSrc, std::string& strName) const
{
    strName.clear();
    if (strSrc.empty() || strSrc.size() > kMaxMarkupImageName || HasControlCharacter(strSrc))
        return false;
    // A network path ("\\host\share", "//host/share") before the expansion would fold its
    // slashes into one.
    const std::string strWritten = ToForwardSlashes(strSrc);
    if (strWritten.compare(0, 2, "//") == 0)
        return false;
    std::string strExpanded;
    // A "%" left after expansion marks a reference that stayed unexpanded.
    if (!CFolderPaths::ExpandPath(strWritten, strExpanded) || strExpanded.empty() ||
        strExpanded.find('%') != std::string::npos || HasControlCharacter(strExpanded))
        return false;

    // The prefix is matched without case, and the result is rebuilt with the prefix exactly as
    // kThemePrefix spells it.
    if (StartsWithFolded(strExpanded, kThemePrefix)) {
        const std::string strMember = strExpanded.substr(kThemePrefix.size());
        if (!IsMemberName(strMember))
            return false;
        strName = kThemePrefix + strMember;
        return true;
    }
    // The last colon splits a package name: for "/app/img/pack.qvimglib:logo.png",
    // "/app/img/pack.qvimglib" is checked against the folders and "logo.png" is checked as a
    // member.
    const size_t colon = strExpanded.rfind(':');
    if (strExpanded.find("qvimglib") != std::string::npos && colon != std::string::npos) {
        if (!IsInsideAllowedFolder(strExpanded.substr(0, colon)) || !IsMemberName(strExpanded.substr(colon + 1)))
            return false;
        strName = strExpanded;
        return true;
    }
    // strExpanded is not empty here, so index 0 is valid.
    if (strExpanded[0] == '/') {
        if (!IsInsideAllowedFolder(strExpanded))
            return false;
        strName = strExpanded;
        return true;
    }
    // Anything left is relative and goes to the theme, never to the working folder.
    if (HasScheme(strExpanded) || !IsMemberName(strExpanded))
        return false;
    strName = kThemePrefix + strExpanded;
    return true;
}

CImagePtr CMarkupImages::Load(const std::string& strSrc) const
{
    std::string strName;
    if (!Resolve(strSrc, strName)) {
        LogInfo("Image ignored: markup may not name %s", LogText(strSrc).c_str());
        return nullptr;
    }
    return GetImage(strName);
}

CImagePtr LoadMarkupImage(const std::string& strName)
{
    return CMarkupImages::Instance().Load(strName);
}
