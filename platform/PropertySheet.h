// A modal sheet of tabbed pages of standard controls, described as data and shown by the
// backend: Qt widgets on the desktop, a model of named fields on the headless screen that the
// input script's "sheet ..." events drive. The sheet's owner reads and sets the controls by
// their field names (ISheetControls) and hears what the user does through ISheetHandler; the
// options sheet of the ui is built on it.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/Surface.h"

namespace plat {

enum class SheetControlKind {
    Label,  // static text
    Edit,  // one line of text
    DigitsEdit,  // one line that takes digits only
    Check,  // check box
    SortedList,  // list of items, one selected
    DropList,  // drop-down list of items, one selected
    Spin,  // a number with up and down arrows between nMin and nMax (its text is the number)
    CheckList,  // list of items with check boxes, in one column named by the text
    LogView,  // read-only text of many lines, shown scrolled to its end
    HotKey,  // a key with its modifiers
    Button,  // push button
    Group,  // group box holding the controls up to its GroupEnd; with a field, its frame holds a check box
    GroupEnd,
};

struct SheetControl {
    SheetControlKind kind = SheetControlKind::Label;
    std::string field;  // the name the owner and the input script use; "" for labels and plain groups
    std::string text;  // label, caption or column; "&" marks the access key
    int nMin = 0, nMax = 0;  // Spin
};

struct SheetPage {
    std::string title;
    std::vector<SheetControl> controls;
};

struct SheetLayout {
    std::string caption;
    std::vector<SheetPage> pages;
    std::vector<uint32_t> iconPixels;  // the sheet's icon: premultiplied B,G,R,A, row by row; none when empty
    Size iconSize;
};

// An item of a list, drop-down list or check list.
struct SheetItem {
    std::string text;
    uint32_t data = 0;  // the owner's value for the item
    bool checked = false;  // CheckList
    std::string field;  // CheckList: the item's own name for the input script ("" for none)
};

// The hot-key control's modifier flags; its value is modifiers * 256 + virtual key.
enum : uint32_t { HOTKEYF_SHIFT = 1, HOTKEYF_CONTROL = 2, HOTKEYF_ALT = 4, HOTKEYF_EXT = 8 };

// What the owner reads and sets; fields that the layout does not have are ignored (getters
// answer empty, false, -1 or 0).
class ISheetControls {
public:
    // Edits, spins, labels and the log view (which then shows its end).
    virtual void SetText(const std::string& field, const std::string& text) = 0;
    virtual std::string GetText(const std::string& field) const = 0;
    // Check boxes and check boxes on a group's frame.
    virtual void SetChecked(const std::string& field, bool bChecked) = 0;
    virtual bool IsChecked(const std::string& field) const = 0;
    virtual void SetEnabled(const std::string& field, bool bEnabled) = 0;
    virtual bool IsEnabled(const std::string& field) const = 0;
    // Lists: the items in the order given (the owner sorts), none selected after setting them.
    virtual void SetItems(const std::string& field, const std::vector<SheetItem>& items) = 0;
    virtual std::vector<SheetItem> GetItems(const std::string& field) const = 0;  // check boxes as they stand
    virtual void SetSelection(const std::string& field, int nIndex) = 0;  // -1: none
    virtual int GetSelection(const std::string& field) const = 0;
    // Hot keys as modifiers * 256 + virtual key (0: none).
    virtual void SetHotKey(const std::string& field, uint32_t uValue) = 0;
    virtual uint32_t GetHotKey(const std::string& field) const = 0;
    virtual void SetFocus(const std::string& field) = 0;

protected:
    ~ISheetControls() = default;
};

// What the sheet tells its owner; every call comes on the thread that runs the sheet.
class ISheetHandler {
public:
    // The page is shown (first, or again after another one): fill its controls.
    virtual void OnPageActive(int nPage) = 0;
    // The page is about to be left for another page or for OK: check and copy its controls;
    // false keeps the sheet on it.
    virtual bool OnPageLeaving(int nPage) = 0;
    // A check box was clicked, a list's choice changed or a button pressed on the page.
    virtual void OnControlChanged(int nPage, const std::string& field) = 0;
    // Cancel (the button, Escape, closing the window): the sheet closes.
    virtual void OnCancel() = 0;

protected:
    ~ISheetHandler() = default;
};

class CPropertySheet : public ISheetControls {
public:
    virtual ~CPropertySheet() = default;
    // Shows the sheet modally, starting on the page, and runs a nested message loop until it is
    // closed: 1 with OK (after the current page agreed to be left), 0 cancelled, -1 when it
    // could not be shown.
    virtual int Run(int nStartPage) = 0;
    virtual int GetCurrentPage() const = 0;
    virtual void BringToFront() = 0;
};

// A sheet of the backend that runs: the desktop's when it has registered one and runs, else
// the headless one, which takes the input script's "sheet page N", "sheet set FIELD VALUE",
// "sheet ok" and "sheet cancel", and is cancelled when no input is left to drive it.
std::unique_ptr<CPropertySheet> CreatePropertySheet(const SheetLayout& layout, ISheetHandler& handler);

// The desktop backend registers its sheets here.
using PropertySheetFactory = std::unique_ptr<CPropertySheet> (*)(const SheetLayout& layout, ISheetHandler& handler);
void SetDesktopPropertySheetFactory(PropertySheetFactory factory);

}  // namespace plat
