// Animation sections: a picture of one or more frames, each shown for its display time, over
// the section's element; with a command it clicks like a link and is outlined under the
// pointer.
#pragma once
#include "images/Image.h"
#include "ui/Element.h"
#include "ui/LinkSection.h"

class CAnimationSection : public CLinkSection {
public:
    // A command of 0 makes a picture that does not click.
    CAnimationSection(CSection* pParent, int nCommand);
    ~CAnimationSection() override;

    // The element, the current frame stretched into the content rectangle, the "link-hover"
    // outline under the pointer and the focus rectangle.
    void Paint(CDrawDC& dc) override;
    // Frame ticks; the rest goes to the link.
    void OnTimer(uintptr_t uTimerId) override;
    // The image's size plus the element's frame.
    int GetPreferredWidth(CDrawDC& dc) override;
    int GetPreferredHeight(CDrawDC& dc) override;

    // Stops a running animation and shows frame 0 of the new image.
    void SetImage(CImagePtr pImage);
    const CImagePtr& GetImage() const { return m_pImage; }
    // Runs through the frames, from the one shown (frame 0 after SetImage), when that one has
    // a display time; a frame without one ends the animation there.
    void StartAnimation();
    void StopAnimation();
    bool IsAnimating() const { return m_bAnimating; }
    int GetCurrentFrame() const { return m_nFrame; }
    const CElement& GetElement() const { return m_element; }

protected:
    plat::Size GetLayoutSize(int nWidth) override;

private:
    // The image's size plus the element's frame.
    plat::Size OuterSize() const;

    CElement m_element{*this};
    CImagePtr m_pImage;
    int m_nFrame = 0;
    uintptr_t m_uFrameTimer = 0;
    bool m_bAnimating = false;
};
