// One native top-level window of the desktop for each window record the display thread made:
// frameless, with the flags of its type (a tool window, a tooltip, always on top, no focus on
// show) and WM_CLASS named after its window class; it shows the record's backing buffer and
// turns Qt's input into input actions for the message loop.
#pragma once
#include <string>

#include <QWidget>

#include "platform/MessageQueue.h"
#include "platform/Surface.h"
#include "platform/WindowMessages.h"

namespace plat::desktop {

class CDesktopBackend;

// What the desktop shows of a window record, read under the window table's lock.
struct CWindowState {
    std::string className;
    uint32_t classStyle = 0, style = 0, exStyle = 0;
    Rect rect;
    bool visible = false, minimized = false, active = false;
    bool alphaSet = false;
    uint8_t alpha = 255;
    std::string caption;
    uint32_t threadId = 0;
    bool hasClass = false;
    bool trayPopup = false;  // marked with kTrayPopupProperty

    bool Layered() const { return (exStyle & WS_EX_LAYERED) != 0; }
};
// False when there is no such window.
bool ReadWindowState(HWND hwnd, CWindowState& state);

class CDesktopWindow final : public QWidget {
public:
    // translucent: the native window has an alpha channel (a layered window with a compositor);
    // fixed for the life of the native window.
    CDesktopWindow(CDesktopBackend& backend, HWND hwnd, bool translucent);
    ~CDesktopWindow() override;

    HWND Handle() const { return m_hWnd; }
    bool IsTranslucent() const { return m_bTranslucent; }

    // Shows the record's state: flags, place, caption, constant alpha, shape and visibility.
    void Apply(const CWindowState& state, bool compositor);
    // That rectangle of the backing buffer was painted.
    void Painted(const Rect& rect);

    // The window flags and the on-screen rectangle (kept within what X11 can place) for a state.
    static Qt::WindowFlags FlagsFor(const CWindowState& state);
    static QRect ScreenRectFor(const Rect& rect);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;
    bool focusNextPrevChild(bool next) override;  // Tab is a key like any other

private:
    void Button(QMouseEvent* event, bool down, bool doubleClick);
    void Key(QKeyEvent* event, bool down);
    void UpdateShape();
    void SetWmClass();

    CDesktopBackend& m_backend;
    const HWND m_hWnd;
    const bool m_bTranslucent;
    std::string m_strClass;
    bool m_bShaped = false;  // a layered window without a compositor: a mask from alpha
    bool m_bUnpremultiply = false;  // the same: colours shown as they are, not over black
    Qt::WindowFlags m_flags;
    bool m_bFlagsSet = false;
    double m_dOpacity = 1.0;
    QString m_strCaption;
};

}  // namespace plat::desktop
