// The timed message box: the system's message box with extras given by a parameter record, a
// countdown that closes the box with its default button, a check box under the text, centred
// text, buttons moved to the right and a place on the owner or at a point of the screen.
#pragma once
#include <cstdint>
#include <string>

#include "platform/MessageQueue.h"

// The extras of VX_MSGBOX_PARAMS::uFlags.
enum : uint32_t {
    VX_MSGBOX_CENTER = 0x01,  // centre the box on its owner (only when it has one)
    VX_MSGBOX_TIMEOUT = 0x02,  // count down uSeconds; every "<T>" of the text shows the seconds left
    VX_MSGBOX_CENTER_TEXT = 0x04,
    VX_MSGBOX_CHECKBOX = 0x08,  // a check box with pcszCheckBoxText, its state behind puValue
    VX_MSGBOX_RIGHT_BUTTONS = 0x10,
    VX_MSGBOX_SET_POS = 0x20,  // top-left at (x, y), kept inside the work area of the nearest monitor
};

// The size callers write into cbSize: the record's size as its seven 32-bit words, whatever the
// size of a pointer here.
inline constexpr uint32_t kVXMsgBoxParamsSize = 28;

struct VX_MSGBOX_PARAMS {
    uint32_t cbSize = kVXMsgBoxParamsSize;
    uint32_t uFlags = 0;
    uint32_t uSeconds = 0;  // with VX_MSGBOX_TIMEOUT
    const char* pcszCheckBoxText = nullptr;  // with VX_MSGBOX_CHECKBOX
    uint32_t* puValue = nullptr;  // read for the first state (non-zero: checked), written on every click
    int32_t x = 0, y = 0;  // with VX_MSGBOX_SET_POS
};

// Shows the box and answers the id of the button that closed it (the default button's when the
// countdown ends), or -1 with the last error EINVAL and nothing shown when the parameters are
// invalid: no record or cbSize other than 28 ("Invalid pointer given"), a check box without its
// text or value ("Invalid puValue or pcszCheckBoxText"), or VX_MSGBOX_SET_POS with
// VX_MSGBOX_CENTER; the reason goes to the log as a warning. The caption must not be empty.
int VXMessageBox(plat::HWND owner, const std::string& text, const std::string& caption, uint32_t style,
                 const VX_MSGBOX_PARAMS* params);
