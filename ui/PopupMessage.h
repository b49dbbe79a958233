// The popup message: a banner and a message in HTML, with an optional "close" link, shown next
// to the tray for a while or until closed. At most one exists; showing another closes it. Asked
// for a text, it adds a one-line field that takes the keyboard: Return answers the text typed,
// Escape (or the close link) answers none.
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
    static constexpr size_t kMaxInputLength = 256;  // bytes the field takes

    // What the script side hands over (showPopupMessage).
    struct Params {
        plat::HWND hwndParent = 0;
        std::string strBannerHTML;
        std::string strMessageHTML;
        std::string strClassName;
        uint32_t uDisplayTime = 0;  // milliseconds; 0 stays until closed
        int nWidth = 0;  // held to kMinWidth up to the work area's width
        std::string strCloseText;  // empty: no close link
        bool bInput = false;  // with the text field (AskForText)
        std::string strInputText;  // what the field holds at first
    };

    // Closes the popup message there is, makes the new one and fades it in; null when its
    // window cannot be made. The popup owns itself.
    static CPopupMessage* Show(const Params& params);
    using CWindowSection::Show;  // the window's show command
    // The popup message that exists now (none while it is closing).
    static CPopupMessage* GetCurrent();
    // Shows the message with the text field (params.bInput is taken as set, the display time
    // as 0) and waits in a message loop of its own until it is answered or closed; true with
    // the text when Return answered it. A quit met meanwhile closes it and is posted again.
    static bool AskForText(const Params& params, std::string& strText);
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
    // Null without the text field.
    CTextSection* GetInputField() { return m_pInputField.get(); }
    const std::string& GetInputText() const { return m_strInput; }

    // The field's keys: Return answers, Escape closes, Backspace takes the last character off;
    // characters from U+0020 on are added. Without the field: nothing.
    bool OnKeyDown(uint32_t uKey) override;
    bool OnChar(uint32_t uCodePoint) override;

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
    std::unique_ptr<CTextSection> m_pInputField;  // none without bInput
    std::string m_strInput;
    // What AskForText waits for; shared so that it outlives the popup.
    struct Answer {
        bool bDone = false;
        bool bOK = false;
        std::string strText;
    };
    std::shared_ptr<Answer> m_pAnswer;

    void ShowInput();  // the field's text with the caret
};
