// Popup menus over QMenu.
#include "platform/desktop/DesktopMenu.h"

#include "platform/WindowBackend.h"
#include "platform/WindowMessages.h"
#include "platform/desktop/DesktopText.h"

#include <QAction>
#include <QActionGroup>
#include <QFont>
#include <QMenu>
#include <QPoint>
#include <QTimer>

namespace plat::desktop {

namespace {
constexpr int kMaxDepth = 32;
}

CDesktopMenu::CDesktopMenu() = default;

CDesktopMenu::~CDesktopMenu() = default;

void CDesktopMenu::Open(HMENU menu, Point point, HWND owner)
{
    Close(m_hMenu);
    m_hMenu = menu;
    const uint64_t generation = ++m_uGeneration;
    m_pMenu = std::make_unique<QMenu>();
    Fill(*m_pMenu, menu, owner, 0);
    // Qt hides the menu before it reports the chosen item: the dismissal waits a turn, and a
    // choice made meanwhile has ended the menu already.
    QMenu* qmenu = m_pMenu.get();
    QObject::connect(qmenu, &QMenu::aboutToHide, [this, qmenu, generation] {
        QTimer::singleShot(0, qmenu, [this, generation] {
            if (generation == m_uGeneration)
                EndMenu();
        });
    });
    m_pMenu->popup(QPoint(point.x, point.y));
}

void CDesktopMenu::Close(HMENU menu)
{
    if (!m_pMenu || menu != m_hMenu)
        return;
    ++m_uGeneration;
    m_pMenu->hide();
    m_pMenu.release()->deleteLater();  // it may still be delivering its last events
    m_hMenu = 0;
}

void CDesktopMenu::Fill(QMenu& qmenu, HMENU menu, HWND owner, int depth)
{
    if (depth > kMaxDepth)
        return;
    QActionGroup* radios = nullptr;  // a run of radio items shows as one group
    const int count = GetMenuItemCount(menu);
    for (int i = 0; i < count; ++i) {
        const uint32_t state = GetMenuState(menu, uint32_t(i), MF_BYPOSITION);
        if (state == kMenuItemNotFound)
            continue;
        if (state & MF_SEPARATOR) {
            qmenu.addSeparator();
            radios = nullptr;
            continue;
        }
        const QString text = ToQString(GetMenuString(menu, uint32_t(i), MF_BYPOSITION));
        const bool enabled = !(state & (MF_GRAYED | MF_DISABLED));
        if (const HMENU submenu = GetSubMenu(menu, i)) {
            QMenu* sub = qmenu.addMenu(text);
            sub->setEnabled(enabled);
            Fill(*sub, submenu, owner, depth + 1);
            QObject::connect(sub, &QMenu::aboutToShow, [this, sub, submenu, owner, i, depth] {
                // The owner sets the items' state as the submenu opens, as on the system's menus.
                if (IsWindow(owner))
                    SendMessage(owner, WM_INITMENUPOPUP, submenu, i);
                sub->clear();
                Fill(*sub, submenu, owner, depth + 1);
            });
            radios = nullptr;
            continue;
        }
        QAction* action = qmenu.addAction(text);
        action->setEnabled(enabled);
        if (state & (MF_CHECKED | MFT_RADIOCHECK)) {
            action->setCheckable(true);
            action->setChecked((state & MF_CHECKED) != 0);
        }
        if (state & MFT_RADIOCHECK) {
            if (!radios)
                radios = new QActionGroup(&qmenu);
            radios->addAction(action);
        } else {
            radios = nullptr;
        }
        if (state & MF_DEFAULT) {
            QFont font = action->font();
            font.setBold(true);
            action->setFont(font);
        }
        const uint32_t command = GetMenuItemID(menu, i);
        QObject::connect(action, &QAction::triggered, [command] { ChooseMenuCommand(command); });
    }
}

}  // namespace plat::desktop
