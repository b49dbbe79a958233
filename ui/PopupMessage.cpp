// The popup message: making it, its size and layout, and its close link.
#include "ui/PopupMessage.h"

#include <algorithm>

#include "platform/MessageQueue.h"
#include "platform/Window.h"
#include "platform/WindowMessages.h"
#include "ui/MeasureContext.h"

namespace {

// The one popup message that exists. It is set only after its window has been made. It is cleared
// both when closing starts and on destruction, so GetCurrent answers null while the popup closes.
CPopupMessage* g_pCurrent = nullptr;

constexpr int kInputGap = 6;  // between the message and the field
// Drawn after the typed text so the user sees where typing goes; it is never part of m_strInput or
// the answer.
const char* const kCaret = "|";

// Encodes a code point as one to four UTF-8 bytes; OnChar passes only U+0020 to U+10FFFF outside
// the surrogates. For example U+00E9 falls in the two-byte case: 0xC0|0x03 gives 0xC3 and
// 0x80|0x29 gives 0xA9.
void AppendUtf8(std::string& text, uint32_t cp)
{
    if (cp < 0x80) {
        text += char(cp);
    } else if (cp < 0x800) {
        text += char(0xC0 | (cp >> 6));
        text += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        text += char(0xE0 | (cp >> 12));
        text += char(0x80 | ((cp >> 6) & 0x3F));
        text += char(0x80 | (cp & 0x3F));
    } else {
        text += char(0xF0 | (cp >> 18));
        text += char(0x80 | ((cp >> 12) & 0x3F));
        text += char(0x80 | ((cp >> 6) & 0x3F));
        text += char(0x80 | (cp & 0x3F));
    }
}

}  // namespace

// Both HTML sections get the same insets and send link clicks here. The close link exists only for
// a non-empty close text, and the field with its shared Answer only when input is asked for.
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
    if (params.bInput) {
        m_pAnswer = std::make_shared<Answer>();
        // The starting text is held to the same byte limit that typing keeps.
        m_strInput = params.strInputText.substr(0, kMaxInputLength);
        m_pInputField = std::make_unique<CTextSection>(this, "");
        m_pInputField->SetName("input");
        m_pInputField->SetWrap(true);
        ShowInput();
    }
}

void CPopupMessage::ShowInput()
{
    m_pInputField->SetRawText(m_strInput + kCaret);
    Invalidate(m_pInputField->GetRect());
}

bool CPopupMessage::OnKeyDown(uint32_t uKey)
{
    // Without the field, every key goes to the base popup handling.
    if (!m_pInputField)
        return CPopupWindow::OnKeyDown(uKey);
    if (uKey == plat::VK_RETURN) {
        // The text goes into the shared Answer before closing, so AskForText can still read it
        // after the popup is gone.
        m_pAnswer->bOK = true;
        m_pAnswer->strText = m_strInput;
        RequestClose();
    } else if (uKey == plat::VK_ESCAPE) {
        // Escape closes with bOK left false, which AskForText reports as no answer.
        RequestClose();
    } else if (uKey == plat::VK_BACK && !m_strInput.empty()) {
        // Steps back over UTF-8 continuation bytes (10xxxxxx) to the lead byte, so one whole
        // character goes. For example "aé" is 61 C3 A9: nCut goes from 2 to 1, and erase(1) leaves
        // "a".
        size_t nCut = m_strInput.size() - 1;
        while (nCut > 0 && (static_cast<unsigned char>(m_strInput[nCut]) & 0xC0) == 0x80)
            --nCut;  // back to the start of the last character
        m_strInput.erase(nCut);
        ShowInput();
    } else {
        return false;  // typing keys come as characters
    }
    return true;
}

bool CPopupMessage::OnChar(uint32_t uCodePoint)
{
    if (!m_pInputField)
        return CPopupWindow::OnChar(uCodePoint);
    // Control characters, DEL, values past U+10FFFF and surrogate halves are swallowed without
    // being added.
    if (uCodePoint < 0x20 || uCodePoint == 0x7F || uCodePoint > 0x10FFFF ||
        (uCodePoint >= 0xD800 && uCodePoint <= 0xDFFF))
        return true;  // Return, Backspace and the like were handled as keys
    // The character is added to a copy that is kept only if it fits kMaxInputLength bytes, so a
    // character that would overflow is dropped whole rather than split.
    std::string strAdded = m_strInput;
    AppendUtf8(strAdded, uCodePoint);
    if (strAdded.size() <= kMaxInputLength) {
        m_strInput = std::move(strAdded);
        ShowInput();
    }
    return true;
}

bool CPopupMessage::AskForText(const Params& params, std::string& strText)
{
    // The field is forced on and the display time set to 0, so no timer closes the popup while the
    // loop waits.
    Params asking = params;
    asking.bInput = true;
    asking.uDisplayTime = 0;
    CPopupMessage* pPopup = Show(asking);
    if (!pPopup)
        return false;
    // The popup may go any time (a message shown in its place, the program ending): what it
    // answered stays here.
    const std::shared_ptr<Answer> pAnswer = pPopup->m_pAnswer;
    plat::SetFocus(pPopup->GetHWND());
    plat::MSG msg;
    // This nested loop dispatches messages until OnClosing marks the answer done, whatever closed
    // the popup.
    while (!pAnswer->bDone) {
        if (!plat::GetMessage(msg)) {
            // The popup is closed only if it is still the one this call showed. The quit is then
            // posted again with its code so the outer loop ends too.
            if (CPopupMessage* pCurrent = GetCurrent(); pCurrent && pCurrent->m_pAnswer == pAnswer)
                pCurrent->RequestClose();
            plat::PostQuitMessage(int(msg.wParam));  // for the loop this one runs inside
            return false;
        }
        plat::DispatchMessage(msg);
    }
    // Escape, the close link or replacement by another Show all leave bOK false.
    if (!pAnswer->bOK)
        return false;
    strText = pAnswer->strText;
    return true;
}

CPopupMessage::~CPopupMessage()
{
    if (g_pCurrent == this)
        g_pCurrent = nullptr;
    // Detaches the sections' link handlers so they stop pointing at this popup once it is
    // destroyed.
    m_pBanner->SetLinkHandler(nullptr);
    m_pMessage->SetLinkHandler(nullptr);
}

CPopupMessage* CPopupMessage::GetCurrent()
{
    return g_pCurrent;
}

int CPopupMessage::ClampWidth(int nWidth, const plat::Rect& workArea)
{
    // With kMinWidth 100, a request of 40 gives 100, and 2000 on a 1200-wide work area gives 1200.
    // A work area narrower than 100 still gives 100, because the upper bound is raised to
    // kMinWidth.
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
    // For example, a work area 1200 wide with a frame of 2 + 2 and a request of 1500: the clamp
    // gives 1200 and the frame cap gives 1196. The max keeps the width at least 1.
    nWidth = std::max(std::min(nWidth, work.Width() - frame.left - frame.right), 1);
    const plat::Size content = pPopup->Measure(nWidth);
    const plat::Size size{content.cx + frame.left + frame.right, content.cy + frame.top + frame.bottom};
    if (!pPopup->CreateAndFadeIn(size, params.hwndParent, GetPopupSettingBool("gui-popup-message-topmost", true),
                                 params.uDisplayTime)) {
        // The popup never became current; on success it owns itself.
        delete pPopup;
        return nullptr;
    }
    g_pCurrent = pPopup;
    return pPopup;
}

plat::Size CPopupMessage::Measure(int nWidth)
{
    // The message is measured from the banner's bottom, both against kLayoutHeight.
    const int nBanner = HTMLHeight(*m_pBanner, 0, 0, nWidth, kLayoutHeight);
    int nHeight = nBanner + HTMLHeight(*m_pMessage, 0, nBanner, nWidth, kLayoutHeight);
    if (m_pInputField) {
        // The field's right edge stays at least one pixel past its left, so its rectangle never
        // gets a negative width.
        m_pInputField->SetRect({kInsets, nHeight, std::max(nWidth - kInsets, kInsets + 1), nHeight});
        nHeight += m_pInputField->GetRect().Height() + kInputGap;
    }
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
        // The link sits kCloseBottom above the content bottom, but never above the banner.
        const int nCloseTop = std::max(content.bottom - kCloseBottom - nCloseHeight, content.top + nBanner);
        m_pClose->PlaceCentredHorizontally(content.left, content.right, nCloseTop);
        // For example, content bottom 200 and link height 20 put the link top at 175 and the
        // message bottom at 170. The kCloseGap of Measure is thus split: 5 below the link and 5
        // above it.
        nMessageBottom = nCloseTop - (kCloseGap - kCloseBottom);
    }
    if (m_pInputField) {
        const int nFieldHeight = m_pInputField->GetRect().Height();
        // The field sits kInputGap above whatever lies below it, never above the banner; the
        // message then ends at the field's top.
        const int nFieldTop = std::max(nMessageBottom - kInputGap - nFieldHeight, content.top + nBanner);
        m_pInputField->SetRect({content.left + kInsets, nFieldTop,
                                std::max(content.right - kInsets, content.left + kInsets + 1),
                                nFieldTop + nFieldHeight});
        nMessageBottom = nFieldTop;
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
    // For example, 600 of content in a section 200 tall gives nMax 400 and nStep 50. One notch up
    // (nDelta 120) lowers the offset by 50, kept within 0..400.
    const int nMax = std::max(m_pMessage->GetContentSize().cy - rect.Height(), 0);
    const int nStep = std::max(rect.Height() / 4, 1);
    const int nOffset = std::clamp(m_pMessage->GetScrollOffset().y - nDelta * nStep / 120, 0, nMax);
    m_pMessage->SetScrollOffset({0, nOffset});
    Invalidate(rect);
}

void CPopupMessage::OnClosing()
{
    // This runs when closing starts; marking the answer done ends any waiting AskForText loop.
    if (g_pCurrent == this)
        g_pCurrent = nullptr;
    if (m_pAnswer)
        m_pAnswer->bDone = true;
}
