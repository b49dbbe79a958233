// The popup message: making it, its size and layout, and its close link.
#include "ui/PopupMessage.h"

#include <algorithm>

#include "ui/MeasureContext.h"

namespace {

CPopupMessage* g_pCurrent = nullptr;

}  // namespace

CPopupMessage::CPopupMessage(const Params& params) : CPopupWindow("popup-message", params.strClassName)
{
    m_pBanner = std::make_unique<CHTMLSection>(this, "banner", "banner");
    m_pMessage = std::make_unique<CHTMLSection>(this, "message", "message");
    for (CHTMLSection* pSection : {m_pBanner.get(), m_pMessage.get()}) {
        pSection->SetInsets(kInsets, kInsets, kInsets, kInsets);
        pSection->SetLinkHandler(this);
    }
    m_pBanner->SetHTML(params.strBannerHTML);
    m_pMessage->SetHTML(params.strMessageHTML);
    if (!params.strCloseText.empty()) {
        m_pClose = std::make_unique<CTextSection>(this, kCloseNotification, params.strCloseText, "");
        m_pClose->SetName("close");
    }
}

CPopupMessage::~CPopupMessage()
{
    if (g_pCurrent == this)
        g_pCurrent = nullptr;
    m_pBanner->SetLinkHandler(nullptr);
    m_pMessage->SetLinkHandler(nullptr);
}

CPopupMessage* CPopupMessage::GetCurrent()
{
    return g_pCurrent;
}

int CPopupMessage::ClampWidth(int nWidth, const plat::Rect& workArea)
{
    return std::clamp(nWidth, kMinWidth, std::max(workArea.Width(), kMinWidth));
}

CPopupMessage* CPopupMessage::Show(const Params& params)
{
    if (g_pCurrent)
        g_pCurrent->RequestClose();
    auto* pPopup = new CPopupMessage(params);
    const plat::Rect work = GetTrayWorkArea();
    const ElementInsets frame = pPopup->GetElement().GetFrameInsets();
    // The whole window, frame and all, fits the work area's width.
    int nWidth = ClampWidth(params.nWidth, work);
    nWidth = std::max(std::min(nWidth, work.Width() - frame.left - frame.right), 1);
    const plat::Size content = pPopup->Measure(nWidth);
    const plat::Size size{content.cx + frame.left + frame.right, content.cy + frame.top + frame.bottom};
    if (!pPopup->CreateAndFadeIn(size, params.hwndParent, GetPopupSettingBool("gui-popup-message-topmost", true),
                                 params.uDisplayTime)) {
        delete pPopup;
        return nullptr;
    }
    g_pCurrent = pPopup;
    return pPopup;
}

plat::Size CPopupMessage::Measure(int nWidth)
{
    const int nBanner = HTMLHeight(*m_pBanner, 0, 0, nWidth, kLayoutHeight);
    int nHeight = nBanner + HTMLHeight(*m_pMessage, 0, nBanner, nWidth, kLayoutHeight);
    if (m_pClose) {
        CMeasureContext dc(*this);
        nHeight += m_pClose->GetPreferredHeight(*dc) + kCloseGap;
    }
    return {nWidth, nHeight};
}

void CPopupMessage::SetRect(const plat::Rect& rect)
{
    CPopupWindow::SetRect(rect);
    const plat::Rect content = GetElement().ContentRect(rect);
    const int nBanner =
        std::min(HTMLHeight(*m_pBanner, content.left, content.top, content.Width(), kLayoutHeight), content.Height());
    m_pBanner->SetRect({content.left, content.top, content.right, content.top + nBanner});
    int nMessageBottom = content.bottom;
    if (m_pClose) {
        CMeasureContext dc(*this);
        const int nCloseHeight = m_pClose->GetPreferredHeight(*dc);
        const int nCloseTop = std::max(content.bottom - kCloseBottom - nCloseHeight, content.top + nBanner);
        m_pClose->PlaceCentredHorizontally(content.left, content.right, nCloseTop);
        nMessageBottom = nCloseTop - (kCloseGap - kCloseBottom);
    }
    m_pMessage->SetRect(
        {content.left, content.top + nBanner, content.right, std::max(nMessageBottom, content.top + nBanner)});
}

bool CPopupMessage::OnChildNotify(CSection* pChild, int nCode)
{
    if (pChild && pChild == m_pClose.get() && nCode == kCloseNotification) {
        RequestClose();
        return true;
    }
    return CPopupWindow::OnChildNotify(pChild, nCode);
}

void CPopupMessage::OnMouseWheel(int nDelta)
{
    // A message taller than the room it has scrolls.
    const plat::Rect rect = m_pMessage->GetRect();
    const int nMax = std::max(m_pMessage->GetContentSize().cy - rect.Height(), 0);
    const int nStep = std::max(rect.Height() / 4, 1);
    const int nOffset = std::clamp(m_pMessage->GetScrollOffset().y - nDelta * nStep / 120, 0, nMax);
    m_pMessage->SetScrollOffset({0, nOffset});
    Invalidate(rect);
}

void CPopupMessage::OnClosing()
{
    if (g_pCurrent == this)
        g_pCurrent = nullptr;
}
