// Transient windows: tooltips and popups, which own themselves. Such a window never deletes
// itself from inside its own handlers: it closes by posting a message to itself, and once its
// window is destroyed the object is deleted only after the outermost message of its window has
// returned, so a section's code that asked for the close (a clicked link, a notification, a
// script callback that shows another popup) is never left running on a deleted object.
#pragma once
#include <string>

#include "ui/WindowSection.h"

class CTransientWindow : public CWindowSection {
public:
    // The message a transient window posts to itself to close.
    static constexpr uint32_t kCloseMessage = plat::WM_APP + 0x171;

    CTransientWindow(int nWindowType, std::string strName);
    // Takes the window procedure's wrapper away first (the object is going by other means,
    // as in tests and at shut-down).
    ~CTransientWindow() override;

    // Makes the window and puts the wrapper of the window procedure in place, which counts the
    // messages running on this window and deletes the object after the last one returns.
    bool Create(const plat::Rect& rect, plat::HWND hwndParent) override;
    // Marks the object for deletion once the messages running on its window have returned.
    void OnFinalDestroy() override;
    // The close message destroys the window; everything else goes to the window section.
    plat::LRESULT OnUnhandledMessage(uint32_t uMessage, plat::WPARAM wParam, plat::LPARAM lParam) override;

    // Hides the window at once and posts the close message; OnClosing tells the subclass. A
    // window without a handle is deleted at once (it was never shown).
    void RequestClose();
    bool IsClosing() const { return m_bClosing; }
    // How many messages of the window are running now (nested loops inside handlers count).
    int GetDispatchDepth() const { return m_nDispatchDepth; }

    // Every transient window alive now (tests).
    static size_t GetLiveCount();

protected:
    // The close was asked for (RequestClose): the subclass lets go of process-wide references
    // such as "the one popup message".
    virtual void OnClosing() {}

private:
    static plat::LRESULT TransientWindowProc(plat::HWND hwnd, uint32_t uMessage, plat::WPARAM wParam,
                                             plat::LPARAM lParam);

    int m_nDispatchDepth = 0;
    bool m_bClosing = false;
    bool m_bCloseDeferred = false;  // the close message came while a handler was running
    bool m_bDeletePending = false;  // the window is gone
};
