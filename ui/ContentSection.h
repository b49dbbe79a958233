// Content sections: a section that shows content of its own size, of which it shows the part at
// its scroll offset (the HTML section is one).
#pragma once
#include <string>

#include "ui/Section.h"

class CContentSection : public CSection {
public:
    CContentSection(CSection* pParent, std::string strName) : CSection(pParent, std::move(strName)) {}

    // The size of the content from the last layout.
    const plat::Size& GetContentSize() const { return m_contentSize; }
    // The point of the content shown at the section's top-left corner (never negative).
    const plat::Point& GetScrollOffset() const { return m_scrollOffset; }
    // Scrolls so that the content's point shows at the top-left corner; negative values count
    // as 0. Sections whose children stand in content coordinates move them here.
    virtual void SetScrollOffset(const plat::Point& pt) { m_scrollOffset = {pt.x < 0 ? 0 : pt.x, pt.y < 0 ? 0 : pt.y}; }

protected:
    void SetContentSize(const plat::Size& size) { m_contentSize = size; }

private:
    plat::Size m_contentSize;
    plat::Point m_scrollOffset;
};
