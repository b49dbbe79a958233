// HTML sections: the small HTML that programme descriptions, tooltips, popup banners and
// messages are written in. The section parses the markup into a document, lays it out into
// child box sections (text runs, images, rules, bordered boxes) and paints them; links hover as
// one across lines, show their title as tooltip, take the focus by Tab and follow their target
// when clicked or activated (command 10).
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "images/Image.h"
#include "ui/ContentSection.h"
#include "ui/Element.h"

class CHTMLSection;
class CHTMLBoxSection;
struct HTMLDocument;
struct HTMLLayout;
struct HTMLLayoutBox;

// What a laid-out box is, as tools, tests and the window dumps see it.
enum class HTMLBoxKind { kText, kImage, kRule, kFrame };
// "text", "image", "rule" or "frame".
const char* HTMLBoxKindName(HTMLBoxKind kind);

struct HTMLBoxInfo {
    HTMLBoxKind kind = HTMLBoxKind::kText;
    // Content coordinates: from the section's top-left corner (so the insets are part of
    // them), without the scroll offset.
    plat::Rect rect;
    // The font of a text box (the marker font for list markers); empty face and 0 points for
    // other boxes.
    std::string strFace;
    int nPoints = 0;
    bool bBold = false, bItalic = false, bUnderline = false;
    // The colour it paints with now: text (the link or hover colour for link text), a rule's
    // colour, a frame's background; red in the lowest byte.
    uint32_t uColour = 0;
    std::string strText;  // UTF-8; a picture's source name for images
    int nLink = -1;  // the index of its link, or -1
};

struct HTMLLinkInfo {
    std::string strTarget;
    std::string strTitle;
    std::vector<size_t> boxes;  // indices into the boxes, in layout order
};

// The owner's say over the links of a section (popups and the options sheet): asked first.
class IHTMLLinkHandler {
public:
    // True when the owner handled the target; false lets the section handle it ("#" anchors,
    // then the default handling).
    virtual bool OnHTMLLink(CHTMLSection& section, const std::string& strTarget) = 0;

protected:
    ~IHTMLLinkHandler() = default;
};

// The default handling of a target that neither the owner nor an anchor took
// (ui/HTMLLinks.cpp): opens web and mail addresses through the desktop; anything else is
// logged and ignored. True when something was opened.
bool FollowDefaultLink(const std::string& strTarget);

// Every picture named by markup ("img src") is loaded through this (ui/HTMLLinks.cpp), which
// confines the names to the folders pictures may come from; null when the name is refused or
// nothing loads.
CImagePtr LoadMarkupImage(const std::string& strName);

class CHTMLSection : public CContentSection {
public:
    // A right edge at least this far out lays out at the natural width (measuring).
    static constexpr int kNaturalRight = 32767;
    static constexpr int kDefaultInset = 5;

    explicit CHTMLSection(CSection* pParent, std::string strName = "html", std::string strClassName = "html-content");
    ~CHTMLSection() override;

    // Reads the zoom level and the colours "background", "text", "text-link" and "text-hover"
    // from the scheme, builds the document of the markup and replaces the previous one; the
    // boxes go, and the next SetRect lays the new document out.
    void SetHTML(std::string_view markup);
    void SetInsets(int nLeft, int nTop, int nRight, int nBottom);
    const ElementInsets& GetInsets() const { return m_insets; }
    // Null for none; the handler must outlive the section or be taken away first.
    void SetLinkHandler(IHTMLLinkHandler* pHandler) { m_pLinkHandler = pHandler; }
    IHTMLLinkHandler* GetLinkHandler() const { return m_pLinkHandler; }
    // The zoom level (0 to 4) used from the next SetHTML on instead of the scheme's; -1 goes
    // back to the scheme's.
    void SetZoomOverride(int nZoom);
    int GetZoomLevel() const { return m_nZoom; }

    // Lays the document out inside the rectangle less the insets and records the content size.
    void SetRect(const plat::Rect& rect) override;
    // The background (the document's colours, else the element), then the boxes.
    void Paint(CDrawDC& dc) override;
    // The visible text: the text boxes in layout order, a line break between lines.
    std::string GetPlainText() const override;
    void SetScrollOffset(const plat::Point& pt) override;

    // Lays the document out between left and right from top (client coordinates) and answers
    // the size it takes from (left, top); a right edge of kNaturalRight gives the natural width.
    // The boxes stand where this layout put them.
    plat::Size LayoutDocument(CDrawDC& dc, int nTop, int nLeft, int nRight);
    // Scrolls so that the named anchor (names compared without regard to case) is at the
    // top-left, repaints and tells the parent (code 1). False for an unknown name.
    bool ScrollToAnchor(const std::string& strName);
    // What clicking a link does: the handler, then "#" anchors, then the default handling.
    void FollowLink(const std::string& strTarget);

    // The boxes and links of the last layout, for tools, tests and the window dumps.
    std::vector<HTMLBoxInfo> DescribeBoxes() const;
    std::vector<HTMLLinkInfo> DescribeLinks() const;
    // Where a box of DescribeBoxes stands now, in client coordinates (empty for an index out of
    // range).
    plat::Rect GetBoxRect(size_t nBox) const;
    // The content coordinates of a named anchor; false when there is none.
    bool FindAnchor(const std::string& strName, plat::Point& pt) const;
    const CElement& GetElement() const { return m_element; }

private:
    friend class CHTMLBoxSection;

    void DeleteBoxes();
    void CreateBoxes();
    void PlaceBoxes();
    // The pointer entered (left) a box of the link: every box of it shows (stops showing) the
    // hover colour.
    void SetLinkHover(int nLink, bool bHover);
    bool IsLinkHovered(int nLink) const;
    // The colour a box paints with now: a link's colour or hover colour for its boxes.
    uint32_t BoxColour(const HTMLLayoutBox& box) const;

    ElementInsets m_insets{kDefaultInset, kDefaultInset, kDefaultInset, kDefaultInset};
    int m_nZoom = 0;
    int m_nZoomOverride = -1;
    uint32_t m_uBackground = 0;
    uint32_t m_uText = 0;
    uint32_t m_uLink = 0;
    uint32_t m_uHover = 0;
    IHTMLLinkHandler* m_pLinkHandler = nullptr;
    std::unique_ptr<HTMLDocument> m_pDocument;
    std::unique_ptr<HTMLLayout> m_pLayout;
    std::vector<CHTMLBoxSection*> m_boxes;  // children, in layout order
    std::vector<bool> m_linkHover;
    plat::Point m_origin;  // client coordinates of content point (0, 0)
    CElement m_element{*this};
};
