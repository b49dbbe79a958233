// A native window for a window record, and the input it reports.
#include "platform/desktop/DesktopWindow.h"

#include "platform/Input.h"
#include "platform/Window.h"
#include "platform/WindowRecords.h"
#include "platform/desktop/DesktopBackend.h"
#include "platform/desktop/DesktopText.h"
#include "platform/desktop/KeyMapping.h"

#include <QBitmap>
#include <QCloseEvent>
#include <QEnterEvent>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QWheelEvent>
#include <xcb/xcb.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

namespace plat::desktop {

namespace {

// X11 places windows with 16-bit coordinates.
constexpr int kMinX11Position = -32768, kMaxX11Position = 32767;

// An unknown window gives 0, so it never receives double clicks.
uint32_t ClassStyleOf(HWND hwnd)
{
    std::lock_guard<std::mutex> guard(detail::Table().lock);
    const detail::WindowRecord* w = detail::FindWindow(hwnd);
    return w ? w->classStyle : 0;
}

// Only left, right and middle buttons and Shift and Control are mapped to MK_ bits. Alt and any
// other button leave no bit.
WPARAM KeyFlags(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers)
{
    WPARAM keys = 0;
    if (buttons & Qt::LeftButton)
        keys |= MK_LBUTTON;
    if (buttons & Qt::RightButton)
        keys |= MK_RBUTTON;
    if (buttons & Qt::MiddleButton)
        keys |= MK_MBUTTON;
    if (modifiers & Qt::ShiftModifier)
        keys |= MK_SHIFT;
    if (modifiers & Qt::ControlModifier)
        keys |= MK_CONTROL;
    return keys;
}

Point ToPoint(const QPointF& p)
{
    // Uses floor rather than truncation, so a fractional negative position goes to the pixel to
    // the left or above: -0.5 gives -1, not 0.
    return {int(std::floor(p.x())), int(std::floor(p.y()))};
}

// The point in the target's client coordinates: the desktop's own when the target is the
// window the event came to, else from the screen point over the target's place.
LPARAM ClientParam(HWND target, HWND source, Point client, Point screen)
{
    // When capture sends input to another window, the source's client point means nothing there,
    // so the screen point is converted into the target's client coordinates.
    if (target != source) {
        client = screen;
        ScreenToClient(target, client);
    }
    return MakeParam(client.x, client.y);
}

// Delivers a press or release the desktop reported for the window at those points.
void DeliverButton(HWND hwnd, uint32_t message, Point client, Point screen, WPARAM keys, bool down, bool doubleClick)
{
    const HWND capture = GetCapture();
    // The capturing window takes mouse input before the window under the pointer.
    const HWND target = capture ? capture : hwnd;
    if (!IsWindow(target) || !IsWindowEnabled(target))
        return;
    uint32_t posted = message;
    if (down) {
        // A second press comes as a double click only to windows of a class that asks for it.
        if (doubleClick && (ClassStyleOf(target) & CS_DBLCLKS))
            posted = message + (WM_LBUTTONDBLCLK - WM_LBUTTONDOWN);
        // Without capture, a press first activates the target. If ActivateForPress refuses, the
        // press is dropped. Releases are never held back here.
        if (!capture && !detail::ActivateForPress(target, message))
            return;
    }
    PostMessage(target, posted, keys, ClientParam(target, hwnd, client, screen));
}

void DeliverMove(HWND hwnd, Point client, Point screen, WPARAM keys)
{
    const HWND capture = GetCapture();
    const HWND target = capture ? capture : hwnd;
    if (!IsWindow(target) || !IsWindowEnabled(target))
        return;
    // WM_SETCURSOR is sent synchronously, and only without capture. The window is checked again
    // after it, as the send may have destroyed it.
    if (!capture)
        SendMessage(target, WM_SETCURSOR, target, MakeParam(HTCLIENT, int(WM_MOUSEMOVE)));
    if (IsWindow(target))
        PostMessage(target, WM_MOUSEMOVE, keys, ClientParam(target, hwnd, client, screen));
}

}  // namespace

bool ReadWindowState(HWND hwnd, CWindowState& state)
{
    std::lock_guard<std::mutex> guard(detail::Table().lock);
    const detail::WindowRecord* w = detail::FindWindow(hwnd);
    if (!w)
        return false;
    state.className = w->className;
    state.classStyle = w->classStyle;
    state.style = w->style;
    state.exStyle = w->exStyle;
    state.rect = w->rect;
    state.visible = w->Visible();
    state.minimized = w->minimized;
    state.active = detail::Table().active == hwnd;
    state.alphaSet = w->alphaSet;
    state.alpha = w->alpha;
    state.caption = w->caption;
    state.threadId = w->threadId;
    state.hasClass = w->hasClass;
    // True only when the property is present and non-zero.
    state.trayPopup = w->props.count(kTrayPopupProperty) && w->props.at(kTrayPopupProperty) != 0;
    return true;
}

CDesktopWindow::CDesktopWindow(CDesktopBackend& backend, HWND hwnd, bool translucent)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint), m_backend(backend), m_hWnd(hwnd),
      m_bTranslucent(translucent)
{
    // The choice of an alpha visual is made when the native window is: before anything else.
    setAttribute(Qt::WA_TranslucentBackground, translucent);
    // Qt paints no background, so paintEvent alone supplies the pixels.
    setAttribute(Qt::WA_NoSystemBackground, true);
    // Opaque painting is promised only for windows without an alpha channel.
    setAttribute(Qt::WA_OpaquePaintEvent, !translucent);
    // Qt never deletes this widget on close. closeEvent also ignores the close and leaves it to
    // WM_CLOSE.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setMouseTracking(true);
    // StrongFocus lets the widget take keyboard focus, so key events reach Key.
    setFocusPolicy(Qt::StrongFocus);
}

CDesktopWindow::~CDesktopWindow() = default;

Qt::WindowFlags CDesktopWindow::FlagsFor(const CWindowState& state)
{
    Qt::WindowFlags flags = Qt::FramelessWindowHint;
    // The tooltip class takes precedence over WS_EX_TOOLWINDOW. Only one of ToolTip, Tool and
    // Window is set.
    if (state.className == "QuilvoLiteTooltip")
        flags |= Qt::ToolTip;
    else if (state.exStyle & WS_EX_TOOLWINDOW)
        flags |= Qt::Tool;
    else
        flags |= Qt::Window;
    if (state.exStyle & WS_EX_TOPMOST)
        flags |= Qt::WindowStaysOnTopHint;
    if (state.exStyle & WS_EX_NOACTIVATE)
        flags |= Qt::WindowDoesNotAcceptFocus;
    return flags;
}

QRect CDesktopWindow::ScreenRectFor(const Rect& rect)
{
    const Size size = ClampWindowSize(rect.Width(), rect.Height());
    // Only the position is clamped to 16 bits, for example a left of 40000 becomes 32767. The size
    // comes from ClampWindowSize.
    const int x = std::clamp(rect.left, kMinX11Position, kMaxX11Position);
    const int y = std::clamp(rect.top, kMinX11Position, kMaxX11Position);
    return QRect(x, y, size.cx, size.cy);
}

void CDesktopWindow::Apply(const CWindowState& state, bool compositor)
{
    const Qt::WindowFlags flags = FlagsFor(state);
    // The first Apply always sets flags. Later calls set them only on a change, because each
    // setWindowFlags hides the window.
    if (!m_bFlagsSet || flags != m_flags) {
        setWindowFlags(flags);  // hides the window; shown again below when it should be
        m_flags = flags;
        m_bFlagsSet = true;
    }
    // SetWmClass reads this name when the window is next shown.
    m_strClass = state.className;

    const QRect target = ScreenRectFor(state.rect);
    // An empty rectangle leaves the geometry as it was, and also keeps the window hidden below.
    if (!target.isEmpty() && geometry() != target)
        setGeometry(target);

    const QString caption = ToQString(state.caption);
    if (caption != m_strCaption) {
        m_strCaption = caption;
        setWindowTitle(caption);
    }

    // A layered window blends with what is under it only where a compositor runs; without one
    // it is opaque, cut to the pixels of alpha 128 and more, and shows no constant alpha.
    const bool shaped = state.Layered() && !compositor;
    m_bUnpremultiply = shaped;
    if (shaped != m_bShaped) {
        m_bShaped = shaped;
        // Leaving the shaped state drops the mask. While shaped, UpdateShape rebuilds it on every
        // Apply.
        if (!shaped)
            clearMask();
    }
    if (shaped)
        UpdateShape();
    // Alpha 128 with a compositor gives an opacity of about 0.502. Without a compositor, without a
    // set alpha, or for a window that is not layered, it is 1.0.
    const double opacity = state.Layered() && compositor && state.alphaSet ? state.alpha / 255.0 : 1.0;
    if (opacity != m_dOpacity) {
        m_dOpacity = opacity;
        setWindowOpacity(opacity);
        // Some compositors (xcompmgr) take a new opacity only with damage to the window: a fade
        // steps the opacity alone, so the buffer is shown again with it.
        update();
    }

    const bool show = state.visible && !state.minimized && !target.isEmpty();
    if (show && !isVisible()) {
        // An inactive record maps without taking activation from the current window.
        setAttribute(Qt::WA_ShowWithoutActivating, !state.active);
        SetWmClass();  // on the native window (made here), before it is mapped
        QWidget::show();
        // Each show also raises the window to the top.
        raise();
        if (state.active)
            activateWindow();
        update();
    } else if (!show && isVisible()) {
        hide();
    }
}

void CDesktopWindow::Painted(const Rect& rect)
{
    // The alpha of a shaped window may have changed with the paint, so the mask is rebuilt first.
    if (m_bShaped)
        UpdateShape();
    update(QRect(rect.left, rect.top, rect.Width(), rect.Height()));
}

// WM_CLASS, both parts, is the window's class name, so that window managers and tests can
// tell the program's windows apart.
void CDesktopWindow::SetWmClass()
{
    xcb_connection_t* connection = m_backend.X11Connection();
    if (!connection || m_strClass.empty())
        return;
    // Instance and class, each ending in NUL: a class of "Foo" gives 8 bytes, and the count
    // includes both NULs.
    const std::string value = m_strClass + '\0' + m_strClass + '\0';
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, xcb_window_t(winId()), XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                        uint32_t(value.size()), value.data());
    // Flushed so that the property reaches the server before the window is mapped.
    xcb_flush(connection);
}

// The mask of a shaped window: the pixels whose alpha is at least 128.
void CDesktopWindow::UpdateShape()
{
    const Surface surface = GetWindowSurface(m_hWnd);
    // Without a valid buffer, the window has no mask at all.
    if (!surface.IsValid()) {
        clearMask();
        return;
    }
    // Format_Mono keeps the first pixel in the top bit of each byte, hence 0x80 >> (x & 7). For
    // example, x = 10 sets bit 0x20 of byte 1.
    QImage bits(surface.width, surface.height, QImage::Format_Mono);
    bits.setColor(0, qRgb(255, 255, 255));  // colour 0: outside
    bits.setColor(1, qRgb(0, 0, 0));  // colour 1: inside
    bits.fill(0);
    // When every pixel is inside, the mask is cleared instead of set.
    bool all = true;
    for (int y = 0; y < surface.height; ++y) {
        const uint32_t* row = surface.Pixel(0, y);
        uchar* out = bits.scanLine(y);
        for (int x = 0; x < surface.width; ++x) {
            if ((row[x] >> 24) >= 128)
                out[x >> 3] |= uchar(0x80 >> (x & 7));
            else
                all = false;
        }
    }
    if (all)
        clearMask();
    else
        setMask(QRegion(QBitmap::fromImage(bits)));
}

void CDesktopWindow::paintEvent(QPaintEvent* event)
{
    const Surface surface = GetWindowSurface(m_hWnd);
    if (!surface.IsValid())
        return;
    // The QImage wraps the surface's pixels with its stride; it is not a copy of them.
    const QImage image(surface.pixels, surface.width, surface.height, surface.stride,
                       QImage::Format_ARGB32_Premultiplied);
    QPainter painter(this);
    painter.setCompositionMode(QPainter::CompositionMode_Source);  // copy, alpha too; no blending
    // Clipped to the buffer, so an exposed area larger than the buffer is only partly drawn.
    const QRect rect = event->rect() & image.rect();
    if (m_bUnpremultiply)
        painter.drawImage(rect.topLeft(), image.copy(rect).convertToFormat(QImage::Format_RGB32));
    else
        painter.drawImage(rect, image, rect);
}

// ---- Input ----------------------------------------------------------------------------------

void CDesktopWindow::Button(QMouseEvent* event, bool down, bool doubleClick)
{
    // Buttons other than left, right and middle are ignored.
    uint32_t message;
    switch (event->button()) {
    case Qt::LeftButton:
        message = down ? WM_LBUTTONDOWN : WM_LBUTTONUP;
        break;
    case Qt::RightButton:
        message = down ? WM_RBUTTONDOWN : WM_RBUTTONUP;
        break;
    case Qt::MiddleButton:
        message = down ? WM_MBUTTONDOWN : WM_MBUTTONUP;
        break;
    default:
        return;
    }
    // Positions and key flags are read now, from the Qt event. Delivery runs later on the
    // backend's queue.
    const Point client = ToPoint(event->position()), screen = ToPoint(event->globalPosition());
    const WPARAM keys = KeyFlags(event->buttons(), event->modifiers());
    m_backend.SetMouseWindow(m_hWnd);
    m_backend.Post([hwnd = m_hWnd, message, client, screen, keys, down, doubleClick] {
        DeliverButton(hwnd, message, client, screen, keys, down, doubleClick);
    });
}

void CDesktopWindow::mousePressEvent(QMouseEvent* event)
{
    Button(event, true, false);
}
void CDesktopWindow::mouseDoubleClickEvent(QMouseEvent* event)
{
    Button(event, true, true);
}
void CDesktopWindow::mouseReleaseEvent(QMouseEvent* event)
{
    Button(event, false, false);
}

void CDesktopWindow::mouseMoveEvent(QMouseEvent* event)
{
    const Point client = ToPoint(event->position()), screen = ToPoint(event->globalPosition());
    const WPARAM keys = KeyFlags(event->buttons(), event->modifiers());
    m_backend.SetMouseWindow(m_hWnd);
    m_backend.Post([hwnd = m_hWnd, client, screen, keys] { DeliverMove(hwnd, client, screen, keys); });
}

void CDesktopWindow::enterEvent(QEnterEvent* event)
{
    // The pointer came in: a move there, as the system's first move over a window is.
    const Point client = ToPoint(event->position()), screen = ToPoint(event->globalPosition());
    m_backend.SetMouseWindow(m_hWnd);
    m_backend.Post([hwnd = m_hWnd, client, screen] { DeliverMove(hwnd, client, screen, 0); });
}

void CDesktopWindow::wheelEvent(QWheelEvent* event)
{
    const QPoint angle = event->angleDelta();
    // The vertical delta is preferred, and the horizontal one is used only when there is no
    // vertical. It is clamped to 16 bits because it goes into the high word: -120 becomes 0xFF88
    // there.
    const int delta = std::clamp(angle.y() != 0 ? angle.y() : angle.x(), -32768, 32767);
    if (delta == 0)
        return;
    const Point screen = ToPoint(event->globalPosition());
    const WPARAM keys = KeyFlags(event->buttons(), event->modifiers());
    m_backend.Post([hwnd = m_hWnd, delta, screen, keys] {
        const HWND capture = GetCapture();
        const HWND target = capture ? capture : hwnd;
        if (IsWindow(target) && IsWindowEnabled(target))
            PostMessage(target, WM_MOUSEWHEEL, (WPARAM(uint16_t(int16_t(delta))) << 16) | keys,
                        MakeParam(screen.x, screen.y));
    });
}

void CDesktopWindow::Key(QKeyEvent* event, bool down)
{
    // An unmapped key gives vk 0. It posts no key message, but its characters are still posted.
    const uint32_t vk = VirtualKeyFromQt(event->key());
    std::vector<uint32_t> characters;
    // Characters come only with presses. Each code point of the text becomes its own WM_CHAR.
    if (down)
        for (char32_t c : event->text().toUcs4())
            characters.push_back(uint32_t(c));
    // Alt counts as a system key only without Control.
    const bool system = (event->modifiers() & Qt::AltModifier) && !(event->modifiers() & Qt::ControlModifier);
    const bool repeat = event->isAutoRepeat();
    m_backend.Post([hwnd = m_hWnd, vk, characters, down, system, repeat] {
        // The target is the focus window, else the active window, else this window.
        HWND target = GetFocus();
        if (!target)
            target = GetActiveWindow();
        if (!target)
            target = hwnd;
        if (!IsWindow(target))
            return;
        if (vk != 0) {
            // The key state is updated before the message is posted, so handlers that read it see
            // the new state.
            SetKeyDown(vk, down);
            const uint32_t message = down ? (system ? WM_SYSKEYDOWN : WM_KEYDOWN) : (system ? WM_SYSKEYUP : WM_KEYUP);
            // A repeat count of 1 in the low bits. Repeats add bit 30, the key's previous state,
            // and releases set bits 30 and 31.
            const LPARAM state = down ? LPARAM(repeat ? 0x40000001 : 1) : LPARAM(0xC0000001u);
            PostMessage(target, message, vk, state);
        }
        for (uint32_t c : characters)
            PostMessage(target, WM_CHAR, c, 1);
    });
}

void CDesktopWindow::keyPressEvent(QKeyEvent* event)
{
    Key(event, true);
}
void CDesktopWindow::keyReleaseEvent(QKeyEvent* event)
{
    Key(event, false);
}

bool CDesktopWindow::focusNextPrevChild(bool)
{
    // Returning false keeps Qt from moving focus itself; Tab arrives in keyPressEvent.
    return false;
}

void CDesktopWindow::closeEvent(QCloseEvent* event)
{
    event->ignore();  // the window procedure decides
    m_backend.Post([hwnd = m_hWnd] {
        // The window may have been destroyed before the queue ran this.
        if (IsWindow(hwnd))
            PostMessage(hwnd, WM_CLOSE, 0, 0);
    });
}

bool CDesktopWindow::event(QEvent* event)
{
    if (event->type() == QEvent::WindowActivate) {
        m_backend.Post([hwnd = m_hWnd] {
            // Activates only a live, visible window that is not already active, so repeated
            // WindowActivate events do not activate it twice.
            if (IsWindow(hwnd) && IsWindowVisible(hwnd) && GetActiveWindow() != hwnd)
                detail::ActivateWindow(hwnd, WA_ACTIVE);
        });
    } else if (event->type() == QEvent::WindowDeactivate) {
        m_backend.Post([&backend = m_backend, hwnd = m_hWnd] {
            // Another program's window (or a dialog of the desktop's own) took the activation.
            if (GetActiveWindow() == hwnd && !backend.IsOurWindowActive())
                detail::ActivateWindow(0, WA_INACTIVE);
        });
    }
    return QWidget::event(event);
}

}  // namespace plat::desktop
