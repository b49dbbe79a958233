// The property sheet as a Qt dialog.
#include "platform/desktop/DesktopPropertySheet.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QImage>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QScrollBar>
#include <QSpinBox>
#include <QTabWidget>
#include <QTextCursor>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <map>

#include "platform/desktop/DesktopBackend.h"
#include "platform/desktop/DesktopText.h"
#include "platform/desktop/KeyMapping.h"

namespace plat::desktop {

namespace {

std::string FromQString(const QString& text)
{
    // Converts through UTF-8.
    return text.toUtf8().toStdString();
}

// The Qt key of a virtual key, found by asking the mapping the other way; 0 for none.
int QtKeyFromVirtualKey(uint32_t vk)
{
    // vk 0 returns at once, because keys that map to nothing would give 0 and match.
    if (vk == 0)
        return 0;
    // Scans printable ASCII 0x20 to 0x7E first, then 0x01000000 to 0x010000FF, Qt's range for
    // special keys such as Escape and F1. The first match wins, so when several Qt keys share a
    // virtual key the lowest one is chosen.
    for (int key = 0x20; key <= 0x7E; ++key)
        if (VirtualKeyFromQt(key) == vk)
            return key;
    for (int key = 0x01000000; key <= 0x010000FF; ++key)
        if (VirtualKeyFromQt(key) == vk)
            return key;
    return 0;
}

// The dialog: OK asks the page shown first; Cancel, Escape and closing the window cancel.
class CSheetDialog final : public QDialog {
public:
    // Returns false to keep the dialog open; when unset, OK always closes it.
    std::function<bool()> onOK;
    std::function<void()> onCancel;

    void accept() override
    {
        // done(1) ends exec with 1, which Run reports as accepted.
        if (!onOK || onOK())
            done(1);
    }
    void reject() override
    {
        // The handler is only told; Cancel always closes and cannot be refused.
        if (onCancel)
            onCancel();
        done(0);
    }
};

class CDesktopPropertySheet final : public CPropertySheet {
public:
    CDesktopPropertySheet(const SheetLayout& layout, ISheetHandler& handler) : m_handler(handler)
    {
        m_dialog.setWindowTitle(ToQString(layout.caption));
        m_dialog.setObjectName("options-sheet");
        // The icon is used only with exactly one 32-bit pixel per cell; for example, 16 by 16
        // needs 256 pixels. Any mismatch leaves the dialog without an icon.
        if (!layout.iconPixels.empty() && layout.iconSize.cx > 0 && layout.iconSize.cy > 0 &&
            layout.iconPixels.size() == size_t(layout.iconSize.cx) * size_t(layout.iconSize.cy)) {
            // This QImage wraps the layout's buffer without copying, with 4 bytes per pixel;
            // copy() gives the pixmap pixels of its own that outlive that buffer.
            const QImage image(reinterpret_cast<const uchar*>(layout.iconPixels.data()), layout.iconSize.cx,
                               layout.iconSize.cy, layout.iconSize.cx * 4, QImage::Format_ARGB32_Premultiplied);
            m_dialog.setWindowIcon(QIcon(QPixmap::fromImage(image.copy())));
        }
        auto* pLayout = new QVBoxLayout(&m_dialog);
        m_pTabs = new QTabWidget(&m_dialog);
        pLayout->addWidget(m_pTabs);
        // Tabs are added in page order, so a tab index equals the page number passed to the
        // handler.
        for (size_t page = 0; page < layout.pages.size(); ++page)
            m_pTabs->addTab(BuildPage(int(page), layout.pages[page]), ToQString(layout.pages[page].title));
        auto* pButtons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &m_dialog);
        pLayout->addWidget(pButtons);
        QObject::connect(pButtons, &QDialogButtonBox::accepted, &m_dialog, &QDialog::accept);
        QObject::connect(pButtons, &QDialogButtonBox::rejected, &m_dialog, &QDialog::reject);
        // OK closes only if the handler lets the current page, m_nPage, be left.
        m_dialog.onOK = [this] { return m_handler.OnPageLeaving(m_nPage); };
        m_dialog.onCancel = [this] { m_handler.OnCancel(); };
        QObject::connect(m_pTabs, &QTabWidget::currentChanged, [this](int nIndex) { OnTabChanged(nIndex); });
    }

    int Run(int nStartPage) override
    {
        // With no pages nothing shows, and the result is -1.
        if (m_pTabs->count() == 0)
            return -1;
        // For example, 7 with 3 tabs gives 2, and -1 gives 0.
        m_nPage = std::clamp(nStartPage, 0, m_pTabs->count() - 1);
        // The guard makes OnTabChanged ignore the currentChanged this raises, so the handler hears
        // only OnPageActive for the start page.
        m_bSwitching = true;
        m_pTabs->setCurrentIndex(m_nPage);
        m_bSwitching = false;
        m_handler.OnPageActive(m_nPage);
        // Centred on the screen once, as it first shows.
        m_dialog.adjustSize();
        if (QScreen* pScreen = QGuiApplication::primaryScreen())
            m_dialog.move(pScreen->availableGeometry().center() - m_dialog.rect().center());
        const int nResult = CDesktopBackend::Instance().RunModal([this] { return m_dialog.exec(); });
        // Cancel, Escape and closing the window all end with 0.
        return nResult == 1 ? 1 : 0;
    }

    int GetCurrentPage() const override { return m_nPage; }
    void BringToFront() override
    {
        m_dialog.raise();
        m_dialog.activateWindow();
    }

    void SetText(const std::string& field, const std::string& text) override
    {
        // An unknown field, or a widget kind not handled below, does nothing.
        QWidget* pWidget = Find(field);
        if (auto* p = dynamic_cast<QLineEdit*>(pWidget)) {
            p->setText(ToQString(text));
        } else if (auto* pSpin = dynamic_cast<QSpinBox*>(pWidget)) {
            // Text that is no number reads as 0 through toInt, and the spin box clamps the value
            // into its range.
            pSpin->setValue(ToQString(text).trimmed().toInt());
        } else if (auto* pLog = dynamic_cast<QPlainTextEdit*>(pWidget)) {
            pLog->setPlainText(ToQString(text));
            // The cursor moves to the end and the bar to its maximum, so the newest line is in
            // view.
            pLog->moveCursor(QTextCursor::End);
            pLog->verticalScrollBar()->setValue(pLog->verticalScrollBar()->maximum());
        } else if (auto* pLabel = dynamic_cast<QLabel*>(pWidget)) {
            pLabel->setText(ToQString(text));
        }
    }
    std::string GetText(const std::string& field) const override
    {
        QWidget* pWidget = Find(field);
        if (auto* p = dynamic_cast<QLineEdit*>(pWidget))
            return FromQString(p->text());
        if (auto* pSpin = dynamic_cast<QSpinBox*>(pWidget))
            return FromQString(pSpin->cleanText());
        if (auto* pLog = dynamic_cast<QPlainTextEdit*>(pWidget))
            return FromQString(pLog->toPlainText());
        return {};
    }
    void SetChecked(const std::string& field, bool bChecked) override
    {
        QWidget* pWidget = Find(field);
        if (auto* p = dynamic_cast<QCheckBox*>(pWidget))
            p->setChecked(bChecked);
        else if (auto* pGroup = dynamic_cast<QGroupBox*>(pWidget))
            pGroup->setChecked(bChecked);
    }
    bool IsChecked(const std::string& field) const override
    {
        QWidget* pWidget = Find(field);
        if (auto* p = dynamic_cast<QCheckBox*>(pWidget))
            return p->isChecked();
        if (auto* pGroup = dynamic_cast<QGroupBox*>(pWidget))
            return pGroup->isChecked();
        return false;
    }
    void SetEnabled(const std::string& field, bool bEnabled) override
    {
        if (QWidget* pWidget = Find(field))
            pWidget->setEnabled(bEnabled);
    }
    bool IsEnabled(const std::string& field) const override
    {
        QWidget* pWidget = Find(field);
        return pWidget && pWidget->isEnabled();
    }
    void SetItems(const std::string& field, const std::vector<SheetItem>& items) override
    {
        // The items are kept under the field even when no widget matches, so GetItems can return
        // them; the widgets show only each item's text.
        m_items[field] = items;
        QWidget* pWidget = Find(field);
        if (auto* pList = dynamic_cast<QListWidget*>(pWidget)) {
            pList->clear();
            for (const SheetItem& item : items)
                pList->addItem(ToQString(item.text));
            // After a refill no row is current, so GetSelection gives -1 until one is chosen.
            pList->setCurrentRow(-1);
        } else if (auto* pCombo = dynamic_cast<QComboBox*>(pWidget)) {
            pCombo->clear();
            for (const SheetItem& item : items)
                pCombo->addItem(ToQString(item.text));
            pCombo->setCurrentIndex(-1);
        } else if (auto* pTree = dynamic_cast<QTreeWidget*>(pWidget)) {
            pTree->clear();
            for (const SheetItem& item : items) {
                auto* pItem = new QTreeWidgetItem(pTree, QStringList(ToQString(item.text)));
                // Each row gets a check box set from the item's checked flag.
                pItem->setFlags(pItem->flags() | Qt::ItemIsUserCheckable);
                pItem->setCheckState(0, item.checked ? Qt::Checked : Qt::Unchecked);
            }
        }
    }
    std::vector<SheetItem> GetItems(const std::string& field) const override
    {
        auto it = m_items.find(field);
        if (it == m_items.end())
            return {};
        // Returns the stored items and refreshes only checked from the tree rows; every other
        // member comes from the stored copy.
        std::vector<SheetItem> items = it->second;
        if (auto* pTree = dynamic_cast<QTreeWidget*>(Find(field)))
            for (int i = 0; i < pTree->topLevelItemCount() && size_t(i) < items.size(); ++i)
                items[size_t(i)].checked = pTree->topLevelItem(i)->checkState(0) == Qt::Checked;
        return items;
    }
    void SetSelection(const std::string& field, int nIndex) override
    {
        QWidget* pWidget = Find(field);
        if (auto* pList = dynamic_cast<QListWidget*>(pWidget)) {
            pList->setCurrentRow(nIndex);
            if (QListWidgetItem* pItem = pList->currentItem())
                pList->scrollToItem(pItem);
        } else if (auto* pCombo = dynamic_cast<QComboBox*>(pWidget)) {
            pCombo->setCurrentIndex(nIndex);
        }
    }
    int GetSelection(const std::string& field) const override
    {
        QWidget* pWidget = Find(field);
        if (auto* pList = dynamic_cast<QListWidget*>(pWidget))
            return pList->currentItem() && pList->currentItem()->isSelected() ? pList->currentRow() : -1;
        if (auto* pCombo = dynamic_cast<QComboBox*>(pWidget))
            return pCombo->currentIndex();
        return -1;
    }
    void SetHotKey(const std::string& field, uint32_t uValue) override
    {
        auto* pEdit = dynamic_cast<QKeySequenceEdit*>(Find(field));
        if (!pEdit)
            return;
        // The value holds the virtual key in bits 0 to 7 and HOTKEYF_* flags in bits 8 to 15. A
        // key with no Qt match empties the edit.
        const int key = QtKeyFromVirtualKey(uValue & 0xFF);
        if (key == 0) {
            pEdit->clear();
            return;
        }
        const uint32_t mods = (uValue >> 8) & 0xFF;
        Qt::KeyboardModifiers modifiers;
        if (mods & HOTKEYF_SHIFT)
            modifiers |= Qt::ShiftModifier;
        if (mods & HOTKEYF_CONTROL)
            modifiers |= Qt::ControlModifier;
        if (mods & HOTKEYF_ALT)
            modifiers |= Qt::AltModifier;
        pEdit->setKeySequence(QKeySequence(QKeyCombination(modifiers, Qt::Key(key))));
    }
    uint32_t GetHotKey(const std::string& field) const override
    {
        auto* pEdit = dynamic_cast<QKeySequenceEdit*>(Find(field));
        if (!pEdit || pEdit->keySequence().isEmpty())
            return 0;
        // The first key pressed is the hot key; a sequence of several keeps only that one.
        const QKeyCombination combination = pEdit->keySequence()[0];
        const uint32_t vk = VirtualKeyFromQt(int(combination.key()));
        if (vk == 0)
            return 0;
        uint32_t mods = 0;
        // Only Shift, Control and Alt are kept; any other modifier, Meta for example, is dropped.
        const Qt::KeyboardModifiers modifiers = combination.keyboardModifiers();
        if (modifiers & Qt::ShiftModifier)
            mods |= HOTKEYF_SHIFT;
        if (modifiers & Qt::ControlModifier)
            mods |= HOTKEYF_CONTROL;
        if (modifiers & Qt::AltModifier)
            mods |= HOTKEYF_ALT;
        // Packs the value as SetHotKey reads it, mods * 256 + vk; for flags m and key v that is m
        // * 256 + v.
        return mods * 256 + (vk & 0xFF);
    }
    void SetFocus(const std::string& field) override
    {
        if (QWidget* pWidget = Find(field))
            pWidget->setFocus(Qt::OtherFocusReason);
    }

private:
    QWidget* Find(const std::string& field) const
    {
        auto it = m_widgets.find(field);
        // Null for fields never made or made without a name, so the callers' casts fail and they
        // do nothing.
        return it == m_widgets.end() ? nullptr : it->second;
    }

    static bool TakesALabel(SheetControlKind kind)
    {
        // These kinds share a form row with a label placed just before them.
        return kind == SheetControlKind::Edit || kind == SheetControlKind::DigitsEdit ||
               kind == SheetControlKind::DropList || kind == SheetControlKind::Spin || kind == SheetControlKind::HotKey;
    }

    QWidget* MakeControl(int nPage, const SheetControl& control, QWidget* pParent)
    {
        const QString text = ToQString(control.text);
        // Group kinds leave this null for BuildPage to handle; every widget made is owned by
        // pParent.
        QWidget* pWidget = nullptr;
        switch (control.kind) {
        case SheetControlKind::Label: {
            auto* p = new QLabel(text, pParent);
            p->setWordWrap(true);
            pWidget = p;
            break;
        }
        case SheetControlKind::Edit:
            pWidget = new QLineEdit(pParent);
            break;
        case SheetControlKind::DigitsEdit: {
            auto* p = new QLineEdit(pParent);
            // Allows digits only, and at most 10 of them.
            p->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), p));
            p->setMaxLength(10);
            pWidget = p;
            break;
        }
        case SheetControlKind::Check: {
            auto* p = new QCheckBox(text, pParent);
            // clicked fires only on user action, not on setChecked, so SetChecked does not reach
            // the handler; the same holds for activated below.
            QObject::connect(p, &QCheckBox::clicked,
                             [this, nPage, field = control.field] { m_handler.OnControlChanged(nPage, field); });
            pWidget = p;
            break;
        }
        case SheetControlKind::SortedList:
            pWidget = new QListWidget(pParent);
            break;
        case SheetControlKind::DropList: {
            auto* p = new QComboBox(pParent);
            p->setMaxVisibleItems(12);
            QObject::connect(p, &QComboBox::activated,
                             [this, nPage, field = control.field] { m_handler.OnControlChanged(nPage, field); });
            pWidget = p;
            break;
        }
        case SheetControlKind::Spin: {
            auto* p = new QSpinBox(pParent);
            p->setRange(control.nMin, control.nMax);
            p->setGroupSeparatorShown(false);
            pWidget = p;
            break;
        }
        case SheetControlKind::CheckList: {
            auto* p = new QTreeWidget(pParent);
            p->setColumnCount(1);
            // The control's text is the column header.
            p->setHeaderLabels(QStringList(text));
            p->setRootIsDecorated(false);
            p->setSelectionMode(QAbstractItemView::SingleSelection);
            pWidget = p;
            break;
        }
        case SheetControlKind::LogView: {
            auto* p = new QPlainTextEdit(pParent);
            p->setReadOnly(true);
            p->setLineWrapMode(QPlainTextEdit::NoWrap);
            p->setMinimumSize(460, 300);
            pWidget = p;
            break;
        }
        case SheetControlKind::HotKey:
            pWidget = new QKeySequenceEdit(pParent);
            break;
        case SheetControlKind::Button: {
            auto* p = new QPushButton(text, pParent);
            // With autoDefault off, the button does not become the default when it gets focus, so
            // Enter keeps going to OK.
            p->setAutoDefault(false);
            QObject::connect(p, &QPushButton::clicked,
                             [this, nPage, field = control.field] { m_handler.OnControlChanged(nPage, field); });
            pWidget = p;
            break;
        }
        case SheetControlKind::Group:
        case SheetControlKind::GroupEnd:
            break;
        }
        // A control without a field gets no name and cannot be reached by the setters.
        if (pWidget && !control.field.empty()) {
            pWidget->setObjectName(ToQString(control.field));
            m_widgets[control.field] = pWidget;
        }
        return pWidget;
    }

    // The page's controls top to bottom: a label before a control that takes one makes a row
    // with it (and gives it its access key); groups hold their own rows.
    QWidget* BuildPage(int nPage, const SheetPage& page)
    {
        // The page has no parent until addTab gives it to the tab widget.
        auto* pPage = new QWidget;
        auto* pForm = new QFormLayout(pPage);
        pForm->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
        std::vector<std::pair<QGroupBox*, QFormLayout*>> groups;  // open groups, innermost last
        // New controls go into the innermost open group, or onto the page when none is open.
        auto parent = [&]() -> QWidget* { return groups.empty() ? pPage : groups.back().first; };
        auto form = [&]() -> QFormLayout* { return groups.empty() ? pForm : groups.back().second; };
        const std::vector<SheetControl>& controls = page.controls;
        for (size_t i = 0; i < controls.size(); ++i) {
            const SheetControl& control = controls[i];
            if (control.kind == SheetControlKind::Group) {
                auto* pGroup = new QGroupBox(ToQString(control.text), parent());
                if (!control.field.empty()) {
                    // The check box in the group's frame.
                    pGroup->setCheckable(true);
                    pGroup->setObjectName(ToQString(control.field));
                    m_widgets[control.field] = pGroup;
                    QObject::connect(pGroup, &QGroupBox::clicked, [this, nPage, field = control.field] {
                        m_handler.OnControlChanged(nPage, field);
                    });
                }
                // The group fills one row of the enclosing form, then takes the following controls
                // until its GroupEnd.
                form()->addRow(pGroup);
                groups.emplace_back(pGroup, new QFormLayout(pGroup));
                continue;
            }
            if (control.kind == SheetControlKind::GroupEnd) {
                // A GroupEnd with no open group is ignored.
                if (!groups.empty())
                    groups.pop_back();
                continue;
            }
            // For example, [Label, Edit] makes one row with the label at the left, and i skips
            // past the Edit.
            if (control.kind == SheetControlKind::Label && i + 1 < controls.size() &&
                TakesALabel(controls[i + 1].kind)) {
                // The cast holds because a Label control always makes a QLabel.
                auto* pLabel = static_cast<QLabel*>(MakeControl(nPage, control, parent()));
                // Word wrap goes off so the label keeps its width beside the field.
                pLabel->setWordWrap(false);
                QWidget* pField = MakeControl(nPage, controls[++i], parent());
                // The buddy moves focus to the field when the label's access key is pressed.
                pLabel->setBuddy(pField);
                form()->addRow(pLabel, pField);
                continue;
            }
            QWidget* pWidget = MakeControl(nPage, control, parent());
            if (!pWidget)
                continue;
            if (control.kind == SheetControlKind::Button) {
                // A button keeps its own width, at the right.
                auto* pRow = new QHBoxLayout;
                pRow->addStretch(1);
                pRow->addWidget(pWidget);
                form()->addRow(pRow);
            } else {
                form()->addRow(pWidget);
            }
            // A label above a list or view gives it its access key.
            const auto listsAfter = [&](size_t n) {
                return n < controls.size() && (controls[n].kind == SheetControlKind::SortedList ||
                                               controls[n].kind == SheetControlKind::CheckList ||
                                               controls[n].kind == SheetControlKind::LogView);
            };
            // For example, [Label, CheckList] makes two full-width rows, with i skipping the list;
            // a list that yields no widget leaves the label alone.
            if (auto* pLabel = dynamic_cast<QLabel*>(pWidget); pLabel && listsAfter(i + 1)) {
                QWidget* pNext = MakeControl(nPage, controls[++i], parent());
                if (pNext) {
                    pLabel->setBuddy(pNext);
                    form()->addRow(pNext);
                }
            }
        }
        return pPage;
    }

    // A tab chosen by the user: the page shown must agree to be left, else it stays.
    void OnTabChanged(int nIndex)
    {
        // Ignores switches made by this class, re-selection of the current tab, and -1 for no tab.
        if (m_bSwitching || nIndex == m_nPage || nIndex < 0)
            return;
        // Qt has already switched the tab; a refusal puts the old index back, with the guard
        // keeping this handler out.
        const bool bLeave = m_handler.OnPageLeaving(m_nPage);
        m_bSwitching = true;
        m_pTabs->setCurrentIndex(bLeave ? nIndex : m_nPage);
        m_bSwitching = false;
        if (!bLeave)
            return;
        m_nPage = nIndex;
        m_handler.OnPageActive(m_nPage);
    }

    ISheetHandler& m_handler;
    CSheetDialog m_dialog;
    QTabWidget* m_pTabs = nullptr;
    // The pointers stay valid only while m_dialog lives.
    std::map<std::string, QWidget*> m_widgets;  // owned by the dialog
    std::map<std::string, std::vector<SheetItem>> m_items;
    int m_nPage = 0;
    bool m_bSwitching = false;
};

}  // namespace

std::unique_ptr<CPropertySheet> CreateDesktopPropertySheet(const SheetLayout& layout, ISheetHandler& handler)
{
    CDesktopBackend& backend = CDesktopBackend::Instance();
    // Returns null when the backend is not running or on any other thread, because the widgets
    // must be made on the display thread.
    if (!backend.IsRunning() || !backend.OnDisplayThread())
        return nullptr;
    return std::make_unique<CDesktopPropertySheet>(layout, handler);
}

}  // namespace plat::desktop
