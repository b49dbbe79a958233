// The tooltip window: the HTML tooltip that any section shows after the hover delay, placed
// next to the pointer inside the work area, over the scheme's "tip" element with a light and
// dark frame, translucent by the scheme's "alpha". Any movement of the mouse over it closes it.
#pragma once
#include <memory>
#include <string>

#include "ui/Element.h"
#include "ui/HTMLSection.h"
#include "ui/TransientWindow.h"

class CTooltipWindow : public CTransientWindow {
public:
    static constexpr int kLayoutWidth = 450;  // the content is laid out this wide at most
    static constexpr int kLayoutHeight = 30;
    static constexpr int kMaxContentHeight = 400;
    static constexpr int kContentInset = 3;
    static constexpr int kScreenMargin = 4;  // kept free at the work area's edges
    static constexpr int kOffsetRight = 4;  // from the pointer
    static constexpr int kOffsetBelow = 22;
    static constexpr int kOffsetAbove = 3;
    static constexpr const char* kOverflowHTML =
        "<hr width=\"80%\" align=center><b>Double click the programme to see more</b>";

    // Makes and shows the tooltip for the text at the screen point, owned by the owner's
    // window, without activating it; null when it cannot be made. The window deletes itself.
    static CTooltipWindow* Show(CSection& owner, const std::string& strText, const plat::Point& ptScreen);
    using CWindowSection::Show;  // the window's show command
    // The tooltip factory of the sections (SetTooltipFactory).
    static CWindowSection* Factory(CSection& owner, const std::string& strText, const plat::Point& ptScreen);

    // The text with every tag that starts with "<k=" removed (up to the next ">").
    static std::string StripKeyTags(const std::string& strText);
    // The window rectangle for content of that size at the point: right of and below the
    // pointer, right-aligned or above it where the work area (less the margin) ends, and grown
    // by one pixel on every side.
    static plat::Rect PlaceTooltip(const plat::Point& ptScreen, const plat::Size& content, const ElementInsets& frame,
                                   const plat::Rect& workArea);

    // The content inside the frame less one pixel, shortened above the overflow line when the
    // content is too tall.
    void SetRect(const plat::Rect& rect) override;
    // The element, the light and dark frame ("highlight", "lowlight"), then the content.
    void Paint(CDrawDC& dc) override;
    // Any movement over the tooltip closes it.
    void OnMouseMove(const plat::Point& pt) override;
    std::string GetPlainText() const override;

    const std::string& GetText() const { return m_strText; }
    CHTMLSection& GetContent() { return *m_pContent; }
    bool IsOverflowShown() const;
    const CElement& GetElement() const { return m_element; }

protected:
    // Lets go of the process's tooltip reference when it is this window.
    void OnClosing() override;

private:
    explicit CTooltipWindow(std::string strText);
    ~CTooltipWindow() override;

    std::string m_strText;
    std::unique_ptr<CHTMLSection> m_pContent;
    std::unique_ptr<CHTMLSection> m_pOverflow;  // hidden unless the content is too tall
    plat::Size m_szContent;  // the content's natural size
    CElement m_element{*this};
};

// Makes the tooltip window the one every section shows.
void RegisterTooltipWindow();
