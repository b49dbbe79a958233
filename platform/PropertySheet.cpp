// The property sheet: the choice of backend, and the headless sheet driven by the input script.
#include "platform/PropertySheet.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "platform/HeadlessScreen.h"
#include "platform/MessageBox.h"
#include "platform/WindowRecords.h"

namespace plat {

namespace {

std::mutex g_factoryLock;
// Null until the desktop backend registers a factory; read and written only under g_factoryLock.
PropertySheetFactory g_desktopFactory = nullptr;

bool EqualsFolded(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // The cast to unsigned char keeps bytes above 0x7F from reaching tolower as
               // negative values.
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

bool ParseNumber(const std::string& text, uint32_t& value)
{
    // At most nine digits keeps the value below 10^9, so stoul cannot throw and the result fits in
    // 32 bits; "+5", "-1" and " 5" are refused.
    if (text.empty() || text.size() > 9 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    value = uint32_t(std::stoul(text));
    return true;
}

bool ParseTruth(const std::string& text, bool& value)
{
    // "1", "true" and "ON" are true; anything else outside the false set, such as "yes", is
    // refused.
    if (text == "1" || EqualsFolded(text, "true") || EqualsFolded(text, "on")) {
        value = true;
        return true;
    }
    if (text == "0" || EqualsFolded(text, "false") || EqualsFolded(text, "off")) {
        value = false;
        return true;
    }
    return false;
}

// The headless sheet: each control of the layout is a record that the owner and the input
// script read and change; nothing is drawn.
class CHeadlessPropertySheet final : public CPropertySheet {
public:
    CHeadlessPropertySheet(const SheetLayout& layout, ISheetHandler& handler) : m_handler(handler)
    {
        // Controls are keyed by field name and those without one are skipped; a field named on two
        // pages keeps one record, with the later kind and page.
        for (size_t page = 0; page < layout.pages.size(); ++page) {
            for (const SheetControl& control : layout.pages[page].controls) {
                if (control.field.empty())
                    continue;
                Control& c = m_controls[control.field];
                c.kind = control.kind;
                c.page = int(page);
            }
        }
        m_nPages = int(layout.pages.size());
    }

    int Run(int nStartPage) override
    {
        // -1 when there is no page to show or when Run is entered again from a handler during a
        // run.
        if (m_nPages == 0 || m_bRunning)
            return -1;
        m_bRunning = true;
        m_bClosed = false;
        m_nResult = 0;
        // The start page is held within range: with 3 pages, 7 becomes 2 and -1 becomes 0.
        m_nPage = std::clamp(nStartPage, 0, m_nPages - 1);
        m_handler.OnPageActive(m_nPage);
        // Script lines reach OnInput only while the sheet runs; the handler is removed before Run
        // returns.
        SetSheetInputHandler([this](const std::vector<std::string>& words) { return OnInput(words); });
        // The sheet may already be closed by the handler of the first page; the loop ends once
        // m_bClosed is set, and a false answer without a close is taken as a cancel.
        if (!m_bClosed && !detail::RunModalLoop([this] { return m_bClosed; }) && !m_bClosed) {
            // A quit ends the sheet as a cancel does; the loop outside sees the quit again.
            m_handler.OnCancel();
            m_nResult = 0;
        }
        SetSheetInputHandler(nullptr);
        m_bRunning = false;
        return m_nResult;
    }

    int GetCurrentPage() const override { return m_nPage; }
    void BringToFront() override {}

    void SetText(const std::string& field, const std::string& text) override
    {
        if (Control* c = Find(field))
            c->text = text;
    }
    std::string GetText(const std::string& field) const override
    {
        const Control* c = Find(field);
        return c ? c->text : std::string();
    }
    void SetChecked(const std::string& field, bool bChecked) override
    {
        if (Control* c = Find(field))
            c->checked = bChecked;
    }
    bool IsChecked(const std::string& field) const override
    {
        const Control* c = Find(field);
        return c && c->checked;
    }
    void SetEnabled(const std::string& field, bool bEnabled) override
    {
        if (Control* c = Find(field))
            c->enabled = bEnabled;
    }
    bool IsEnabled(const std::string& field) const override
    {
        const Control* c = Find(field);
        return c && c->enabled;
    }
    void SetItems(const std::string& field, const std::vector<SheetItem>& items) override
    {
        if (Control* c = Find(field)) {
            c->items = items;
            // A new list clears the selection, since the old index may name a different item.
            c->selection = -1;
        }
    }
    std::vector<SheetItem> GetItems(const std::string& field) const override
    {
        const Control* c = Find(field);
        return c ? c->items : std::vector<SheetItem>();
    }
    void SetSelection(const std::string& field, int nIndex) override
    {
        if (Control* c = Find(field))
            c->selection = nIndex >= 0 && size_t(nIndex) < c->items.size() ? nIndex : -1;
    }
    int GetSelection(const std::string& field) const override
    {
        const Control* c = Find(field);
        return c ? c->selection : -1;
    }
    void SetHotKey(const std::string& field, uint32_t uValue) override
    {
        if (Control* c = Find(field))
            c->hotKey = uValue & 0xFFFF;
    }
    uint32_t GetHotKey(const std::string& field) const override
    {
        const Control* c = Find(field);
        return c ? c->hotKey : 0;
    }
    void SetFocus(const std::string& field) override { m_strFocus = field; }

private:
    struct Control {
        SheetControlKind kind = SheetControlKind::Label;
        int page = 0;
        std::string text;
        bool checked = false;
        bool enabled = true;
        std::vector<SheetItem> items;
        int selection = -1;
        uint32_t hotKey = 0;
    };

    Control* Find(const std::string& field)
    {
        auto it = m_controls.find(field);
        return it == m_controls.end() ? nullptr : &it->second;
    }
    const Control* Find(const std::string& field) const
    {
        auto it = m_controls.find(field);
        return it == m_controls.end() ? nullptr : &it->second;
    }

    static void Log(const std::string& line) { detail::HeadlessLog("input: sheet: " + line); }

    // The words after "sheet"; false only when no sheet is open to take them.
    bool OnInput(const std::vector<std::string>& words)
    {
        if (m_bClosed)
            return false;
        // words holds at least the verb; words[0] is read without a check.
        const std::string& verb = words[0];
        if (verb == "ok" && words.size() == 1) {
            // OK is taken only when the page shown agrees to be left; then Run returns 1.
            if (m_handler.OnPageLeaving(m_nPage))
                Close(1);
            else
                Log("ok: the page " + std::to_string(m_nPage) + " kept the sheet open");
        } else if (verb == "cancel" && words.size() == 1) {
            m_handler.OnCancel();
            Close(0);
        } else if (verb == "page" && words.size() == 2) {
            uint32_t page = 0;
            if (!ParseNumber(words[1], page) || page >= uint32_t(m_nPages))
                Log("page " + words[1] + ": there is no such page");
            else if (int(page) != m_nPage && m_handler.OnPageLeaving(m_nPage)) {
                m_nPage = int(page);
                m_handler.OnPageActive(m_nPage);
            }
        } else if (verb == "set" && words.size() >= 2) {
            std::string value;
            // The words after the field are joined by single spaces, so "set name My Box" sets "My
            // Box".
            for (size_t i = 2; i < words.size(); ++i)
                value += (i > 2 ? " " : "") + words[i];
            Set(words[1], value);
        } else if (verb == "press" && words.size() == 2) {
            Control* c = FindOnPage(words[1], "press");
            if (c && c->kind == SheetControlKind::Button)
                m_handler.OnControlChanged(m_nPage, words[1]);
            else if (c)
                Log("press " + words[1] + ": not a button");
        } else {
            Log("\"" + verb + "\" is not a sheet event");
        }
        // True for any line while the sheet is open: a refused or unknown event is logged, not
        // handed on.
        return true;
    }

    // Only marks the sheet; the loop in Run sees m_bClosed and ends.
    void Close(int nResult)
    {
        m_nResult = nResult;
        m_bClosed = true;
    }

    // The control of the field on the page shown, enabled; null (logged) otherwise.
    Control* FindOnPage(const std::string& field, const std::string& what)
    {
        Control* c = Find(field);
        if (!c)
            Log(what + " " + field + ": there is no such field");
        else if (c->page != m_nPage)
            Log(what + " " + field + ": the field is on page " + std::to_string(c->page) + ", not on the page shown");
        else if (!c->enabled)
            Log(what + " " + field + ": the field is disabled");
        else
            return c;
        return nullptr;
    }

    void Set(const std::string& field, const std::string& value)
    {
        // An item of a check list, and the two halves of a hot key, have names of their own.
        for (auto& [name, c] : m_controls) {
            // These names are tried before the field itself, in map order, the first match
            // winning.
            if (c.kind == SheetControlKind::CheckList) {
                for (SheetItem& item : c.items) {
                    if (item.field != field)
                        continue;
                    bool checked = false;
                    // The check list holding the item must be on the page shown and enabled; an
                    // item change does not call OnControlChanged.
                    if (!FindOnPage(name, "set"))
                        return;
                    if (!ParseTruth(value, checked))
                        Log("set " + field + " " + value + ": not a truth value");
                    else
                        item.checked = checked;
                    return;
                }
            }
            if (c.kind == SheetControlKind::HotKey && (field == name + "-mods" || field == name + "-vk")) {
                uint32_t number = 0;
                if (!FindOnPage(name, "set"))
                    return;
                if (!ParseNumber(value, number) || number > 255)
                    Log("set " + field + " " + value + ": not a number from 0 to 255");
                else if (field == name + "-mods")
                    c.hotKey = (c.hotKey & 0xFF) | number << 8;
                else
                    c.hotKey = (c.hotKey & 0xFF00) | number;
                return;
            }
        }
        Control* c = FindOnPage(field, "set");
        if (!c)
            return;
        switch (c->kind) {
        case SheetControlKind::Edit:
        case SheetControlKind::Spin:
            c->text = value;
            return;
        case SheetControlKind::DigitsEdit:
            // An empty value passes, so the box can be cleared.
            if (std::all_of(value.begin(), value.end(), [](char ch) { return ch >= '0' && ch <= '9'; }))
                c->text = value;
            else
                Log("set " + field + " " + value + ": the box takes digits only");
            return;
        case SheetControlKind::Check:
        case SheetControlKind::Group: {
            bool checked = false;
            if (!ParseTruth(value, checked)) {
                Log("set " + field + " " + value + ": not a truth value");
                return;
            }
            c->checked = checked;
            // The handler is told after the record changes, so it reads the new state.
            m_handler.OnControlChanged(m_nPage, field);
            return;
        }
        case SheetControlKind::SortedList:
        case SheetControlKind::DropList: {
            // An item by its value, else by its text.
            uint32_t number = 0;
            const bool isNumber = ParseNumber(value, number);
            int found = -1;
            // An item's value is matched before any text, so "set list 5" takes the item whose
            // data is 5 before one whose text is "5"; text matches without regard to case.
            for (size_t i = 0; i < c->items.size() && found < 0; ++i)
                if (isNumber && c->items[i].data == number)
                    found = int(i);
            for (size_t i = 0; i < c->items.size() && found < 0; ++i)
                if (EqualsFolded(c->items[i].text, value))
                    found = int(i);
            if (found < 0) {
                Log("set " + field + " " + value + ": the list has no such item");
                return;
            }
            c->selection = found;
            m_handler.OnControlChanged(m_nPage, field);
            return;
        }
        case SheetControlKind::HotKey: {
            uint32_t number = 0;
            // Here the whole hot key is set at once, modifiers and key together.
            if (!ParseNumber(value, number) || number > 0xFFFF)
                Log("set " + field + " " + value + ": not a hot-key value");
            else
                c->hotKey = number;
            return;
        }
        // Labels, buttons and the other kinds are not changed by set.
        default:
            Log("set " + field + ": the field cannot be changed");
            return;
        }
    }

    ISheetHandler& m_handler;
    std::map<std::string, Control> m_controls;
    int m_nPages = 0;
    int m_nPage = 0;
    int m_nResult = 0;
    bool m_bClosed = false;
    bool m_bRunning = false;
    std::string m_strFocus;
};

}  // namespace

std::unique_ptr<CPropertySheet> CreatePropertySheet(const SheetLayout& layout, ISheetHandler& handler)
{
    PropertySheetFactory desktop;
    {
        std::lock_guard<std::mutex> guard(g_factoryLock);
        // The factory is copied under the lock and called outside it, so the lock is not held
        // while a sheet is built.
        desktop = g_desktopFactory;
    }
    // The headless sheet is used when no factory is registered, the backend is not the desktop, or
    // the factory answers null.
    if (desktop && CurrentBackend() == Backend::Desktop)
        if (std::unique_ptr<CPropertySheet> sheet = desktop(layout, handler))
            return sheet;
    return std::make_unique<CHeadlessPropertySheet>(layout, handler);
}

void SetDesktopPropertySheetFactory(PropertySheetFactory factory)
{
    std::lock_guard<std::mutex> guard(g_factoryLock);
    g_desktopFactory = factory;
}

}  // namespace plat
