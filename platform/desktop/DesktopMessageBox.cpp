// QMessageBox for plat::MessageBox.
#include "platform/desktop/DesktopMessageBox.h"

#include "platform/MessageBox.h"
#include "platform/desktop/DesktopBackend.h"
#include "platform/desktop/DesktopText.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

namespace plat::desktop {

namespace {

const std::pair<QMessageBox::StandardButton, int> kAnswers[] = {
    {QMessageBox::Ok, IDOK},       {QMessageBox::Cancel, IDCANCEL}, {QMessageBox::Abort, IDABORT},
    {QMessageBox::Retry, IDRETRY}, {QMessageBox::Ignore, IDIGNORE}, {QMessageBox::Yes, IDYES},
    {QMessageBox::No, IDNO},
};

QMessageBox::StandardButton ButtonOf(int answer)
{
    for (const auto& [button, id] : kAnswers)
        if (id == answer)
            return button;
    return QMessageBox::NoButton;
}

int AnswerOf(int button)
{
    for (const auto& [standard, id] : kAnswers)
        if (standard == button)
            return id;
    return 0;
}

// The buttons of the MB_* type, in their order.
std::vector<int> Buttons(uint32_t flags)
{
    static const std::vector<int> rows[] = {
        {IDOK},        {IDOK, IDCANCEL},    {IDABORT, IDRETRY, IDIGNORE}, {IDYES, IDNO, IDCANCEL},
        {IDYES, IDNO}, {IDRETRY, IDCANCEL},
    };
    const uint32_t type = flags & 0xF;
    return type < std::size(rows) ? rows[type] : rows[0];
}

QMessageBox::Icon IconOf(uint32_t flags)
{
    switch (flags & 0xF0) {
    case MB_ICONERROR:
        return QMessageBox::Critical;
    case MB_ICONQUESTION:
        return QMessageBox::Question;
    case MB_ICONWARNING:
        return QMessageBox::Warning;
    case MB_ICONINFORMATION:
        return QMessageBox::Information;
    default:
        return QMessageBox::NoIcon;
    }
}

// The extras that change the box before it shows: centred text, buttons to the right, the
// check box and its write-back.
void ApplyLayoutExtras(QMessageBox& box, const MessageBoxExtras& extras)
{
    if (extras.flags & MessageBoxExtras::kCentreText)
        if (auto* label = box.findChild<QLabel*>("qt_msgbox_label"))
            label->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    if (extras.flags & MessageBoxExtras::kRightButtons)
        if (auto* buttons = box.findChild<QDialogButtonBox*>("qt_msgbox_buttonbox"))
            buttons->setCenterButtons(false);
    if ((extras.flags & MessageBoxExtras::kCheckBox) && extras.checkValue) {
        auto* check = new QCheckBox(ToQString(extras.checkBoxText), &box);
        check->setChecked(*extras.checkValue != 0);
        uint32_t* value = extras.checkValue;
        QObject::connect(check, &QCheckBox::toggled, [value](bool checked) { *value = checked ? 1 : 0; });
        box.setCheckBox(check);
    }
}

// Where the box goes once it has its size: on its owner, or at the point kept inside the work
// area of the screen nearest it.
void Place(QMessageBox& box, QWidget* owner, const MessageBoxExtras& extras)
{
    const QSize size = box.frameGeometry().size();
    if ((extras.flags & MessageBoxExtras::kCentre) && owner) {
        const QRect o = owner->frameGeometry();
        box.move(o.left() + (o.width() - size.width()) / 2, o.top() + (o.height() - size.height()) / 2);
    } else if (extras.flags & MessageBoxExtras::kAtPosition) {
        QScreen* screen = QGuiApplication::screenAt(QPoint(extras.x, extras.y));
        if (!screen)
            screen = QGuiApplication::primaryScreen();
        const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1 << 15, 1 << 15);
        const Rect placed = KeepInWorkArea(extras.x, extras.y, size.width(), size.height(),
                                           Rect{area.left(), area.top(), area.right() + 1, area.bottom() + 1});
        box.move(placed.left, placed.top);
    }
}

}  // namespace

int ShowDesktopMessageBox(uintptr_t owner, const std::string& text, const std::string& caption, uint32_t flags,
                          const MessageBoxExtras& extras)
{
    CDesktopBackend& backend = CDesktopBackend::Instance();
    if (!backend.IsRunning() || !backend.OnDisplayThread()) {
        // The desktop's widgets live on the display thread; elsewhere the box takes its default.
        backend.Log(caption + ": " + text);
        return DefaultAnswer(flags);
    }
    const std::vector<int> answers = Buttons(flags);
    QMessageBox::StandardButtons buttons;
    for (int answer : answers)
        buttons |= ButtonOf(answer);
    QWidget* parent = backend.WidgetOf(static_cast<HWND>(owner));
    const bool counting = (extras.flags & MessageBoxExtras::kCountdown) != 0;
    QMessageBox box(IconOf(flags), ToQString(caption), ToQString(counting ? CountdownText(text, extras.seconds) : text),
                    buttons, parent);
    ApplyLayoutExtras(box, extras);
    // Like the system's box: it keeps its owner from input, and blocks nothing else.
    box.setWindowModality(Qt::WindowModal);
    box.setDefaultButton(ButtonOf(DefaultAnswer(flags)));
    // Escape closes a box with Cancel (or with its one OK); a Yes/No box must be answered.
    const bool hasCancel = std::find(answers.begin(), answers.end(), IDCANCEL) != answers.end();
    if (hasCancel || answers.size() == 1)
        box.setEscapeButton(ButtonOf(hasCancel ? IDCANCEL : answers.front()));
    if (flags & (MB_TOPMOST | MB_SYSTEMMODAL | MB_SETFOREGROUND))
        box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    // The countdown: a second a step, the text again with the seconds left; when fewer than two
    // are left the box closes with its default button.
    QTimer countdown;
    uint32_t left = extras.seconds;
    if (counting) {
        countdown.setInterval(1000);
        QObject::connect(&countdown, &QTimer::timeout, [&] {
            if (left < 2) {
                countdown.stop();
                box.done(ButtonOf(DefaultAnswer(flags)));
                return;
            }
            box.setText(ToQString(CountdownText(text, --left)));
        });
        countdown.start();
    }
    if (extras.flags & (MessageBoxExtras::kCentre | MessageBoxExtras::kAtPosition))
        QTimer::singleShot(0, &box, [&box, parent, &extras] { Place(box, parent, extras); });
    const int answer = AnswerOf(backend.RunModal([&box] { return box.exec(); }));
    countdown.stop();
    return answer != 0 ? answer : DefaultAnswer(flags);
}

}  // namespace plat::desktop
