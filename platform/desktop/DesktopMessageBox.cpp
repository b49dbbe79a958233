// QMessageBox for plat::MessageBox.
#include "platform/desktop/DesktopMessageBox.h"

#include "platform/MessageBox.h"
#include "platform/desktop/DesktopBackend.h"
#include "platform/desktop/DesktopText.h"

#include <QMessageBox>
#include <QPushButton>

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

}  // namespace

int ShowDesktopMessageBox(uintptr_t owner, const std::string& text, const std::string& caption, uint32_t flags)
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
    QMessageBox box(IconOf(flags), ToQString(caption), ToQString(text), buttons, parent);
    // Like the system's box: it keeps its owner from input, and blocks nothing else.
    box.setWindowModality(Qt::WindowModal);
    box.setDefaultButton(ButtonOf(DefaultAnswer(flags)));
    // Escape closes a box with Cancel (or with its one OK); a Yes/No box must be answered.
    const bool hasCancel = std::find(answers.begin(), answers.end(), IDCANCEL) != answers.end();
    if (hasCancel || answers.size() == 1)
        box.setEscapeButton(ButtonOf(hasCancel ? IDCANCEL : answers.front()));
    if (flags & (MB_TOPMOST | MB_SYSTEMMODAL | MB_SETFOREGROUND))
        box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    const int answer = AnswerOf(backend.RunModal([&box] { return box.exec(); }));
    return answer != 0 ? answer : DefaultAnswer(flags);
}

}  // namespace plat::desktop
