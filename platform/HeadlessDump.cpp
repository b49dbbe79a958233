// Dumps of the headless screen: DIR/NAME/ with windows.txt, tray.txt, menu.txt and boxes.txt,
// and, through the ui's hook, each visible window's picture and sections.
#include "platform/HeadlessScreen.h"

#include "platform/File.h"
#include "platform/MessageBox.h"
#include "platform/PathText.h"
#include "platform/Process.h"
#include "platform/Tray.h"
#include "platform/Window.h"
#include "platform/WindowRecords.h"

#include <algorithm>
#include <mutex>

namespace plat {

namespace {

// One lock guards all three fields. The folder comes from SetDumpFolder or, once, from the
// environment variable.
struct DumpState {
    std::mutex lock;
    bool environmentRead = false;
    std::string folder;
    WindowDumpHook hook;
};

DumpState& State()
{
    // Never destroyed, so the state outlives the destructors of other statics.
    static DumpState* state = new DumpState;
    return *state;
}

std::string DumpFolder()
{
    DumpState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    // The environment is looked at only once, and never after SetDumpFolder, because that marks it
    // as read.
    if (!s.environmentRead) {
        s.environmentRead = true;
        if (s.folder.empty() && CurrentBackend() == Backend::Headless)
            s.folder = GetEnv("QVL_HEADLESS_DUMP");
    }
    return s.folder;
}

// A dump's name is one plain file name: no folders, no "." or "..".
bool IsPlainName(const std::string& name)
{
    // Rejects names that would leave the dump folder or break the path (a slash, a NUL, "." or
    // ".."), and names longer than 200 bytes.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos && name.size() <= 200;
}

// Makes the folder and the folders above it.
bool MakeFolders(const std::string& folder)
{
    // The search starts at 1 so that a leading "/" does not yield an empty prefix. Because the
    // dump folder ends in "/", the last prefix is the whole folder: "/a/b/" creates "/a", then
    // "/a/b". CreateDirectory answers true for a folder that already exists.
    for (size_t slash = folder.find('/', 1); slash != std::string::npos; slash = folder.find('/', slash + 1))
        if (!CreateDirectory(folder.substr(0, slash)))
            return false;
    return IsDirectory(folder);
}

bool WriteLines(const std::string& path, const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    // Each line ends with "\n", and WriteFileReplacing makes a reader see either the old file or
    // the complete new one.
    return WriteFileReplacing(path, text.data(), text.size());
}

std::string Field(int value)
{
    return std::to_string(value);
}

std::vector<std::string> WindowLines(std::vector<HWND>& visible)
{
    std::vector<HWND> windows = GetWindowsInZOrder();
    std::sort(windows.begin(), windows.end());  // by handle: the order they were made
    std::vector<std::string> lines;
    for (HWND hwnd : windows) {
        Rect rect;
        if (!GetWindowRect(hwnd, rect))
            continue;
        const bool shown = IsWindowVisible(hwnd);
        if (shown)
            visible.push_back(hwnd);
        // Tab-separated fields: handle, type, class, name, left, top, width, height, visible,
        // alpha, topmost, text. The free-text fields are escaped so that tabs and newlines cannot
        // shift the columns or split the line.
        lines.push_back(std::to_string(hwnd) + "\t" + Field(GetWindowType(hwnd)) + "\t" +
                        EscapeDumpField(GetClassName(hwnd)) + "\t" + EscapeDumpField(GetWindowName(hwnd)) + "\t" +
                        Field(rect.left) + "\t" + Field(rect.top) + "\t" + Field(rect.Width()) + "\t" +
                        Field(rect.Height()) + "\t" + (shown ? "1" : "0") + "\t" + Field(GetWindowAlpha(hwnd)) + "\t" +
                        ((GetWindowExStyle(hwnd) & WS_EX_TOPMOST) ? "1" : "0") + "\t" +
                        EscapeDumpField(GetWindowText(hwnd)));
    }
    return lines;
}

std::vector<std::string> TrayLines()
{
    std::vector<std::string> lines;
    const std::vector<NOTIFYICONDATA> icons = GetTrayIcons();
    for (size_t i = 0; i < icons.size(); ++i) {
        const NOTIFYICONDATA& icon = icons[i];
        // Fields: the icon's position in the tray list, tip, balloon title, balloon text, and icon
        // size as "WxH".
        lines.push_back(std::to_string(i) + "\t" + EscapeDumpField(icon.tip) + "\t" +
                        EscapeDumpField(icon.balloonTitle) + "\t" + EscapeDumpField(icon.balloonText) + "\t" +
                        Field(icon.iconSize.cx) + "x" + Field(icon.iconSize.cy));
    }
    return lines;
}

std::string Buttons(uint32_t flags)
{
    static const char* const rows[] = {"OK",     "OK,Cancel",   "Abort,Retry,Ignore", "Yes,No,Cancel",
                                       "Yes,No", "Retry,Cancel"};
    // The low four bits of the message-box flags select the button set; 0x24 gives 4, "Yes,No",
    // and any type past the table is shown as "OK".
    const uint32_t type = flags & 0xF;
    return type < std::size(rows) ? rows[type] : rows[0];
}

std::vector<std::string> BoxLines()
{
    std::vector<std::string> lines;
    for (const ShownMessageBox& box : detail::GetMessageBoxHistory())
        lines.push_back(EscapeDumpField(box.caption) + "\t" + EscapeDumpField(box.text) + "\t" + Buttons(box.flags) +
                        "\t" + Field(box.answer));
    return lines;
}

}  // namespace

// Backslash is escaped as well, so the escaping can be undone: a tab becomes "\t" and a real
// backslash followed by t becomes "\\t".
std::string EscapeDumpField(const std::string& text)
{
    std::string escaped;
    escaped.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '\t':
            escaped += "\\t";
            break;
        case '\n':
            escaped += "\\n";
            break;
        case '\\':
            escaped += "\\\\";
            break;
        default:
            escaped += c;
            break;
        }
    }
    return escaped;
}

void SetDumpFolder(const std::string& folder)
{
    DumpState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    s.folder = folder;
    // Marks the environment as read, so the variable can no longer replace this folder, an empty
    // one included.
    s.environmentRead = true;
}

void SetWindowDumpHook(WindowDumpHook hook)
{
    std::lock_guard<std::mutex> guard(State().lock);
    State().hook = std::move(hook);
}

// Checks the folder and the name, makes the folders, writes the four text files and stops at the
// first that fails, then passes each window that was visible to the hook.
bool WriteDump(const std::string& name)
{
    const std::string folder = DumpFolder();
    if (folder.empty()) {
        detail::HeadlessLog("input: dump " + name + ": no dump folder (QVL_HEADLESS_DUMP)");
        return false;
    }
    if (!IsPlainName(name)) {
        detail::HeadlessLog("input: dump " + name + ": the name must be a plain file name");
        return false;
    }
    const std::string dir = WithSlash(folder) + name + "/";
    if (!MakeFolders(dir)) {
        detail::HeadlessLog("input: dump " + name + ": cannot make " + dir);
        return false;
    }
    std::vector<HWND> visible;
    const bool written =
        WriteLines(dir + "windows.txt", WindowLines(visible)) && WriteLines(dir + "tray.txt", TrayLines()) &&
        WriteLines(dir + "menu.txt", detail::DescribeOpenMenu()) && WriteLines(dir + "boxes.txt", BoxLines());
    if (!written) {
        detail::HeadlessLog("input: dump " + name + ": cannot write into " + dir);
        return false;
    }
    // The hook is copied under the lock and called without it held.
    WindowDumpHook hook;
    {
        std::lock_guard<std::mutex> guard(State().lock);
        hook = State().hook;
    }
    if (hook)
        for (HWND hwnd : visible)
            if (IsWindow(hwnd))
                hook(hwnd, dir);
    return true;
}

}  // namespace plat
