/*
 * Shows an image frame by frame inside a link section, with one frame timer at a time. SetImage
 * resets to frame 0. StartAnimation arms a timer for the shown frame's display time. Each tick in
 * OnTimer advances the frame, wrapping at the frame count, and re-arms for the next frame; a frame
 * with no time ends the run. m_uFrameTimer is the only timer the section treats as its own, so it
 * is stopped before any new one starts and again in the destructor.
 */
#include "ui/AnimationSection.h"

CAnimationSection::CAnimationSection(CSection* pParent, int nCommand) : CLinkSection(pParent, "animation")
{
    // 0 leaves the section without a command.
    if (nCommand != 0)
        SetCommand(nCommand);
}

CAnimationSection::~CAnimationSection()
{
    StopAnimation();
}

void CAnimationSection::SetImage(CImagePtr pImage)
{
    // Stopped before the image changes, so no pending tick advances frames of the new image.
    StopAnimation();
    m_pImage = std::move(pImage);
    m_nFrame = 0;
    Invalidate(m_rect);
}

void CAnimationSection::StopAnimation()
{
    if (m_uFrameTimer != 0) {
        StopTimer(m_uFrameTimer);
        m_uFrameTimer = 0;
    }
    m_bAnimating = false;
}

void CAnimationSection::StartAnimation()
{
    StopAnimation();
    if (!m_pImage || m_pImage->GetFrameCount() == 0)
        return;
    const uint32_t uTime = m_pImage->GetFrameTime(m_nFrame);
    if (uTime == 0)
        return;
    m_uFrameTimer = StartTimer(uTime);
    m_bAnimating = m_uFrameTimer != 0;
}

void CAnimationSection::OnTimer(uintptr_t uTimerId)
{
    // Ids of 0, or ids other than the frame timer, belong to the link section.
    if (uTimerId == 0 || uTimerId != m_uFrameTimer) {
        CLinkSection::OnTimer(uTimerId);
        return;
    }
    // Each frame gets a one-shot timer: the old one is stopped, and a new one starts with the next
    // frame's own time. With three frames, frame 2 wraps to frame 0.
    StopTimer(m_uFrameTimer);
    m_uFrameTimer = 0;
    const int nFrames = m_pImage ? m_pImage->GetFrameCount() : 0;
    m_nFrame = nFrames > 0 ? (m_nFrame + 1) % nFrames : 0;
    const uint32_t uTime = m_pImage ? m_pImage->GetFrameTime(m_nFrame) : 0;
    if (uTime != 0)
        m_uFrameTimer = StartTimer(uTime);
    // A StartTimer result of 0 counts as not animating.
    m_bAnimating = m_uFrameTimer != 0;
    Invalidate(m_rect);
}

plat::Size CAnimationSection::OuterSize() const
{
    const ElementInsets frame = m_element.GetFrameInsets();
    // An image that cannot be drawn counts as 0 by 0, leaving just the element's frame.
    const plat::Size image = IsDrawableImage(m_pImage) ? m_pImage->GetSize() : plat::Size{};
    return {image.cx + frame.left + frame.right, image.cy + frame.top + frame.bottom};
}

int CAnimationSection::GetPreferredWidth(CDrawDC&)
{
    return OuterSize().cx;
}

int CAnimationSection::GetPreferredHeight(CDrawDC&)
{
    return OuterSize().cy;
}

plat::Size CAnimationSection::GetLayoutSize(int)
{
    return OuterSize();
}

void CAnimationSection::Paint(CDrawDC& dc)
{
    m_element.PaintElement(m_rect, dc);
    const plat::Rect content = m_element.ContentRect(m_rect);
    DrawImageInto(dc, m_pImage, m_nFrame, content);
    // The hover outline covers the image's own size from the content corner, not the whole content
    // rectangle.
    if (IsClickable() && IsMouseInside() && IsDrawableImage(m_pImage)) {
        const plat::Size image = m_pImage->GetSize();
        dc.FrameRect({content.left, content.top, content.left + image.cx, content.top + image.cy},
                     GetSchemeColour("link-hover"));
    }
    if (IsFocused())
        dc.DrawFocusRect(m_rect);
    CLinkSection::Paint(dc);
}
