// The autostart entry as the XDG autostart rules describe it: a desktop entry of its own name in
// the user's configuration folder, read by the session at log-in.
#include "platform/Autostart.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

#include "platform/File.h"
#include "platform/Names.h"
#include "platform/Process.h"

namespace plat {

namespace {

constexpr const char* kEntryName = "quilvolite.desktop";

std::string ConfigFolder()
{
    const std::string config = GetEnv("XDG_CONFIG_HOME");
    if (!config.empty() && config[0] == '/')
        return config.back() == '/' ? config : config + "/";
    const std::string home = GetEnv("HOME");
    if (!home.empty() && home[0] == '/')
        return home + (home.back() == '/' ? "" : "/") + ".config/";
    return {};
}

// Makes the folder and its missing parents, as the XDG rules ask: readable by the user only.
bool MakeFolders(const std::string& folder)
{
    for (size_t slash = folder.find('/', 1); slash != std::string::npos; slash = folder.find('/', slash + 1)) {
        const std::string part = folder.substr(0, slash);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    return IsDirectory(folder);
}

// The Exec value: a path is quoted when it holds characters the entry's rules reserve.
std::string ExecValue(const std::string& command)
{
    if (command.find_first_of(" \t\"'\\$`") == std::string::npos)
        return command;
    std::string quoted = "\"";
    // Inside quotes these four take a backslash, and the entry's string rules double every
    // backslash once more: a quote is written \\", a backslash \\\\.
    for (char c : command) {
        if (c == '\\')
            quoted += "\\\\\\\\";
        else if (c == '"' || c == '`' || c == '$')
            quoted += std::string("\\\\") + c;
        else
            quoted += c;
    }
    return quoted + "\"";
}

}  // namespace

std::string AutostartEntryPath()
{
    const std::string config = ConfigFolder();
    return config.empty() ? std::string() : config + "autostart/" + kEntryName;
}

bool StartsAtLogin()
{
    const std::string path = AutostartEntryPath();
    std::ifstream in(path);
    if (path.empty() || !in)
        return false;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line == "Hidden=true" || line == "X-GNOME-Autostart-enabled=false")
            return false;
    }
    return true;
}

bool SetStartAtLogin(bool start, std::string& failure, const std::string& command)
{
    const std::string path = AutostartEntryPath();
    if (path.empty()) {
        failure = "there is no configuration folder (neither XDG_CONFIG_HOME nor HOME is set)";
        return false;
    }
    if (!start) {
        if (DeleteFile(path) || !FileExists(path))
            return true;
        failure = "cannot remove " + path + ": " + std::strerror(errno);
        return false;
    }
    const std::string folder = path.substr(0, path.rfind('/') + 1);
    if (!MakeFolders(folder)) {
        failure = "cannot make the folder " + folder + ": " + std::strerror(errno);
        return false;
    }
    std::ostringstream entry;
    entry << "[Desktop Entry]\n"
          << "Type=Application\n"
          << "Name=Quilvo Lite\n"
          << "Comment=TV listings in the system tray\n"
          << "Exec=" << ExecValue(command.empty() ? ExecutableFolder() + kLauncherName : command) << "\n"
          << "Icon=quilvolite\n"
          << "Terminal=false\n"
          << "StartupNotify=false\n"
          << "X-GNOME-Autostart-enabled=true\n";
    const std::string text = entry.str();
    if (!WriteFileReplacing(path, text.data(), text.size())) {
        failure = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace plat
