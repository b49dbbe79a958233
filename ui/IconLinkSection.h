// Icon links: a picture with a text beside it, clickable like a text link. The picture changes
// under the pointer and when disabled, when the images for those states exist.
#pragma once
#include <string>

#include "images/Image.h"
#include "ui/LinkSection.h"

class CIconLinkSection : public CLinkSection {
public:
    // Space between the icon column and the text.
    static constexpr int kTextGap = 6;

    // Images are named as GetImage finds them; a command of 0 makes a picture that does not
    // click.
    CIconLinkSection(CSection* pParent, const std::string& strImage, const std::string& strHoverImage, int nCommand,
                     const std::string& strText, const std::string& strTooltip);

    // Lays the icon (centred in its column) and the text (beside it, centred on the icon) out
    // in the rectangle.
    void SetRect(const plat::Rect& rect) override;
    void Paint(CDrawDC& dc) override;
    // The icon column, the text and 8 pixels of room; the taller of the icon and the text.
    int GetPreferredWidth(CDrawDC& dc) override;
    int GetPreferredHeight(CDrawDC& dc) override;
    std::string GetPlainText() const override { return m_strText; }

    // "<ETip>" and "<DTip>" parts become the tooltips.
    void SetText(const std::string& strText);
    const std::string& GetText() const { return m_strText; }
    void SetDisabledImage(const std::string& strImage) { m_strDisabledImage = strImage; }
    // The icon column is at least this wide.
    void SetMinIconWidth(int nWidth);
    int GetMinIconWidth() const { return m_nMinIconWidth; }

    // The image shown now: the disabled or hover image where one applies and exists.
    CImagePtr GetCurrentImage() const;
    const char* GetFontKey() const { return IsHot() ? "text-hover" : "text"; }
    const char* GetColourKey() const;
    plat::Point GetIconPosition() const { return m_ptIcon; }
    plat::Size GetIconSize() const { return m_sizeIcon; }
    int GetTextTop() const { return m_nTextTop; }

protected:
    plat::Size GetLayoutSize(int nWidth) override;

private:
    plat::Size MeasureIcon() const;
    plat::Size MeasureText(CDrawDC& dc);
    int IconColumnWidth(const plat::Size& icon) const;

    std::string m_strImage;
    std::string m_strHoverImage;
    std::string m_strDisabledImage;
    std::string m_strText;
    int m_nMinIconWidth = 0;
    int m_nTextTop = 0;
    plat::Point m_ptIcon;
    plat::Size m_sizeIcon;
};
