// The crash page, piece by piece. Lines of the page end in CR LF.
#include "crash/CrashPage.h"

#include "foundation/DeploymentKeys.h"

namespace {

// Paths that WriteAddress appends to the hosts from DeploymentKeys. Each starts with "/" because
// nothing is put between host and path.
constexpr char kPrivacyPage[] = "/general/privacy.shtml";
constexpr char kHelpTopic[] = "/showtopic.asp?topic=what_if_quilvo_lite_crashes";
constexpr char kReportEndpoint[] = "/product_error.asp";

// Writes a constant text unescaped. Only the page's own markup goes through here; every inserted
// value goes through WriteEscaped instead.
void Write(ICrashPageSink& sink, const char* text)
{
    sink.Write(text, plat::SafeLength(text));
}

// "https://host/path", unescaped: the parts are our own constants.
void WriteAddress(ICrashPageSink& sink, const char* host, const char* path)
{
    Write(sink, "https://");
    Write(sink, host);
    Write(sink, path);
}

// Decodes one UTF-8 character at text; answers its code point (U+FFFD for a byte that starts
// no valid character) and advances text past what it used.
uint32_t NextCodePoint(const unsigned char*& text)
{
    const unsigned char lead = *text++;
    if (lead < 0x80)
        return lead;
    int more = 0;
    uint32_t value = 0, minimum = 0;
    // The lead byte's top bits give the sequence length: 110xxxxx adds one byte, 1110xxxx two,
    // 11110xxx three. A stray continuation byte (10xxxxxx) or a byte of 0xF8 or above falls to the
    // else branch, so only that one byte is used up.
    if ((lead & 0xE0) == 0xC0)
        more = 1, value = lead & 0x1F, minimum = 0x80;
    else if ((lead & 0xF0) == 0xE0)
        more = 2, value = lead & 0x0F, minimum = 0x800;
    else if ((lead & 0xF8) == 0xF0)
        more = 3, value = lead & 0x07, minimum = 0x10000;
    else
        return 0xFFFD;
    const unsigned char* p = text;
    // A terminating NUL fails the continuation test, so a sequence cut short by the end of the
    // string stops here and never reads past it. On failure, text has moved past the lead byte
    // only, so the next call decodes the offending byte again.
    for (int i = 0; i < more; ++i, ++p) {
        if ((*p & 0xC0) != 0x80)
            return 0xFFFD;  // the bytes read so far stand for one bad character
        value = value << 6 | (*p & 0x3F);
    }
    // The minimum rejects overlong forms: C0 80 gives 0, which is below 0x80. A valid case is E2
    // 82 AC: 0x2, then 0x82, then 0x20AC, which is at least 0x800 and is accepted, and text moves
    // past all three bytes.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0xFFFD;
    text = p;
    return value;
}

void WriteStack(ICrashPageSink& sink, const plat::CrashThreadStack& stack)
{
    Write(sink, "\r\n<stack>");
    // The count is clamped, so at most kMaxCrashFrames frames are read even when the captured
    // frameCount is larger.
    const size_t count = stack.frameCount < plat::kMaxCrashFrames ? stack.frameCount : plat::kMaxCrashFrames;
    for (size_t i = 0; i < count; ++i) {
        // The item is a fixed buffer on the stack, so nothing is allocated in the crash. Module
        // paths and symbol names are outside text, so the item is escaped.
        plat::FixedText<1536> item;
        FormatStackItem(stack.frames[i], item);
        Write(sink, "\r\n<stack-item>");
        WriteEscaped(sink, item.Text());
        Write(sink, "</stack-item>");
    }
    Write(sink, "\r\n</stack>");
}

// A text of the page: the opening, the escaped value, the closing.
void WriteField(ICrashPageSink& sink, const char* opening, const char* value, const char* closing)
{
    Write(sink, opening);
    WriteEscaped(sink, value);
    Write(sink, closing);
}

}  // namespace

void WriteEscaped(ICrashPageSink& sink, const char* text)
{
    // A null text writes nothing, which is how SCrashReport's null fields come out empty.
    if (!text)
        return;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    while (*p) {
        // A run of characters that need nothing goes out in one piece.
        const unsigned char* start = p;
        // NUL stops this loop too, because it is below 0x20. Sending a whole run in one sink.Write
        // keeps the number of writes to the page file down.
        while (*p >= 0x20 && *p < 0x7F && *p != '&' && *p != '<' && *p != '>' && *p != '"' && *p != '\'')
            ++p;
        if (p != start)
            sink.Write(reinterpret_cast<const char*>(start), static_cast<size_t>(p - start));
        if (!*p)
            break;
        switch (*p) {
        case '&':
            Write(sink, "&amp;");
            ++p;
            continue;
        case '<':
            Write(sink, "&lt;");
            ++p;
            continue;
        case '>':
            Write(sink, "&gt;");
            ++p;
            continue;
        case '"':
            Write(sink, "&quot;");
            ++p;
            continue;
        case '\'':
            Write(sink, "&#39;");
            ++p;
            continue;
        // Tab, CR and LF keep the report's line breaks, so they pass through as they are.
        case '\t':
        case '\r':
        case '\n':
            sink.Write(reinterpret_cast<const char*>(p), 1);
            ++p;
            continue;
        }
        // A control character (DEL included) or a character past ASCII.
        const uint32_t codePoint = *p < 0x80 ? (++p, 0xFFFD) : NextCodePoint(p);
        // The longest reference, "&#1114111;" for U+10FFFF, is 10 characters and fits.
        plat::FixedText<16> reference;
        reference.Append("&#").AppendUnsigned(codePoint).Append(';');
        sink.Write(reference.Text(), reference.Length());
    }
}

void FormatStackItem(const plat::CrashFrame& frame, plat::TextBuffer& out)
{
    // A frame outside any module has only its address. A module frame gets the function part only
    // when the symbols named the function.
    if (!frame.module) {
        out.Append("0x").AppendHex(frame.address, 16);
        return;
    }
    out.Append(frame.module).Append("+0x").AppendHex(frame.moduleOffset);
    if (frame.function[0])
        out.Append(' ').Append(frame.function).Append("+0x").AppendHex(frame.functionOffset);
}

void WriteCrashPage(ICrashPageSink& sink, const SCrashReport& report)
{
    Write(sink, "<html>");
    Write(sink, "<head><style>");
    Write(sink, "BODY { FONT-SIZE: 10pt; COLOR: #000000; FONT-FAMILY: Verdana, Helvetica, Arial, sans-serif; "
                "BACKGROUND-COLOR: #ffffff; }");
    Write(sink, "P { FONT-SIZE: 10pt; COLOR: #000000; }");
    Write(sink, "H1 { FONT-SIZE: 16pt; COLOR: #4A7BA6; FONT-WEIGHT: bold; MARGIN-TOP: 10; MARGIN-BOTTOM: 0 }");
    Write(sink, "H2 { FONT-SIZE: 13pt; COLOR: #4A7BA6; FONT-WEIGHT: bold; MARGIN-TOP: 20; MARGIN-BOTTOM: 0 }");
    Write(sink, "H3 { FONT-SIZE: 11pt; COLOR: #4A7BA6; FONT-WEIGHT: bold; MARGIN-TOP: 10; MARGIN-BOTTOM: 0 }");
    Write(sink, "</style></head>");
    Write(sink, "<body>");
    Write(sink, "\r\n<h1>Sorry, Quilvo Lite has terminated unexpectedly</h1><h2>To help us locate and fix this "
                "problem, please submit the following error report.</h2><p>The only information sent is that which "
                "is shown below, this information is used only to find the problem and possibly contact you if the "
                "development team need to find out more</p><p>If you are concerned about privacy, please read our "
                "<a href='");
    WriteAddress(sink, kWebSiteHost, kPrivacyPage);
    Write(sink, "'>Privacy Statement</a> and rest assured that we will not sell or share any information about you "
                "in any way.</p>");
    Write(sink, "<p><a href='");
    WriteAddress(sink, kHelpDeskHost, kHelpTopic);
    Write(sink, "'>Read about why you should <b>Send the crash report</b></a>");
    // The form stays open until after the report textarea, so the posted data includes reportxml
    // along with the fields typed or hidden above it.
    Write(sink, "<br><form method='POST' action='");
    WriteAddress(sink, kCrashReportHost, kReportEndpoint);
    Write(sink, "'>");
    Write(sink, "\r\n<p><b>What were you doing at the time this problem occurred:</b><br>");
    Write(sink, "\r\n<textarea rows=3 cols=100 name='doing'></textarea></p>");
    Write(sink, "\r\n<p><b>If you would like us to contact you for more information, please type your e-mail:</b><br>");
    // Values sit inside single-quoted attributes. WriteEscaped turns ' into &#39;, so a value
    // cannot end the attribute early.
    WriteField(sink, "\r\n<input type='text' name='email' value='", report.email, "' size='80' maxlength='255'>");
    WriteField(sink, "\r\n<input type='hidden' name='version' value='", report.version, "'>");
    WriteField(sink, "\r\n<input type='hidden' name='build' value='", report.build, "'>");
    WriteField(sink, "\r\n<input type='hidden' name='reason' value='", report.reason, "'>");
    WriteField(sink,
               "\r\n<input type='hidden' name='productid' value='4'><input type='hidden' name='productname' value='",
               report.productName, "'>");
    Write(sink, "\r\n<p><b>For your information, this is the information that will be sent to our developers:</b><br>");
    // The report is text inside the textarea, so an escaped "</textarea>" in a reason cannot close
    // it. The browser decodes the references, so the posted text carries the original characters.
    Write(sink, "\r\n<textarea rows=20 cols=100 name='reportxml'>");
    WriteField(sink, "\r\n<email>", report.email, "</email>");
    Write(sink, "\r\n<productid>4</productid>");
    WriteField(sink, "\r\n<productname>", report.productName, "</productname>");
    WriteField(sink, "\r\n<version>", report.version, "</version>");
    WriteField(sink, "\r\n<build>", report.build, "</build>");
    WriteField(sink, "\r\n<windows-version>", report.systemVersion, "</windows-version>");
    WriteField(sink, "\r\n<reason>", report.reason, "</reason>");
    WriteField(sink, "\r\n<registers>", report.registers, "</registers>");
    // Null stacks write no stack elements. threadCount is bounded by kMaxCrashThreads for the same
    // reason as the frame count.
    if (report.stacks)
        for (size_t i = 0; i < report.stacks->threadCount && i < plat::kMaxCrashThreads; ++i)
            WriteStack(sink, report.stacks->threads[i]);
    // The textarea and paragraph are closed before the submit button, which is still inside the
    // form.
    Write(sink, "</textarea></p>");
    Write(sink, "<br><input type='submit' value='Send Crash Report' name='submit'>");
    Write(sink, "</form>");
    Write(sink, "</body></html>");
}
