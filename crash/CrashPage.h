// The crash page "QVLite-Crash.html": an apology, a form whose "Send Crash Report" button posts
// the report to the crash-report service, and the report itself in a text area, shown to the
// user before anything is sent. Every inserted text is escaped. Writing it is async-signal-safe.
#pragma once
#include <cstddef>

#include "platform/CrashStacks.h"
#include "platform/SignalSafe.h"

// Where the page's bytes go: the page file in a crash, a text in tests.
class ICrashPageSink {
public:
    virtual void Write(const char* data, size_t size) = 0;

protected:
    ~ICrashPageSink() = default;
};

// What the page reports. A null text counts as empty.
struct SCrashReport {
    const char* email = nullptr;  // the contact address
    const char* productName = nullptr;  // the application's name as the script last set it
    const char* version = nullptr;
    const char* build = nullptr;
    const char* systemVersion = nullptr;  // kernel and distribution ("windows-version")
    const char* reason = nullptr;
    const char* registers = nullptr;
    const plat::CrashStacks* stacks = nullptr;  // one "stack" each, the crashed thread's first
};

// Writes the whole page.
void WriteCrashPage(ICrashPageSink& sink, const SCrashReport& report);

// Writes the text escaped for HTML text and attribute values alike: & < > " ' as references,
// every character past ASCII as a numeric reference of its code point (a byte that does not
// belong to a UTF-8 character as U+FFFD), and control characters other than tab, CR and LF as
// U+FFFD.
void WriteEscaped(ICrashPageSink& sink, const char* text);

// The text of one stack item, e.g. "/opt/quilvolite/libquilvolite.so+0x1a2b3c
// _ZN17CGuideApplication8RunThemeEv+0x5c": the module and the offset into it, then the function
// and the offset into it when the symbols name it; "0x" and the address alone when no module
// holds it.
void FormatStackItem(const plat::CrashFrame& frame, plat::TextBuffer& out);
