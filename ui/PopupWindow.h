// What the popup message and the programme list popup share: a borderless window next to the
// tray over the scheme's element, faded in, held for its display time and faded out (pausing
// while the pointer is over it), with per-pixel alpha; links to the options sheet and "close";
// and a close that always goes through the posted message of transient windows.
#pragma once
#include <cstdint>
#include <string>

#include "ui/Element.h"
#include "ui/HTMLSection.h"
#include "ui/TransientWindow.h"

class CPopupWindow : public CTransientWindow, public IHTMLLinkHandler {
public:
    static constexpr uint32_t kFadeOutInterval = 20;  // milliseconds
    static constexpr int kFadeOutStep = 12;
    // Display times are held to this (the script may pass anything).
    static constexpr uint32_t kMaxDisplayTime = 24u * 60 * 60 * 1000;

    // The name is the window's ("popup-message", "popup-programme-list"); the class name is the
    // creator's and chooses the scheme's looks.
    CPopupWindow(std::string strName, const std::string& strClassName);

    // Styles of a dialog window without caption and sizing border, topmost when asked.
    void GetWindowStyles(uint32_t& uStyle, uint32_t& uExStyle) const override;
    // The display and fade-out timers; the rest goes to the window section.
    void OnTimer(uintptr_t uTimerId) override;
    // The element over the whole window, then the sections.
    void Paint(CDrawDC& dc) override;
    // "ViewLog" and "EditProxyDetails" open the options sheet on the log and connection pages,
    // "options:N" on page N (or bring an open sheet to the front), "close" closes; the settings
    // are saved after the sheet's OK. Every other target is left to the section's handling.
    bool OnHTMLLink(CHTMLSection& section, const std::string& strTarget) override;

    // The fade-out: alpha drops by the step every tick (not below 0) and the popup closes at 0;
    // when the popup pauses under the pointer and the pointer is over it, alpha goes back to
    // 255 instead.
    bool IsFadingOut() const { return m_uFadeOutTimer != 0; }
    int GetFadeOutAlpha() const { return m_nFadeOutAlpha; }
    bool IsDisplayTimerRunning() const { return m_uDisplayTimer != 0; }
    const CElement& GetElement() const { return m_element; }

protected:
    // Makes the window at the size (the element's frame added by the caller), captioned with its
    // title lines and marked as a popup next to the tray (plat::kTrayPopupProperty), switches it
    // to per-pixel alpha, places it next to the tray and fades it in; the display timer starts
    // when uDisplayTime is not 0. False when the window cannot be made.
    bool CreateAndFadeIn(const plat::Size& size, plat::HWND hwndParent, bool bTopmost, uint32_t uDisplayTime);
    // Whether the fade-out pauses while the pointer is over the popup.
    virtual bool PausesUnderPointer() const = 0;
    // The popup's title as lines of plain text (its banner), the caption of its window.
    virtual std::string GetTitleLines() const = 0;
    // The height an HTML section takes laid out at the place and width: its content and
    // insets, or nothing when its markup shows nothing. The section stays laid out so.
    static int HTMLHeight(CHTMLSection& section, int nLeft, int nTop, int nWidth, int nLayoutHeight);
    // Whether the pointer is over the popup's window now.
    bool IsPointerOver() const;
    // The option sheet's page for a target, or -1 when the target is no options link.
    static int OptionsPageOf(const std::string& strTarget);
    // Opens the options sheet on the page; saves the settings after OK.
    void OpenOptionsSheet(int nPage);

private:
    void StartFadeOut();

    bool m_bTopmost = false;
    uintptr_t m_uDisplayTimer = 0;
    uintptr_t m_uFadeOutTimer = 0;
    int m_nFadeOutAlpha = 255;
    CElement m_element{*this};
};

// The work area next to the taskbar, where popups stand (the primary one without a taskbar).
plat::Rect GetTrayWorkArea();
// A boolean or integer setting of the popup services' store, or the default.
bool GetPopupSettingBool(const char* pszName, bool bDefault);
uint32_t GetPopupSettingUInt(const char* pszName, uint32_t uDefault);
