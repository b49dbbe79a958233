// Popup menus: a table of menus and their items, and the one open menu with its nested loop.
#include "platform/Menu.h"

#include "platform/Error.h"
#include "platform/HeadlessScreen.h"
#include "platform/WindowBackend.h"
#include "platform/WindowMessages.h"
#include "platform/WindowRecords.h"

#include <algorithm>
#include <cerrno>
#include <map>
#include <mutex>

namespace plat {

namespace {

// An entry in a menu's item list. A separator keeps only MF_SEPARATOR. A submenu item has submenu
// set and id left at 0. A command item has its id and no submenu.
struct MenuItem {
    uint32_t flags = 0;  // MF_* state and kind bits
    uint32_t id = 0;  // the command (0 for separators and submenus)
    // The handle of another menu in the table. DestroyTree and DeleteMenu destroy it along with
    // its parent; RemoveMenu leaves it alive.
    HMENU submenu = 0;
    std::string text;
};

// All menus and the state of the one tracked menu. Every field is guarded by lock, and the helpers
// marked "with the lock held" read the fields without taking it.
struct MenuState {
    std::mutex lock;
    // Maps each handle to its ordered items; a handle is valid exactly while it has an entry here.
    std::map<HMENU, std::vector<MenuItem>> menus;
    // The next candidate handle. CreatePopupMenu skips 0 and handles still in use, so a counter
    // that wraps never hands out a live handle twice.
    HMENU nextHandle = 1;
    // The open menu.
    HMENU open = 0;
    // The window that gets WM_INITMENUPOPUP for submenus. If this window is destroyed,
    // EndMenuOwnedBy dismisses the menu.
    HWND owner = 0;
    // The flags given to TrackPopupMenu, kept so that ChooseMenuPath honours TPM_NONOTIFY when it
    // opens submenus.
    uint32_t trackFlags = 0;
    // Set by End. The nested loop's predicate polls it, and once it is set, every later choice or
    // dismissal is refused until TrackPopupMenu resets it.
    bool ended = false;
    // The command of the chosen item, or 0 when the menu was dismissed.
    uint32_t chosen = 0;
};

MenuState& State()
{
    // Never deleted, so no destructor runs at exit and calls made late in the process still find
    // the table.
    static MenuState* state = new MenuState;
    return *state;
}

// The bits MakeItem keeps from a caller's flags besides MF_POPUP and MF_SEPARATOR; MF_BYPOSITION
// and unknown bits never reach an item.
constexpr uint32_t kStateBits = MF_GRAYED | MF_DISABLED | MF_CHECKED | MFT_RADIOCHECK | MF_DEFAULT;

// The pointer stays valid until that menu's map entry is erased; inserting other menus into the
// std::map does not move it.
std::vector<MenuItem>* FindMenu(HMENU menu)  // with the lock held
{
    auto it = State().menus.find(menu);
    return it == State().menus.end() ? nullptr : &it->second;
}

// Where an item is: its menu's items and its position; by command (searched depth-first in
// submenus too) or by position. With the lock held.
struct ItemPlace {
    std::vector<MenuItem>* items = nullptr;
    size_t position = 0;
    // Points into the vector, so any insert or erase on that item list leaves it dangling.
    MenuItem* Item() const { return items ? &(*items)[position] : nullptr; }
};

// Submenus are searched unless thisMenuOnly.
ItemPlace FindByCommand(HMENU menu, uint32_t command, bool thisMenuOnly = false, int depth = 0)
{
    // The depth limit stops the recursion when a menu is reachable from itself through its
    // submenus.
    std::vector<MenuItem>* items = FindMenu(menu);
    if (!items || depth > 32)
        return {};
    for (size_t i = 0; i < items->size(); ++i) {
        const MenuItem& item = (*items)[i];
        if (item.submenu) {
            if (thisMenuOnly)
                continue;
            // The first match in depth-first order wins. For example, with items [submenu P
            // holding command 5, string item 5], the item inside P is returned, not the later one
            // in this menu.
            if (ItemPlace found = FindByCommand(item.submenu, command, false, depth + 1); found.items)
                return found;
        } else if (!(item.flags & MF_SEPARATOR) && item.id == command) {
            return {items, i};
        }
    }
    return {};
}

ItemPlace FindItem(HMENU menu, uint32_t item, uint32_t flags, bool thisMenuOnly = false)
{
    // A position must be below the item count: with 3 items, position 3 finds nothing.
    if (flags & MF_BYPOSITION) {
        std::vector<MenuItem>* items = FindMenu(menu);
        return items && item < items->size() ? ItemPlace{items, item} : ItemPlace{};
    }
    return FindByCommand(menu, item, thisMenuOnly);
}

// The item a flags/idOrSubmenu/text triple describes; false (EINVAL) for a missing submenu.
bool MakeItem(uint32_t flags, uintptr_t idOrSubmenu, const std::string& text, MenuItem& item)
{
    // Keeps only state, popup and separator bits; for example, MF_BYPOSITION|MF_CHECKED becomes
    // MF_CHECKED.
    item.flags = flags & (kStateBits | MF_POPUP | MF_SEPARATOR);
    if (flags & MF_SEPARATOR) {
        // A separator drops every other bit and gets neither text nor id.
        item.flags = MF_SEPARATOR;
        return true;
    }
    item.text = text;
    if (flags & MF_POPUP) {
        item.submenu = static_cast<HMENU>(idOrSubmenu);
        // The submenu must already be in the table. It is referenced by handle, not copied, so
        // DestroyTree of this menu destroys it too.
        if (!FindMenu(item.submenu)) {
            SetLastError(EINVAL);
            return false;
        }
    } else {
        // Only the low 32 bits of idOrSubmenu become the command.
        item.id = static_cast<uint32_t>(idOrSubmenu);
    }
    return true;
}

void DestroyTree(HMENU menu, int depth = 0)  // with the lock held
{
    std::vector<MenuItem>* items = FindMenu(menu);
    if (!items || depth > 32)
        return;
    // The items are copied first, because erasing the map entry frees the vector being walked.
    const std::vector<MenuItem> copy = *items;
    // The entry is erased before recursing, so a submenu reached a second time finds no entry and
    // the walk stops there.
    State().menus.erase(menu);
    for (const MenuItem& item : copy)
        if (item.submenu)
            DestroyTree(item.submenu, depth + 1);
}

// RemoveMenu and DeleteMenu: takes the item out of its menu, and with destroySubmenu its submenu
// with it.
bool RemoveItem(HMENU menu, uint32_t item, uint32_t flags, bool destroySubmenu)
{
    // Finding, erasing and destroying happen under one lock, so the found place cannot shift
    // between the steps.
    std::lock_guard<std::mutex> guard(State().lock);
    const ItemPlace place = FindItem(menu, item, flags);
    if (!place.items) {
        SetLastError(ENOENT);
        return false;
    }
    // The submenu is read before the erase, because Item() points into the vector that the erase
    // changes.
    const HMENU submenu = place.Item()->submenu;
    place.items->erase(place.items->begin() + ptrdiff_t(place.position));
    if (submenu && destroySubmenu)
        DestroyTree(submenu);
    return true;
}

// EnableMenuItem and CheckMenuItem: sets the item's state bits under mask to those of flags and
// answers what they were, or kMenuItemNotFound.
uint32_t SetStateBits(HMENU menu, uint32_t item, uint32_t flags, uint32_t mask)
{
    std::lock_guard<std::mutex> guard(State().lock);
    MenuItem* found = FindItem(menu, item, flags).Item();
    if (!found)
        return kMenuItemNotFound;
    // For example, with item flags MF_GRAYED|MF_CHECKED, EnableMenuItem(MF_ENABLED) uses mask 3.
    // The previous bits are 1 (MF_GRAYED), the new flags become MF_CHECKED, and the call returns
    // 1. MF_BYPOSITION in flags lies outside every mask, so it is never stored.
    const uint32_t previous = found->flags & mask;
    found->flags = (found->flags & ~mask) | (flags & mask);
    return previous;
}

// The text as shown: "&" marks dropped, "&&" a literal "&".
std::string ShownText(const std::string& text)
{
    // Each "&" is skipped and the following character kept. For example, "Save && &Quit" becomes
    // "Save & Quit", and a lone "&" at the very end is dropped.
    std::string shown;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '&' && i + 1 < text.size())
            ++i;
        else if (text[i] == '&')
            continue;
        shown += text[i];
    }
    return shown;
}

std::string FlagWords(uint32_t flags)
{
    // Names the set bits in table order, joined by commas; for example, MF_CHECKED|MFT_RADIOCHECK
    // gives "checked,radio".
    static const std::pair<uint32_t, const char*> words[] = {
        {MF_SEPARATOR, "separator"}, {MF_POPUP, "popup"},       {MF_GRAYED, "grayed"},   {MF_DISABLED, "disabled"},
        {MF_CHECKED, "checked"},     {MFT_RADIOCHECK, "radio"}, {MF_DEFAULT, "default"},
    };
    std::string text;
    for (const auto& [bit, word] : words)
        if (flags & bit)
            text += (text.empty() ? "" : ",") + std::string(word);
    return text;
}

// Emits one line per item as "id, tab, escaped text, tab, flag words", depth-first, with each
// submenu's items right after its own line. Their texts are prefixed with the path joined by "|",
// the same form ChooseMenuPath walks. For example, "&File" holding "&Open" with id 7 gives "0 File
// popup", then "7 File|Open".
void Describe(HMENU menu, const std::string& prefix, std::vector<std::string>& lines, int depth)
{
    const std::vector<MenuItem>* items = FindMenu(menu);
    if (!items || depth > 32)
        return;
    for (const MenuItem& item : *items) {
        // A separator's text stays empty and takes no path prefix.
        const std::string text = item.flags & MF_SEPARATOR ? std::string() : prefix + ShownText(item.text);
        lines.push_back(std::to_string(item.id) + "\t" + EscapeDumpField(text) + "\t" + FlagWords(item.flags));
        if (item.submenu)
            Describe(item.submenu, text + "|", lines, depth + 1);
    }
}

// Only records the outcome; the nested loop in TrackPopupMenu sees ended at its next predicate
// check.
void End(uint32_t command)  // with the lock held
{
    State().ended = true;
    State().chosen = command;
}

}  // namespace

HMENU CreatePopupMenu()
{
    MenuState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    while (s.nextHandle == 0 || s.menus.count(s.nextHandle))
        ++s.nextHandle;
    const HMENU menu = s.nextHandle++;
    // operator[] creates the empty item list, and that entry is what makes the handle valid.
    s.menus[menu];
    return menu;
}

bool DestroyMenu(HMENU menu)
{
    MenuState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    // The tracked menu cannot be destroyed: the call fails with EBUSY for it and EBADF for an
    // unknown handle.
    if (!FindMenu(menu) || s.open == menu) {
        SetLastError(FindMenu(menu) ? EBUSY : EBADF);
        return false;
    }
    DestroyTree(menu);
    return true;
}

bool IsMenu(HMENU menu)
{
    std::lock_guard<std::mutex> guard(State().lock);
    return FindMenu(menu) != nullptr;
}

bool AppendMenu(HMENU menu, uint32_t flags, uintptr_t idOrSubmenu, const std::string& text)
{
    std::lock_guard<std::mutex> guard(State().lock);
    std::vector<MenuItem>* items = FindMenu(menu);
    MenuItem item;
    if (!items) {
        SetLastError(EBADF);
        return false;
    }
    if (!MakeItem(flags, idOrSubmenu, text, item))
        return false;
    items->push_back(std::move(item));
    return true;
}

bool InsertMenu(HMENU menu, uint32_t position, uint32_t flags, uintptr_t idOrSubmenu, const std::string& text)
{
    std::lock_guard<std::mutex> guard(State().lock);
    MenuItem item;
    if (!FindMenu(menu)) {
        SetLastError(EBADF);
        return false;
    }
    // The position flag is removed here, since it selects where the item goes and is not a state
    // of the item.
    if (!MakeItem(flags & ~MF_BYPOSITION, idOrSubmenu, text, item))
        return false;
    ItemPlace place;
    if (flags & MF_BYPOSITION) {
        std::vector<MenuItem>* items = FindMenu(menu);
        // A position past the end clamps to the count: with 2 items, position 9 inserts at 2, that
        // is, it appends.
        place = {items, std::min<size_t>(position, items->size())};
    } else {
        // By command, the item goes before the matched item in whichever list holds it, which can
        // be a submenu.
        place = FindByCommand(menu, position);
        if (!place.items) {
            SetLastError(ENOENT);
            return false;
        }
    }
    place.items->insert(place.items->begin() + ptrdiff_t(place.position), std::move(item));
    return true;
}

bool RemoveMenu(HMENU menu, uint32_t item, uint32_t flags)
{
    return RemoveItem(menu, item, flags, false);
}

bool DeleteMenu(HMENU menu, uint32_t item, uint32_t flags)
{
    return RemoveItem(menu, item, flags, true);
}

uint32_t EnableMenuItem(HMENU menu, uint32_t item, uint32_t flags)
{
    return SetStateBits(menu, item, flags, MF_GRAYED | MF_DISABLED);
}

uint32_t CheckMenuItem(HMENU menu, uint32_t item, uint32_t flags)
{
    return SetStateBits(menu, item, flags, MF_CHECKED);
}

bool CheckMenuRadioItem(HMENU menu, uint32_t first, uint32_t last, uint32_t check, uint32_t flags)
{
    std::lock_guard<std::mutex> guard(State().lock);
    const ItemPlace from = FindItem(menu, first, flags), to = FindItem(menu, last, flags),
                    chosen = FindItem(menu, check, flags);
    // By command, each lookup may land in a submenu, so all three must be in the same item list.
    if (!from.items || from.items != to.items || chosen.items != from.items) {
        SetLastError(ENOENT);
        return false;
    }
    // first and last may come in either order. For example, with first 4, last 1 and check 2,
    // positions 1 to 4 are visited: item 2 gets MF_CHECKED|MFT_RADIOCHECK, and items 1, 3 and 4
    // lose MF_CHECKED but keep any radio bit.
    const size_t low = std::min(from.position, to.position), high = std::max(from.position, to.position);
    if (chosen.position < low || chosen.position > high) {
        SetLastError(EINVAL);
        return false;
    }
    for (size_t i = low; i <= high; ++i) {
        MenuItem& item = (*from.items)[i];
        if (i == chosen.position)
            item.flags |= MF_CHECKED | MFT_RADIOCHECK;
        else
            item.flags &= ~MF_CHECKED;
    }
    return true;
}

bool SetMenuDefaultItem(HMENU menu, uint32_t item, bool byPosition)
{
    std::lock_guard<std::mutex> guard(State().lock);
    std::vector<MenuItem>* items = FindMenu(menu);
    if (!items) {
        SetLastError(EBADF);
        return false;
    }
    MenuItem* found = nullptr;
    if (item != kMenuItemNotFound) {
        // The default is an item of this menu, not of its submenus.
        found = FindItem(menu, item, byPosition ? MF_BYPOSITION : MF_BYCOMMAND, true).Item();
        if (!found) {
            SetLastError(ENOENT);
            return false;
        }
    }
    // The old default is cleared only after the new item is found, so a failed call leaves the
    // menu unchanged.
    for (MenuItem& i : *items)
        i.flags &= ~MF_DEFAULT;
    if (found)
        found->flags |= MF_DEFAULT;
    return true;
}

int GetMenuItemCount(HMENU menu)
{
    std::lock_guard<std::mutex> guard(State().lock);
    const std::vector<MenuItem>* items = FindMenu(menu);
    return items ? int(items->size()) : -1;
}

uint32_t GetMenuItemID(HMENU menu, int position)
{
    std::lock_guard<std::mutex> guard(State().lock);
    // A negative position is rejected before the unsigned cast. A separator answers its id, which
    // is 0.
    const MenuItem* item = position < 0 ? nullptr : FindItem(menu, uint32_t(position), MF_BYPOSITION).Item();
    if (!item || item->submenu)
        return kMenuItemNotFound;
    return item->id;
}

HMENU GetSubMenu(HMENU menu, int position)
{
    std::lock_guard<std::mutex> guard(State().lock);
    const MenuItem* item = position < 0 ? nullptr : FindItem(menu, uint32_t(position), MF_BYPOSITION).Item();
    // A command item or separator gives 0.
    return item ? item->submenu : 0;
}

std::string GetMenuString(HMENU menu, uint32_t item, uint32_t flags)
{
    std::lock_guard<std::mutex> guard(State().lock);
    const MenuItem* found = FindItem(menu, item, flags).Item();
    // Answers the stored text with its "&" marks, or an empty string when there is no item.
    return found ? found->text : std::string();
}

uint32_t GetMenuState(HMENU menu, uint32_t item, uint32_t flags)
{
    std::lock_guard<std::mutex> guard(State().lock);
    const MenuItem* found = FindItem(menu, item, flags).Item();
    return found ? found->flags : kMenuItemNotFound;
}

uint32_t TrackPopupMenu(HMENU menu, uint32_t flags, int x, int y, HWND owner)
{
    MenuState& s = State();
    {
        std::lock_guard<std::mutex> guard(s.lock);
        if (!FindMenu(menu)) {
            SetLastError(EBADF);
            return 0;
        }
        if (s.open != 0) {
            SetLastError(EBUSY);
            return 0;
        }
        if (!IsWindow(owner)) {
            SetLastError(EBADF);
            return 0;
        }
        s.open = menu;
        s.owner = owner;
        s.trackFlags = flags;
        s.ended = false;
        s.chosen = 0;
    }
    // Messages are sent with the lock released, because the owner's handlers may call menu
    // functions that take it.
    SendMessage(owner, WM_ENTERMENULOOP, 1, 0);
    if (!(flags & TPM_NONOTIFY))
        SendMessage(owner, WM_INITMENUPOPUP, menu, 0);
    if (IWindowBackend* backend = GetWindowBackend())
        backend->MenuOpened(menu, {x, y}, owner);
    // The predicate takes the lock on each check, because End runs from other calls while the loop
    // dispatches.
    detail::RunModalLoop([&s] {
        std::lock_guard<std::mutex> guard(s.lock);
        return s.ended;
    });
    uint32_t chosen;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        chosen = s.ended ? s.chosen : 0;  // a quit ends the loop without a choice
        // Clearing open frees the slot for the next TrackPopupMenu, and from here on EndMenu and
        // ChooseMenuCommand refuse.
        s.open = 0;
        s.owner = 0;
        s.ended = false;
    }
    if (!IsWindow(owner))
        chosen = 0;  // nothing is chosen for a window that went while its menu was open
    if (IWindowBackend* backend = GetWindowBackend())
        backend->MenuClosed(menu);
    if (IsWindow(owner))
        SendMessage(owner, WM_EXITMENULOOP, 1, 0);
    if (flags & TPM_RETURNCMD)
        return chosen;
    // Posted rather than sent, so WM_COMMAND arrives after the menu has closed and this call has
    // returned.
    if (chosen != 0 && IsWindow(owner))
        PostMessage(owner, WM_COMMAND, chosen, 0);
    return chosen != 0 ? 1 : 0;
}

bool EndMenu()
{
    std::lock_guard<std::mutex> guard(State().lock);
    // The ended test makes a second EndMenu during the same loop return false.
    if (State().open == 0 || State().ended)
        return false;
    End(0);
    return true;
}

HMENU GetOpenMenu()
{
    std::lock_guard<std::mutex> guard(State().lock);
    return State().open;
}

bool ChooseMenuCommand(uint32_t command)
{
    std::lock_guard<std::mutex> guard(State().lock);
    if (State().open == 0 || State().ended || command == 0)
        return false;
    // The command is searched in submenus too; the first depth-first match must be enabled.
    const MenuItem* item = FindByCommand(State().open, command).Item();
    if (!item || (item->flags & (MF_GRAYED | MF_DISABLED)))
        return false;
    End(command);
    return true;
}

namespace detail {

// Dismisses without a choice when the owner's window goes; TrackPopupMenu then also answers 0
// because IsWindow fails.
void EndMenuOwnedBy(HWND hwnd)
{
    std::lock_guard<std::mutex> guard(State().lock);
    if (State().open != 0 && State().owner == hwnd && !State().ended)
        End(0);
}

// Walks a "|"-separated path of shown texts, for example "File|Recent|a.txt". It finds "File" in
// the open menu, sends WM_INITMENUPOPUP for its submenu, then looks in that submenu. The last part
// must be an enabled command item. On failure, problem holds the reason.
bool ChooseMenuPath(const std::string& path, std::string& problem)
{
    HMENU menu;
    HWND owner;
    uint32_t flags;
    {
        // A snapshot is taken under the lock; each later step takes the lock again, and messages
        // are sent between steps.
        std::lock_guard<std::mutex> guard(State().lock);
        if (State().open == 0 || State().ended) {
            problem = "no menu is open";
            return false;
        }
        menu = State().open;
        owner = State().owner;
        flags = State().trackFlags;
    }
    size_t start = 0;
    for (;;) {
        const size_t bar = path.find('|', start);
        const std::string part = path.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
        const bool last = bar == std::string::npos;
        HMENU submenu = 0;
        int position = -1;
        {
            std::lock_guard<std::mutex> guard(State().lock);
            const std::vector<MenuItem>* items = FindMenu(menu);
            if (!items) {
                problem = "the menu has gone";
                return false;
            }
            // The first non-separator item whose shown text matches exactly is used; a later
            // duplicate is never reached.
            auto it = std::find_if(items->begin(), items->end(), [&](const MenuItem& item) {
                return !(item.flags & MF_SEPARATOR) && ShownText(item.text) == part;
            });
            if (it == items->end()) {
                problem = "no item \"" + part + "\"";
                return false;
            }
            if (it->flags & (MF_GRAYED | MF_DISABLED)) {
                problem = "the item \"" + part + "\" is disabled";
                return false;
            }
            if (last) {
                if (it->submenu) {
                    problem = "\"" + part + "\" opens a submenu";
                    return false;
                }
                // An item whose command is 0 ends the menu as if it were dismissed, since
                // TrackPopupMenu treats chosen 0 as no choice.
                End(it->id);
                return true;
            }
            if (!it->submenu) {
                problem = "\"" + part + "\" has no submenu";
                return false;
            }
            submenu = it->submenu;
            // The submenu item's position in its parent goes out as the message's second
            // parameter.
            position = int(it - items->begin());
        }
        if (!(flags & TPM_NONOTIFY) && IsWindow(owner))
            SendMessage(owner, WM_INITMENUPOPUP, submenu, position);
        {
            // The owner's answer may have closed the menu (its window went, or it ended it).
            std::lock_guard<std::mutex> guard(State().lock);
            if (State().open == 0 || State().ended) {
                problem = "the menu closed while \"" + part + "\" opened";
                return false;
            }
        }
        menu = submenu;
        start = bar + 1;
    }
}

HWND GetOpenMenuOwner()
{
    std::lock_guard<std::mutex> guard(State().lock);
    // Once ended, the menu counts as closed even though open stays set until TrackPopupMenu
    // returns.
    return State().open != 0 && !State().ended ? State().owner : 0;
}

std::vector<std::string> DescribeOpenMenu()
{
    std::lock_guard<std::mutex> guard(State().lock);
    std::vector<std::string> lines;
    if (State().open != 0 && !State().ended)
        Describe(State().open, "", lines, 0);
    return lines;
}

}  // namespace detail

}  // namespace plat
