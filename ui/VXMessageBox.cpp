// The timed message box: its parameters checked, then handed to the platform's box as extras.
#include "ui/VXMessageBox.h"

#include <cerrno>
#include <utility>

#include "foundation/Log.h"
#include "platform/Error.h"
#include "platform/MessageBox.h"

namespace {

// The record's flags and the platform box's extras they ask for.
const std::pair<uint32_t, uint32_t> kExtras[] = {
    {VX_MSGBOX_CENTER, plat::MessageBoxExtras::kCentre},
    {VX_MSGBOX_TIMEOUT, plat::MessageBoxExtras::kCountdown},
    {VX_MSGBOX_CENTER_TEXT, plat::MessageBoxExtras::kCentreText},
    {VX_MSGBOX_CHECKBOX, plat::MessageBoxExtras::kCheckBox},
    {VX_MSGBOX_RIGHT_BUTTONS, plat::MessageBoxExtras::kRightButtons},
    {VX_MSGBOX_SET_POS, plat::MessageBoxExtras::kAtPosition},
};

// Logs the reason as a warning, sets the last error to EINVAL and answers -1. Nothing is shown.
int Refuse(const char* reason)
{
    LogWarning("VXMessageBox: %s", reason);
    plat::SetLastError(EINVAL);
    return -1;
}

}  // namespace

int VXMessageBox(plat::HWND owner, const std::string& text, const std::string& caption, uint32_t style,
                 const VX_MSGBOX_PARAMS* params)
{
    // The checks run in this order, and the first one that fails gives the reason logged.
    if (!params || params->cbSize != kVXMsgBoxParamsSize)
        return Refuse("Invalid pointer given");
    if ((params->uFlags & VX_MSGBOX_CHECKBOX) && (!params->puValue || !params->pcszCheckBoxText))
        return Refuse("Invalid puValue or pcszCheckBoxText");
    if ((params->uFlags & VX_MSGBOX_SET_POS) && (params->uFlags & VX_MSGBOX_CENTER))
        return Refuse("VX_MSGBOX_SET_POS and VX_MSGBOX_CENTER - mutually exclusive!");

    plat::MessageBoxExtras extras;
    // Each flag found in the table adds its platform extra. Bits not in the table add nothing.
    for (const auto& [flag, extra] : kExtras)
        if (params->uFlags & flag)
            extras.flags |= extra;
    extras.seconds = params->uSeconds;
    // Without the check-box flag, the text and value pointers are not passed on, even when set.
    if (params->uFlags & VX_MSGBOX_CHECKBOX) {
        extras.checkBoxText = params->pcszCheckBoxText;
        extras.checkValue = params->puValue;
    }
    // The position is copied whatever the flags are. The platform box uses it only with
    // kAtPosition.
    extras.x = params->x;
    extras.y = params->y;
    return plat::MessageBox(owner, text, caption, style, extras);
}
