// The folder table and the XDG mapping of the folders that paths may name.
#include "foundation/FolderPaths.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "foundation/Exceptions.h"
#include "foundation/FileUtils.h"
#include "foundation/KRXML.h"
#include "platform/File.h"
#include "platform/PathText.h"
#include "platform/Process.h"

namespace {

// Where the folder error sends the user.
constexpr const char* kSupportSite = "https://quilvolite.net/support";
// The longest path the system accepts (PATH_MAX).
constexpr size_t kMaxPathLength = 4096;

// An absolute folder from an environment variable, or "" when it is unset or relative.
std::string AbsoluteFromEnv(const char* name)
{
    // Only an absolute value is taken, given a final "/" by WithSlash; a relative or empty value
    // counts as unset.
    std::string value = plat::GetEnv(name);
    return !value.empty() && value[0] == '/' ? WithSlash(value) : std::string();
}

// $XDG_DATA_HOME, else ~/.local/share/, else "" when there is no home.
std::string UserDataFolder()
{
    std::string folder = AbsoluteFromEnv("XDG_DATA_HOME");
    if (folder.empty()) {
        std::string home = AbsoluteFromEnv("HOME");
        if (!home.empty())
            folder = home + ".local/share/";
    }
    return folder;
}

// The videos folder that xdg-user-dirs records in user-dirs.dirs (XDG_VIDEOS_DIR="$HOME/..."
// or an absolute path), else ~/Videos/, else "" when there is no home.
std::string UserVideosFolder()
{
    std::string home = AbsoluteFromEnv("HOME");
    if (home.empty())
        return std::string();
    std::string config = AbsoluteFromEnv("XDG_CONFIG_HOME");
    if (config.empty())
        config = home + ".config/";
    std::string folder = home + "Videos/";
    if (FILE* f = plat::OpenFile(config + "user-dirs.dirs", "rb")) {
        char line[1024];
        while (std::fgets(line, sizeof line, f)) {
            const char* key = "XDG_VIDEOS_DIR=\"";
            const char* value = std::strstr(line, key);
            // The key must start the line, so a match further in is skipped. Later matching lines
            // override earlier ones.
            if (value != line)
                continue;
            value += std::strlen(key);
            const char* end = std::strchr(value, '"');
            if (!end)
                continue;
            std::string text(value, end);
            // For "$HOME/Movies" the text from index 6 on is appended to home, giving home
            // followed by "Movies/"; a bare "$HOME" gives home itself. Other relative values are
            // ignored.
            if (text.compare(0, 5, "$HOME") == 0)
                folder = WithSlash(home + (text.size() > 6 ? text.substr(6) : std::string()));
            else if (!text.empty() && text[0] == '/')
                folder = WithSlash(text);
        }
        plat::CloseFile(f);
    }
    return folder;
}

}  // namespace

void CFolderPaths::SetApplicationFolder(const std::string& folder)
{
    m_strApplicationFolder = folder;
    std::replace(m_strApplicationFolder.begin(), m_strApplicationFolder.end(), '\\', '/');
    m_strApplicationFolder = WithSlash(m_strApplicationFolder);

    std::string userData = UserDataFolder();
    std::string videos = UserVideosFolder();
    // ExpandPath looks these up in the environment, so a table read before this call cannot expand
    // %APP% and the others. Without a user data folder or a home, the application folder stands
    // in.
    plat::SetEnv("APP", m_strApplicationFolder);
    plat::SetEnv("USER_APPDATA", userData.empty() ? m_strApplicationFolder : userData);
    plat::SetEnv("APPDATA", m_strApplicationFolder);
    plat::SetEnv("CSIDL_MYVIDEO", videos.empty() ? m_strApplicationFolder + "My Videos/" : videos);
}

bool CFolderPaths::ExpandPath(const std::string& text, std::string& out)
{
    out.clear();
    size_t pos = 0;
    while (pos < text.size()) {
        size_t open = text.find('%', pos);
        // A "%" with no closing partner ends the expansion, and the rest from pos on is copied as
        // it is.
        size_t close = open == std::string::npos ? open : text.find('%', open + 1);
        if (close == std::string::npos) {
            out.append(text, pos, std::string::npos);
            break;
        }
        out.append(text, pos, open - pos);
        std::string name = text.substr(open + 1, close - open - 1);
        if (!name.empty() && plat::HasEnv(name.c_str())) {
            out += plat::GetEnv(name.c_str());
            pos = close + 1;
        } else {
            // Not a variable: keep the "%" and look again from the second one.
            out.append(text, open, close - open);
            // pos moves to the second "%" so it can open the next name. In "50%%APP%" the "%%"
            // names nothing, so "50%" is copied and "%APP%" is then expanded.
            pos = close;
        }
        // Checked after each step so that a runaway expansion stops early; a path over
        // kMaxPathLength is refused whole.
        if (out.size() > kMaxPathLength)
            return false;
    }
    std::replace(out.begin(), out.end(), '\\', '/');
    // Variables end in "/", so "%APP%/x" would double it.
    out.erase(std::unique(out.begin(), out.end(), [](char a, char b) { return a == '/' && b == '/'; }), out.end());
    return out.size() <= kMaxPathLength;
}

bool CFolderPaths::Load(const std::string& path)
{
    Entries entries;
    std::string problem;
    // The table is read outside the lock. Only the merge into the shared entries and the recording
    // of a problem take it.
    if (!ReadTable(path, entries, &problem)) {
        std::lock_guard<std::mutex> guard(m_lock);
        if (!problem.empty())
            m_loadProblems.push_back(problem);
        return false;
    }
    std::lock_guard<std::mutex> guard(m_lock);
    MergeTable(m_entries, std::move(entries));
    return true;
}

void CFolderPaths::MergeTable(Entries& entries, Entries&& later)
{
    const auto app = entries.find("app-folder");
    const auto data = entries.find("data-folder");
    const auto laterApp = later.find("app-folder");
    // When data-folder equals app-folder in the earlier table and the later table moves app-folder
    // without naming data-folder, data-folder follows to the new path under its earlier name.
    if (app != entries.end() && data != entries.end() && laterApp != later.end() &&
        later.find("data-folder") == later.end() && app->second.path == data->second.path)
        later.insert_or_assign("data-folder", Entry{data->second.name, laterApp->second.path, laterApp->second.type});
    for (auto& [name, entry] : later)
        entries.insert_or_assign(name, std::move(entry));
}

bool CFolderPaths::Reload()
{
    Entries entries;
    // Rebuilds from the program's table alone, so entries merged by Load are dropped. Nothing
    // changes when paths.dat cannot be read.
    if (!ReadTable(m_strApplicationFolder + "paths.dat", entries))
        return false;
    // The user's table lies in a folder that the program's table names.
    const auto settings = entries.find("user-settings");
    if (settings != entries.end() && settings->second.type == kFolderType) {
        Entries user;
        // A user table that cannot be read is skipped quietly, and the program's table is still
        // used.
        if (ReadTable(settings->second.path + "user-paths.dat", user))
            MergeTable(entries, std::move(user));
    }
    std::lock_guard<std::mutex> guard(m_lock);
    m_entries.swap(entries);
    return true;
}

std::vector<std::string> CFolderPaths::GetLoadProblems() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_loadProblems;
}

bool CFolderPaths::ReadTable(const std::string& path, Entries& entries, std::string* pProblem)
{
    KRXML::CElement* parsed = nullptr;
    const bool bExists = plat::FileExists(path);
    try {
        if (!KRXML::ParseFile(path, bExists && pProblem, parsed)) {
            if (bExists && pProblem)
                *pProblem = "The folder table '" + path + "' could not be read: " + FormatLastError();
            return false;
        }
    } catch (CBaseException* e) {
        *pProblem = "The folder table '" + path + "' is damaged and was left out: " + e->GetText();
        e->Delete();
        return false;
    }
    KRXML::CElementPtr root(parsed);
    KRXML::CElement* paths = root->FindChild("paths");
    if (!paths) {
        if (pProblem)
            *pProblem = "The folder table '" + path + "' has no paths element and was left out";
        return false;
    }
    KRXML::CElementIterator children(paths);
    while (KRXML::CElement* child = children.Next()) {
        const char* name = child->GetAttribute("name");
        const char* text = child->GetAttribute("path");
        std::string expanded;
        // Entries lacking a name or a path, or whose expansion is too long, are skipped rather
        // than failing the table.
        if (!name || !text || !ExpandPath(text, expanded))
            continue;
        int32_t type = 0;
        child->GetAttributeInt("type", type);
        if (type == kFolderType)
            expanded = WithSlash(expanded);
        // A later entry of the same name in the same table replaces the earlier one.
        entries.insert_or_assign(name, Entry{name, expanded, type});
    }
    return true;
}

std::string CFolderPaths::GetFolder(const std::string& key) const
{
    // The path is copied under the lock and the file system is touched only after the lock is
    // released, so folder creation never holds it.
    std::string folder;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        auto found = m_entries.find(key);
        if (found == m_entries.end() || found->second.type != kFolderType)
            return std::string();
        folder = found->second.path;
    }
    // Created on demand, and again when it was removed while the program runs.
    if (plat::IsDirectory(folder) || CreateFolderChain(folder))
        return folder;
    // Throws only when the folder neither exists nor can be created. The caller owns the exception
    // and must Delete it.
    throw new CExtraInfoException(
        2, "Sorry, Quilvo was unable to find folder [" + key + "]->'" + folder +
               "', cannot continue.\nPlease ensure that the folder drive is accessible or contact "
               "support at " +
               kSupportSite + ".");
}

bool CFolderPaths::FindFolder(const std::string& key, std::string& path) const
{
    // GetFolder's exception passes through, so false means only an unknown key or an entry that is
    // not a folder.
    path = GetFolder(key);
    return !path.empty();
}

std::string CFolderPaths::DataFilePath(const std::string& name) const
{
    // Both look-ups always run, so either one can create its folder or throw, even when the data
    // folder already holds the file.
    return ChooseDataFile(GetFolder("data-folder"), GetFolder("app-folder"), name);
}

std::string CFolderPaths::ChooseDataFile(const std::string& dataFolder, const std::string& appFolder,
                                         const std::string& name)
{
    // The data folder's copy wins when it exists. Otherwise the application folder's path is
    // returned without checking that the file is there.
    if (!dataFolder.empty() && plat::FileExists(dataFolder + name))
        return dataFolder + name;
    return appFolder + name;
}

std::vector<std::pair<std::string, std::string>> CFolderPaths::ListFolders() const
{
    std::vector<std::pair<std::string, std::string>> folders;
    std::lock_guard<std::mutex> guard(m_lock);
    for (const auto& [key, entry] : m_entries)
        if (entry.type == kFolderType)
            folders.emplace_back(entry.name, entry.path);
    std::sort(folders.begin(), folders.end());
    return folders;
}
