// The popup message: a banner and a message in HTML, with an optional "close" link, shown next
// to the tray for a while or until closed. At most one exists; showing another closes it.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "ui/PopupWindow.h"
#include "ui/TextSection.h"

class CPopupMessage : public CPopupWindow {
public:
    static constexpr int kCloseNotification = 981;
    static constexpr int kInsets = 10;
    static constexpr int kMinWidth = 100;
    static constexpr int kLayoutHeight = 1000;
    static constexpr int kCloseGap = 10;  // above the close link
    static constexpr int kCloseBottom = 5;  // below it

    // What the script side hands over (showPopupMessage).
    struct Params {
        plat::HWND hwndParent = 0;
        std::string strBannerHTML;
        std::string strMessageHTML;
        std::string strClassName;
        uint32_t uDisplayTime = 0;  // milliseconds; 0 stays until closed
        int nWidth = 0;  // held to kMinWidth up to the work area's width
        std::string strCloseText;  // empty: no close link
    };

    // Closes the popup message there is, makes the new one and fades it in; null when its
    // window cannot be made. The popup owns itself.
    static CPopupMessage* Show(const Params& params);
    using CWindowSection::Show;  // the window's show command
    // The popup message that exists now (none while it is closing).
    static CPopupMessage* GetCurrent();
    // The width used for the one asked: kMinWidth up to the work area's width.
    static int ClampWidth(int nWidth, const plat::Rect& workArea);

    // Banner at the top, the close link centred at the bottom, the message between.
    void SetRect(const plat::Rect& rect) override;
    // 981 from the close link closes the popup (by posting).
    bool OnChildNotify(CSection* pChild, int nCode) override;
    // A message taller than its room (a popup held to the work area) scrolls with the wheel.
    void OnMouseWheel(int nDelta) override;

    CHTMLSection& GetBanner() { return *m_pBanner; }
    CHTMLSection& GetMessage() { return *m_pMessage; }
    // Null without a close text.
    CTextSection* GetCloseLink() { return m_pClose.get(); }

protected:
    bool PausesUnderPointer() const override { return m_pClose == nullptr; }
    std::string GetTitleLines() const override { return m_pBanner->GetPlainText(); }
    void OnClosing() override;

private:
    explicit CPopupMessage(const Params& params);
    ~CPopupMessage() override;
    // The client size for the width: the message's bottom, and the close link's height + gap.
    plat::Size Measure(int nWidth);

    std::unique_ptr<CHTMLSection> m_pBanner;
    std::unique_ptr<CHTMLSection> m_pMessage;
    std::unique_ptr<CTextSection> m_pClose;  // none without a close text
};
