// qvl render --theme DIR --tree FILE --size WxH --png OUT.png [--layered]: lays out the section
// tree that a small text file describes in a window of that size, skinned by the theme's
// scheme, paints it the way the program paints its windows and writes what the window shows as
// a PNG. Theme authors look at their schemes with it; the element drawing tests compare its
// pictures. The file's form is described in docs/skins.md.
#include "images/Image.h"
#include "platform/Window.h"
#include "script/theme/FileSource.h"
#include "tools/qvl/Command.h"
#include "tools/qvl/WindowPicture.h"
#include "ui/AnimationSection.h"
#include "ui/Element.h"
#include "ui/IconLinkSection.h"
#include "ui/SchemeManager.h"
#include "ui/TextSection.h"
#include "ui/WindowSection.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A plain panel: its element under its children.
class CBoxSection : public CSection {
public:
    using CSection::CSection;
    // The element is painted over the whole rectangle first, so the children that CSection::Paint
    // then draws sit on top of it.
    void Paint(CDrawDC& dc) override
    {
        m_element.PaintElement(m_rect, dc);
        CSection::Paint(dc);
    }
    const CElement& GetElement() const { return m_element; }

private:
    // The element is tied to this box, whose name, class and states decide how the scheme skins
    // it.
    CElement m_element{*this};
};

// One line of the tree file.
struct TreeLine {
    int nLine = 0;  // in the file, from 1
    int nDepth = 0;
    std::string strKind;  // box, text, link, icon-link, animation
    // Set from "+STATE" suffixes on the kind; bWrap only matters for text and link lines.
    bool bHover = false, bFocus = false, bDisabled = false, bWrap = false;
    std::string strName, strClass;
    bool bPlaced = false;  // an "@X,Y,W,H" was given
    // x and y are offsets from the parent's content rectangle; a width or height of 0 leaves that
    // side to the layout.
    int x = 0, y = 0, nWidth = 0, nHeight = 0;
    std::string strText;
};

// A section made from a line, with the sections of the lines under it.
struct TreeNode {
    TreeLine line;
    // Owned by CTreeBuilder's section list; the node only points at it.
    CSection* pSection = nullptr;
    // Children in file order, which is the order they are stacked in.
    std::vector<TreeNode*> children;
};

std::string NextWord(const std::string& text, size_t& pos)
{
    // Spaces and tabs before the word are skipped and pos is left just after it; at the end of the
    // text the word is empty.
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t'))
        ++pos;
    const size_t start = pos;
    while (pos < text.size() && text[pos] != ' ' && text[pos] != '\t')
        ++pos;
    return text.substr(start, pos - start);
}

bool ParseNumber(const std::string& text, int& out)
{
    // Nine characters at most keep std::stoi from overflowing an int. Only digits after an
    // optional minus are taken, so "-" alone, "+5" or "1.5" are refused.
    if (text.empty() || text.size() > 9)
        return false;
    size_t i = text[0] == '-' ? 1 : 0;
    if (i == text.size())
        return false;
    for (size_t k = i; k < text.size(); ++k)
        if (text[k] < '0' || text[k] > '9')
            return false;
    out = std::stoi(text);
    return true;
}

bool ParseLine(const std::string& raw, int nLine, TreeLine& out, std::string& error)
{
    const auto fail = [&](const std::string& why) {
        error = "line " + std::to_string(nLine) + ": " + why;
        return false;
    };
    out.nLine = nLine;
    size_t pos = 0;
    const std::string depth = NextWord(raw, pos);
    if (!ParseNumber(depth, out.nDepth) || out.nDepth < 0)
        return fail("the depth \"" + depth + "\" is not a number of 0 or more");
    const std::string kind = NextWord(raw, pos);
    // A kind such as "text+hover+wrap" gives the kind "text" and the states hover and wrap; an
    // empty piece, as in "text+", is an unknown state.
    size_t plus = kind.find('+');
    out.strKind = kind.substr(0, plus);
    if (out.strKind != "box" && out.strKind != "text" && out.strKind != "link" && out.strKind != "icon-link" &&
        out.strKind != "animation")
        return fail("unknown kind \"" + out.strKind + "\" (box, text, link, icon-link, animation)");
    while (plus != std::string::npos) {
        const size_t next = kind.find('+', plus + 1);
        const std::string state =
            kind.substr(plus + 1, next == std::string::npos ? std::string::npos : next - plus - 1);
        if (state == "hover")
            out.bHover = true;
        else if (state == "focus")
            out.bFocus = true;
        else if (state == "disabled")
            out.bDisabled = true;
        else if (state == "wrap")
            out.bWrap = true;
        else
            return fail("unknown state \"" + state + "\" (hover, focus, disabled, wrap)");
        plus = next;
    }
    out.strName = NextWord(raw, pos);
    out.strClass = NextWord(raw, pos);
    // Both words are required so the optional place and the text that follow cannot be taken for
    // them; "-" stands for none.
    if (out.strName.empty() || out.strClass.empty())
        return fail("a name and a class are needed (\"-\" for none)");
    if (out.strName == "-")
        out.strName.clear();
    if (out.strClass == "-")
        out.strClass.clear();
    // The place is read with a copy of pos, so when the next word does not start with "@" it stays
    // the start of the text.
    size_t after = pos;
    const std::string place = NextWord(raw, after);
    if (!place.empty() && place[0] == '@') {
        std::vector<int> numbers;
        std::stringstream parts(place.substr(1));
        std::string part;
        while (std::getline(parts, part, ',')) {
            int n = 0;
            if (!ParseNumber(part, n))
                return fail("\"" + place + "\" is not @X,Y,WIDTH,HEIGHT");
            numbers.push_back(n);
        }
        // Exactly four numbers are needed and width and height may not be negative, while x and y
        // may be, e.g. "@-4,0,100,20".
        if (numbers.size() != 4 || numbers[2] < 0 || numbers[3] < 0)
            return fail("\"" + place + "\" is not @X,Y,WIDTH,HEIGHT");
        out.bPlaced = true;
        out.x = numbers[0], out.y = numbers[1], out.nWidth = numbers[2], out.nHeight = numbers[3];
        pos = after;
    }
    while (pos < raw.size() && (raw[pos] == ' ' || raw[pos] == '\t'))
        ++pos;
    out.strText = raw.substr(pos);
    // Trailing carriage returns and spaces are cut, so files with CRLF line ends give the same
    // text.
    while (!out.strText.empty() && (out.strText.back() == '\r' || out.strText.back() == ' '))
        out.strText.pop_back();
    return true;
}

// The lines of the file that describe sections: blank lines and lines starting with "#" are
// left out. Each line's depth is at most one more than the line before.
bool ParseTree(std::istream& in, std::vector<TreeLine>& lines, std::string& error)
{
    std::string raw;
    // Starting the previous depth at -1 forces the first section line to have depth 0; depths may
    // fall by any amount but rise by one at a time.
    int nLine = 0, nPreviousDepth = -1;
    while (std::getline(in, raw)) {
        ++nLine;
        size_t first = raw.find_first_not_of(" \t\r");
        if (first == std::string::npos || raw[first] == '#')
            continue;
        TreeLine line;
        if (!ParseLine(raw, nLine, line, error))
            return false;
        if (line.nDepth > nPreviousDepth + 1) {
            error = "line " + std::to_string(nLine) + ": depth " + std::to_string(line.nDepth) +
                    " under a line of depth " + std::to_string(nPreviousDepth);
            return false;
        }
        nPreviousDepth = line.nDepth;
        lines.push_back(std::move(line));
    }
    return true;
}

// An image named in the tree: a path of its own, a name GetImage knows ("THEMEIMG:...",
// "package:file"), or a file of the theme folder.
std::string ImagePath(const std::string& themeFolder, const std::string& name)
{
    // Absolute paths and names holding a colon are passed to GetImage as they are; any other name
    // is joined to the theme folder, e.g. "bg.png" gives "DIR/bg.png". An empty name stays empty.
    if (name.empty() || name[0] == '/' || name.find(':') != std::string::npos)
        return name;
    return themeFolder + "/" + name;
}

class CTreeBuilder {
public:
    // The bottom given to a box whose height its children decide, while they are placed.
    static constexpr int kFarBelow = 1 << 20;

    CTreeBuilder(CWindowSection& window, std::string themeFolder)
        : m_window(window), m_strThemeFolder(std::move(themeFolder))
    {}
    ~CTreeBuilder()
    {
        // Children go before their parents.
        while (!m_sections.empty())
            m_sections.pop_back();
    }

    void Build(const std::vector<TreeLine>& lines)
    {
        m_nodes.reserve(lines.size());
        std::vector<TreeNode*> parents;  // the open node at each depth
        for (const TreeLine& line : lines) {
            // Cutting the open nodes to the line's depth keeps only its ancestors; with depths 0,
            // 1, 1, 0 the two depth-1 lines go under the first line and the last line is a new
            // root.
            parents.resize(line.nDepth);
            CSection* pParent = parents.empty() ? static_cast<CSection*>(&m_window) : parents.back()->pSection;
            m_nodes.push_back(std::make_unique<TreeNode>());
            TreeNode& node = *m_nodes.back();
            node.line = line;
            // The parent section is passed to Make, tying the new section to its parent or to the
            // window.
            node.pSection = Make(line, pParent);
            (parents.empty() ? m_roots : parents.back()->children).push_back(&node);
            parents.push_back(&node);
        }
    }

    // Places the sections top to bottom inside the window, each box's children inside its
    // content rectangle.
    void LayOut() { LayOutChildren(m_roots, m_window.GetClientRect()); }

    // Hover, focus and disabled marks, as the pointer and the keyboard would leave them.
    void ApplyStates()
    {
        // Runs after LayOut; marks apply in file order, so when several lines ask for hover or
        // focus the last one is left hovered or focused.
        for (const auto& node : m_nodes) {
            if (node->line.bDisabled)
                node->pSection->Enable(false);
            if (node->line.bHover) {
                node->pSection->OnMouseEnter();
                // The hovered section is recorded in the interface state as well as told of the
                // pointer, since OnMouseEnter alone does not set it here.
                GetInterfaceState().pHovered = node->pSection;
            }
            if (node->line.bFocus)
                CSection::SetFocus(node->pSection);
        }
    }

private:
    CSection* Make(const TreeLine& line, CSection* pParent)
    {
        std::unique_ptr<CSection> section;
        if (line.strKind == "box") {
            section = std::make_unique<CBoxSection>(pParent, line.strName);
        } else if (line.strKind == "text" || line.strKind == "link") {
            // A text line is plain; a link line also gets a command id.
            std::unique_ptr<CTextSection> text =
                line.strKind == "text" ? std::make_unique<CTextSection>(pParent, line.strText)
                                       : std::make_unique<CTextSection>(pParent, NextCommand(), line.strText, "");
            text->SetWrap(line.bWrap);
            // A fixed height is only kept for wrapped text placed with a height above 0;
            // LayOutChildren then gives it that height after placing it.
            text->SetFixedHeight(line.bWrap && line.bPlaced && line.nHeight > 0);
            section = std::move(text);
        } else if (line.strKind == "icon-link") {
            // "IMAGE[|HOVER[|DISABLED]] TEXT"
            size_t pos = 0;
            const std::string images = NextWord(line.strText, pos);
            while (pos < line.strText.size() && line.strText[pos] == ' ')
                ++pos;
            std::vector<std::string> names;
            std::stringstream parts(images);
            std::string part;
            // The first word of TEXT holds up to three image names split by "|", with "-" for
            // none; missing ones become empty and extra ones are dropped, e.g. "a.png|-" gives
            // DIR/a.png and two empty names.
            while (std::getline(parts, part, '|'))
                names.push_back(part == "-" ? "" : ImagePath(m_strThemeFolder, part));
            names.resize(3);
            auto icon = std::make_unique<CIconLinkSection>(pParent, names[0], names[1], NextCommand(),
                                                           line.strText.substr(pos), "");
            icon->SetDisabledImage(names[2]);
            section = std::move(icon);
        } else {
            auto animation = std::make_unique<CAnimationSection>(pParent, NextCommand());
            // The animation image comes from TEXT through GetImage; the help text says frame 0 is
            // shown.
            animation->SetImage(GetImage(ImagePath(m_strThemeFolder, line.strText)));
            section = std::move(animation);
        }
        if (!line.strName.empty())
            section->SetName(line.strName);
        // The class is always set, and is empty for "-", so every section gets the class its line
        // gives.
        section->SetClassName(line.strClass);
        m_sections.push_back(std::move(section));
        return m_sections.back().get();
    }

    // Each section that needs a command gets its own id, counting from 1001.
    int NextCommand() { return ++m_nLastCommand; }

    void LayOutChildren(const std::vector<TreeNode*>& children, const plat::Rect& content)
    {
        // y is the stacking cursor: sections without a place stand one under the other, and placed
        // ones do not move it.
        int y = content.top;
        for (TreeNode* node : children) {
            const TreeLine& line = node->line;
            const int x = line.bPlaced ? content.left + line.x : content.left;
            const int top = line.bPlaced ? content.top + line.y : y;
            if (auto* pBox = dynamic_cast<CBoxSection*>(node->pSection)) {
                // A box without a given width reaches the right edge of its parent's content.
                const int nWidth = line.bPlaced && line.nWidth > 0 ? line.nWidth : content.right - x;
                if (line.bPlaced && line.nHeight > 0) {
                    pBox->SetRect({x, top, x + nWidth, top + line.nHeight});
                    // With a given height the box is sized first and its children are laid out in
                    // the content rectangle its element gives.
                    LayOutChildren(node->children, pBox->GetElement().ContentRect(pBox->GetRect()));
                } else {
                    // The children first, in the room the frame leaves, then the box around them.
                    const ElementInsets frame = pBox->GetElement().GetFrameInsets();
                    // Without a height the children go into the room inside the frame, and the box
                    // then ends at the lowest child's bottom plus the frame's bottom, e.g. top 10,
                    // frame 4 and 4, a 20-tall child gives a bottom of 38; with no children it is
                    // the inner top plus the frame's bottom.
                    const plat::Rect inner = CElement::Deflate({x, top, x + nWidth, top + kFarBelow}, frame);
                    LayOutChildren(node->children, inner);
                    int nBottom = inner.top;
                    for (TreeNode* child : node->children)
                        nBottom = std::max(nBottom, child->pSection->GetRect().bottom);
                    pBox->SetRect({x, top, x + nWidth, nBottom + frame.bottom});
                }
            } else {
                // Every section that is not a box is handled as a link section; text sections are
                // found again with dynamic_cast for their wrap and fixed-height settings.
                auto* pLink = static_cast<CLinkSection*>(node->pSection);
                auto* pText = dynamic_cast<CTextSection*>(pLink);
                // A given width is used as it is, wrapped text gets the whole width left, and
                // other sections go through PlaceLeft with that width.
                if (line.bPlaced && line.nWidth > 0)
                    pLink->PlaceAt(x, top, line.nWidth);
                else if (pText && pText->IsWrap())
                    pLink->PlaceAt(x, top, content.right - x);
                else
                    pLink->PlaceLeft(x, top, content.right - x);
                if (pText && pText->IsFixedHeight())
                    pText->SetRect({x, top, pText->GetRect().right, top + line.nHeight});
            }
            if (!line.bPlaced)
                y = node->pSection->GetRect().bottom;
        }
    }

    CWindowSection& m_window;
    std::string m_strThemeFolder;
    // Owns every section made, in creation order, which the destructor relies on.
    std::vector<std::unique_ptr<CSection>> m_sections;
    // Nodes are held by unique pointer, so the raw pointers in m_roots and children stay valid as
    // the vector grows.
    std::vector<std::unique_ptr<TreeNode>> m_nodes;
    std::vector<TreeNode*> m_roots;
    // NextCommand pre-increments, so the first id handed out is 1001.
    int m_nLastCommand = 1000;
};

bool ParseSize(const std::string& text, int& width, int& height)
{
    const size_t x = text.find('x');
    // The size is WIDTHxHEIGHT with a lower-case x, e.g. "640x480"; each side must be from 1 to
    // plat::kMaxWindowSide.
    return x != std::string::npos && ParseNumber(text.substr(0, x), width) && ParseNumber(text.substr(x + 1), height) &&
           width > 0 && height > 0 && width <= plat::kMaxWindowSide && height <= plat::kMaxWindowSide;
}

int Render(const std::string& theme, const std::vector<TreeLine>& lines, int width, int height, bool bLayered,
           const std::string& png)
{
    // A scheme that does not load fully only warns; the picture is still made with the fall-backs.
    if (!CSchemeManager::Instance().LoadScheme(std::make_shared<CFolderFileSource>(theme)))
        std::fprintf(stderr, "qvl: %s/scheme.xml gives no whole scheme; unknown keys show their fall-backs\n",
                     theme.c_str());
    int nResult = qvl::kExitOk;
    {
        // The window sits in its own scope so it is destroyed only after the builder, and the
        // sections it owns, are gone.
        CWindowSection window(CWindowSection::WT_TOPMOST, "render");
        if (!window.Create({0, 0, width, height}, 0)) {
            std::fprintf(stderr, "qvl: cannot make a window of %d x %d\n", width, height);
            return qvl::kExitFailure;
        }
        if (bLayered)
            window.SetLayered(true);
        {
            CTreeBuilder builder(window, theme);
            builder.Build(lines);
            builder.LayOut();
            builder.ApplyStates();
            // The window is shown without being activated and updated so it has painted before the
            // picture is taken.
            window.Show(plat::SW_SHOWNA);
            window.Update();
            if (!WriteWindowPng(window.GetHWND(), png)) {
                std::fprintf(stderr, "qvl: cannot write %s\n", png.c_str());
                nResult = qvl::kExitFailure;
            }
            // Focus is cleared before the builder destroys the sections, so it is not left on a
            // section that no longer exists.
            CSection::SetFocus(nullptr);
        }
        // Closed only after every section of the tree has been destroyed.
        window.Close();
    }
    return nResult;
}

int Run(const qvl::Arguments& args)
{
    const qvl::Command& command = *qvl::FindCommand("render");
    std::string theme, tree, size, png;
    bool bLayered = false;
    for (size_t i = 0; i < args.size(); ++i) {
        // An option that takes a value needs a following word, so a trailing --png is a usage
        // error.
        const bool bValue = i + 1 < args.size();
        if (args[i] == "--theme" && bValue)
            theme = args[++i];
        else if (args[i] == "--tree" && bValue)
            tree = args[++i];
        else if (args[i] == "--size" && bValue)
            size = args[++i];
        else if (args[i] == "--png" && bValue)
            png = args[++i];
        else if (args[i] == "--layered")
            bLayered = true;
        else
            return qvl::UsageError(command);
    }
    int width = 0, height = 0;
    // Theme, tree, size and output are all required; an empty size fails ParseSize because it has
    // no "x".
    if (theme.empty() || tree.empty() || png.empty() || !ParseSize(size, width, height))
        return qvl::UsageError(command);
    std::ifstream in(tree);
    if (!in) {
        std::fprintf(stderr, "qvl: cannot read %s\n", tree.c_str());
        return qvl::kExitFailure;
    }
    std::vector<TreeLine> lines;
    std::string error;
    if (!ParseTree(in, lines, error)) {
        std::fprintf(stderr, "qvl: %s: %s\n", tree.c_str(), error.c_str());
        return qvl::kExitFailure;
    }
    // Render runs between KRDC_Startup and KRDC_Shutdown, and the image cache is emptied before
    // the shutdown.
    KRDC_Startup("...", 0, 0);
    const int nResult = Render(theme, lines, width, height, bLayered, png);
    ClearImageCache();
    KRDC_Shutdown();
    return nResult;
}

const qvl::Command kCommand{
    "render", "--theme DIR --tree FILE --size WxH --png OUT.png [--layered]",
    "paints a section tree skinned by a theme's scheme and writes it as a PNG",
    "The tree file has a section a line: DEPTH KIND[+STATE...] NAME CLASS [@X,Y,W,H] TEXT.\n"
    "Kinds: box (a panel of its element), text, link, icon-link (TEXT: IMAGE[|HOVER[|DISABLED]]\n"
    "and the text), animation (TEXT: the image, frame 0 shown). States: hover, focus, disabled,\n"
    "wrap. NAME and CLASS are \"-\" for none; \"#\" starts a comment line. Sections without a\n"
    "place stand top to bottom in their parent. --layered paints a window with its own alpha.\n"
    "See docs/skins.md.",
    Run};
// Registering kCommand is what lets Run find it again by the name "render" for its usage message.
const qvl::CommandRegistration kRegistration(kCommand);

}  // namespace
