// The tooltip window: its text, size and place, painting, and the sections' factory.
#include "ui/TooltipWindow.h"

#include <algorithm>

#include "platform/Window.h"
#include "platform/WindowMessages.h"

namespace {

// One pixel of room: PlaceTooltip adds it on every side of the window and SetRect takes it off the
// element's content rectangle again, so the content lands where the placement measured it.
constexpr int kFramePixel = 1;  // between the element's frame and the content, and around the window

}  // namespace

// The tooltip window type means the window section adds no built-in commands for it. The overflow
// section starts hidden, and each SetRect decides again whether it shows.
CTooltipWindow::CTooltipWindow(std::string strText)
    : CTransientWindow(WT_TOOLTIP, "tooltip"), m_strText(std::move(strText))
{
    SetClassName("tip");
    m_pContent = std::make_unique<CHTMLSection>(this, "content", "content");
    m_pContent->SetInsets(kContentInset, kContentInset, kContentInset, kContentInset);
    m_pOverflow = std::make_unique<CHTMLSection>(this, "content-too-big", "content-too-big");
    m_pOverflow->SetVisible(false);
}

CTooltipWindow::~CTooltipWindow() = default;

// Copies the text between tags, scanning left to right. For example "a<k=1>b<k=2>c" gives "abc",
// while "a<k=1" gives "a" because the unclosed tag drops everything after it.
std::string CTooltipWindow::StripKeyTags(const std::string& strText)
{
    std::string strResult;
    strResult.reserve(strText.size());
    size_t nPos = 0;
    while (nPos < strText.size()) {
        const size_t nTag = strText.find("<k=", nPos);
        if (nTag == std::string::npos) {
            strResult.append(strText, nPos, std::string::npos);
            break;
        }
        strResult.append(strText, nPos, nTag - nPos);
        const size_t nEnd = strText.find('>', nTag);
        if (nEnd == std::string::npos)
            break;  // an unclosed tag takes the rest
        nPos = nEnd + 1;
    }
    return strResult;
}

// Example: work area {0,0,1000,800} gives bounds {4,4,996,796}. Content 200x100 with no frame at
// the point (900,100) gives left 904, which is too far right. Left becomes 996+4-1-200 = 799, top
// becomes 122, and the grown result is {798,121,1000,223}.
plat::Rect CTooltipWindow::PlaceTooltip(const plat::Point& ptScreen, const plat::Size& content,
                                        const ElementInsets& frame, const plat::Rect& workArea)
{
    const plat::Rect bounds{workArea.left + kScreenMargin, workArea.top + kScreenMargin, workArea.right - kScreenMargin,
                            workArea.bottom - kScreenMargin};
    // The window is the content and frame grown by one pixel on every side.
    const int nWidth = content.cx + frame.left + frame.right;
    const int nHeight = content.cy + frame.top + frame.bottom;
    plat::Rect rect;
    rect.left = ptScreen.x + kOffsetRight;
    if (rect.left + nWidth + 7 > bounds.right)
        rect.left = bounds.right + kScreenMargin - kFramePixel - nWidth;  // right-aligned to the work area
    rect.right = rect.left + nWidth;
    rect.top = ptScreen.y + kOffsetBelow;
    rect.bottom = rect.top + nHeight;
    // Example: at y 750 the bottom would be 872, past 796. The tooltip then ends at 747 and starts
    // at 647. When there is no room above either, it stays below the pointer.
    if (rect.bottom > bounds.bottom) {
        const int nBottom = ptScreen.y - kOffsetAbove;
        if (nBottom - nHeight >= bounds.top) {
            rect.bottom = nBottom;
            rect.top = nBottom - nHeight;
        }
    }
    return {rect.left - kFramePixel, rect.top - kFramePixel, rect.right + kFramePixel, rect.bottom + kFramePixel};
}

CTooltipWindow* CTooltipWindow::Show(CSection& owner, const std::string& strText, const plat::Point& ptScreen)
{
    auto* pTooltip = new CTooltipWindow(StripKeyTags(strText));
    CHTMLSection& content = *pTooltip->m_pContent;
    // The text is stored stripped, so GetText and the HTML both lack the key tags.
    content.SetHTML(pTooltip->m_strText);
    // The natural size within the widest a tooltip gets; no taller than the most it shows.
    content.SetRect({0, 0, kLayoutWidth, kLayoutHeight});
    const plat::Size natural = content.GetContentSize();
    const ElementInsets& insets = content.GetInsets();
    // This must be set before Create. The window section's Create calls SetRect to match the
    // client size, and SetRect compares this height with kMaxContentHeight.
    pTooltip->m_szContent = {natural.cx + insets.left + insets.right, natural.cy + insets.top + insets.bottom};
    const plat::Size shown{std::min(pTooltip->m_szContent.cx, kLayoutWidth),
                           std::min(pTooltip->m_szContent.cy, kMaxContentHeight)};
    const plat::Rect rect =
        PlaceTooltip(ptScreen, shown, pTooltip->m_element.GetFrameInsets(), plat::GetWorkAreaAt(ptScreen));
    // If Create fails, the object never had a handle, so it is deleted here rather than by the
    // transient window's message wrapper.
    if (!pTooltip->Create(rect, owner.GetHWND())) {
        delete pTooltip;
        return nullptr;
    }
    // A scheme alpha of 0 leaves the window opaque instead of making it invisible.
    if (const int32_t nAlpha = pTooltip->GetSchemeMetric("alpha"); nAlpha != 0)
        pTooltip->SetAlpha(true, nAlpha);
    // SW_SHOWNA goes through SetWindowPos with SWP_NOACTIVATE, so the owner keeps the focus.
    pTooltip->Show(plat::SW_SHOWNA);
    return pTooltip;
}

CWindowSection* CTooltipWindow::Factory(CSection& owner, const std::string& strText, const plat::Point& ptScreen)
{
    return Show(owner, strText, ptScreen);
}

void RegisterTooltipWindow()
{
    SetTooltipFactory(&CTooltipWindow::Factory);
}

// Example: inner {1,1,201,401} with an overflow section 40 high gives the overflow {1,361,201,401}
// and the content {1,1,201,361}. The max keeps the overflow inside the rectangle when it is taller
// than the space.
void CTooltipWindow::SetRect(const plat::Rect& rect)
{
    CSection::SetRect(rect);
    plat::Rect inner = m_element.ContentRect(rect);
    inner = CElement::Deflate(inner, {kFramePixel, kFramePixel, kFramePixel, kFramePixel});
    if (m_szContent.cy > kMaxContentHeight) {
        m_pOverflow->SetHTML(kOverflowHTML);
        m_pOverflow->SetVisible(true);
        // The overflow is first laid out over the whole inner rectangle so that its height is
        // measured at the real width.
        m_pOverflow->SetRect({inner.left, inner.top, inner.right, inner.bottom});
        const int nHeight =
            m_pOverflow->GetContentSize().cy + m_pOverflow->GetInsets().top + m_pOverflow->GetInsets().bottom;
        const int nTop = std::max(inner.top, inner.bottom - nHeight);
        m_pOverflow->SetRect({inner.left, nTop, inner.right, inner.bottom});
        inner.bottom = nTop;
    } else {
        m_pOverflow->SetVisible(false);
    }
    m_pContent->SetRect(inner);
}

void CTooltipWindow::Paint(CDrawDC& dc)
{
    // The element is painted first, then the frame over its edge, then the child sections on top.
    m_element.PaintElement(m_rect, dc);
    dc.Draw3DRect(m_rect, GetSchemeColour("highlight"), GetSchemeColour("lowlight"));
    CSection::Paint(dc);
}

void CTooltipWindow::OnMouseMove(const plat::Point&)
{
    RequestClose();
}

std::string CTooltipWindow::GetPlainText() const
{
    return m_pContent->GetPlainText();
}

bool CTooltipWindow::IsOverflowShown() const
{
    return m_pOverflow->IsVisible();
}

void CTooltipWindow::OnClosing()
{
    CInterfaceState& state = GetInterfaceState();
    // The shared state is cleared only if it still points here, because a newer tooltip may
    // already have replaced this one.
    if (state.pTooltipWindow == this) {
        state.pTooltipWindow = nullptr;
        state.pTooltipOwner = nullptr;
    }
}
