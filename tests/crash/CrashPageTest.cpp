// The crash page and its report: the whole page for known values, escaping of every inserted
// text (a hostile value stays text and reads back unchanged), the stack items, and the fixed
// buffers that keep the report's texts.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "crash/CrashPage.h"
#include "crash/CrashText.h"
#include "tests/crash/PageReader.h"

namespace {

// Collects every byte the page writer emits into one string, so a test can compare the whole page
// or hand it to the page reader functions.
class CTextSink final : public ICrashPageSink {
public:
    // Appends exactly size bytes per call; the writer may call this many times for one page, and
    // the pieces simply concatenate.
    void Write(const char* data, size_t size) override { text.append(data, size); }
    std::string text;
};

// Runs WriteEscaped on one value through a fresh sink and returns only that output, so each
// escaping case is checked on its own.
std::string Escaped(const std::string& value)
{
    CTextSink sink;
    WriteEscaped(sink, value.c_str());
    return sink.text;
}

// The function name is copied with snprintf, which truncates to the array and terminates it, so a
// long name cannot overrun frame.function; module is stored as given, null included.
plat::CrashFrame Frame(uintptr_t address, const char* module, uintptr_t moduleOffset, const char* function,
                       uintptr_t functionOffset)
{
    plat::CrashFrame frame;
    frame.address = address;
    frame.module = module;
    frame.moduleOffset = moduleOffset;
    std::snprintf(frame.function, sizeof frame.function, "%s", function);
    frame.functionOffset = functionOffset;
    return frame;
}

TEST(CrashPage, WholePageForKnownValues)
{
    // Two threads: the first has a symbolised frame and a bare-address frame, the second none, so
    // the expected page shows both item forms and an empty stack element.
    plat::CrashStacks stacks;
    stacks.threadCount = 2;
    stacks.threads[0].frameCount = 2;
    stacks.threads[0].frames[0] = Frame(0x7f0000001234, "/opt/q/libquilvolite.so", 0x1234, "_Z3Foov", 0x1c);
    // With no module the item falls back to the address alone, zero-padded to 16 hex digits: 0x10
    // becomes 0x0000000000000010 in the expected text.
    stacks.threads[0].frames[1] = Frame(0x10, nullptr, 0, "", 0);
    stacks.threads[1].frameCount = 0;  // a thread that did not answer

    SCrashReport report;
    report.email = "a@b.example";
    report.productName = "Guide";
    report.version = "1.0.0";
    report.build = "42";
    report.systemVersion = "Linux 6.1 (#1) x86_64; Debian";
    report.reason = "SIGSEGV: address not mapped at 0x0000000000000010";
    report.registers = "RAX=0000000000000001 RBX=0000000000000002";
    report.stacks = &stacks;
    CTextSink sink;
    WriteCrashPage(sink, report);

    // The whole page byte for byte, CRLFs included; productid is 4 though the report sets no such
    // field, so that value comes from the writer, and systemVersion is written into the
    // windows-version element.
    const std::string expected =
        "<html>"
        "<head><style>"
        "BODY { FONT-SIZE: 10pt; COLOR: #000000; FONT-FAMILY: Verdana, Helvetica, Arial, sans-serif; BACKGROUND-COLOR: #ffffff; }"
        "P { FONT-SIZE: 10pt; COLOR: #000000; }"
        "H1 { FONT-SIZE: 16pt; COLOR: #4A7BA6; FONT-WEIGHT: bold; MARGIN-TOP: 10; MARGIN-BOTTOM: 0 }"
        "H2 { FONT-SIZE: 13pt; COLOR: #4A7BA6; FONT-WEIGHT: bold; MARGIN-TOP: 20; MARGIN-BOTTOM: 0 }"
        "H3 { FONT-SIZE: 11pt; COLOR: #4A7BA6; FONT-WEIGHT: bold; MARGIN-TOP: 10; MARGIN-BOTTOM: 0 }"
        "</style></head>"
        "<body>"
        "\r\n<h1>Sorry, Quilvo Lite has terminated unexpectedly</h1><h2>To help us locate and fix this problem, please submit the following error report.</h2><p>The only information sent is that which is shown below, this information is used only to find the problem and possibly contact you if the development team need to find out more</p><p>If you are concerned about privacy, please read our <a href='https://quilvolite.net/general/privacy.shtml'>Privacy Statement</a> and rest assured that we will not sell or share any information about you in any way.</p>"
        "<p><a href='https://help.quilvolite.net/showtopic.asp?topic=what_if_quilvo_lite_crashes'>Read about why you should <b>Send the crash report</b></a>"
        "<br><form method='POST' action='https://crash.quilvolite.net/product_error.asp'>"
        "\r\n<p><b>What were you doing at the time this problem occurred:</b><br>"
        "\r\n<textarea rows=3 cols=100 name='doing'></textarea></p>"
        "\r\n<p><b>If you would like us to contact you for more information, please type your e-mail:</b><br>"
        "\r\n<input type='text' name='email' value='a@b.example' size='80' maxlength='255'>"
        "\r\n<input type='hidden' name='version' value='1.0.0'>"
        "\r\n<input type='hidden' name='build' value='42'>"
        "\r\n<input type='hidden' name='reason' value='SIGSEGV: address not mapped at 0x0000000000000010'>"
        "\r\n<input type='hidden' name='productid' value='4'><input type='hidden' name='productname' value='Guide'>"
        "\r\n<p><b>For your information, this is the information that will be sent to our developers:</b><br>"
        "\r\n<textarea rows=20 cols=100 name='reportxml'>"
        "\r\n<email>a@b.example</email>"
        "\r\n<productid>4</productid>"
        "\r\n<productname>Guide</productname>"
        "\r\n<version>1.0.0</version>"
        "\r\n<build>42</build>"
        "\r\n<windows-version>Linux 6.1 (#1) x86_64; Debian</windows-version>"
        "\r\n<reason>SIGSEGV: address not mapped at 0x0000000000000010</reason>"
        "\r\n<registers>RAX=0000000000000001 RBX=0000000000000002</registers>"
        "\r\n<stack>\r\n<stack-item>/opt/q/libquilvolite.so+0x1234 _Z3Foov+0x1c</stack-item>\r\n<stack-item>0x0000000000000010</stack-item>\r\n</stack>"
        "\r\n<stack>\r\n</stack>"
        "</textarea></p>"
        "<br><input type='submit' value='Send Crash Report' name='submit'>"
        "</form>"
        "</body></html>";
    EXPECT_EQ(sink.text, expected);
    // Beyond the exact text, MarkupProblems checks that tags nest and close and that every '&'
    // starts a reference.
    EXPECT_EQ(MarkupProblems(sink.text), "");
}

TEST(CrashPage, NullTextsLeaveTheirPlacesEmpty)
{
    CTextSink sink;
    // A default report has null texts and no stacks; each text place must still be written, empty,
    // and no stack element may appear.
    WriteCrashPage(sink, SCrashReport{});
    // FieldValue answers "<missing>" when the field is absent, so "" here shows the field is
    // written with an empty value.
    EXPECT_EQ(FieldValue(sink.text, "email"), "");
    EXPECT_EQ(ReportElement(sink.text, "reason"), "");
    EXPECT_EQ(ReportElement(sink.text, "productid"), "4");
    EXPECT_TRUE(ReportStacks(sink.text).empty());
    EXPECT_EQ(MarkupProblems(sink.text), "");
}

TEST(CrashPage, EscapesForTextAndAttributes)
{
    struct Case {
        std::string in, out;
    };
    // Worked case: E2 82 AC has payload bits 0x2, 0x02 and 0x2C, so 2*4096 + 2*64 + 44 = 8364.
    // Bytes that cannot form a valid character, whether overlong, surrogate or cut short, and
    // control characters other than tab, CR and LF, each become one 65533 reference per byte.
    const Case cases[] = {
        {"<b>x&", "&lt;b&gt;x&amp;"},
        {"it's \"quoted\"", "it&#39;s &quot;quoted&quot;"},
        {"plain text 0-9 /+=", "plain text 0-9 /+="},
        {"caf\xC3\xA9", "caf&#233;"},  // two bytes, one code point
        {"\xE2\x82\xAC 5", "&#8364; 5"},  // three bytes
        {"\xF0\x9F\x98\x80", "&#128512;"},  // four bytes
        {"a\xFF"
         "b",
         "a&#65533;b"},  // a byte that starts nothing
        {"end\xC3", "end&#65533;"},  // a character cut short
        {"\xC3(", "&#65533;("},  // a lead byte without its tail
        {"\xC0\xAF", "&#65533;&#65533;"},  // an overlong form of "/"
        {"\xED\xA0\x80", "&#65533;&#65533;&#65533;"},  // a surrogate
        {"bell\x07 del\x7F", "bell&#65533; del&#65533;"},  // control characters
        {"tab\tline\r\n", "tab\tline\r\n"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Escaped(c.in), c.out) << c.in;
    EXPECT_EQ(Escaped(std::string()), "");
    CTextSink sink;
    // A null pointer writes nothing, which is what lets null report texts leave empty places.
    WriteEscaped(sink, nullptr);
    EXPECT_EQ(sink.text, "");
}

// Every inserted text, made to break out of its place, stays the text it was: the page still
// parses, and the form fields and the report give the values back unchanged.
TEST(CrashPage, HostileValuesStayText)
{
    // The value tries to end an attribute with a quote, open a tag, close the text area and a
    // stack item, and carries a ready-made "&amp;" that must read back literally; the final two
    // bytes must round-trip through a numeric reference.
    const std::string hostile = "x' onmouseover='alert(1)'><script>&amp;</textarea></stack-item>\"\xC3\xA9";
    plat::CrashStacks stacks;
    stacks.threadCount = 1;
    stacks.threads[0].frameCount = 1;
    // Module and function also hold markup characters, so stack items must be escaped like the
    // other texts.
    stacks.threads[0].frames[0] = Frame(0x5000, "/home/u/<odd> & 'dir'/lib.so", 0x40, "f<int>", 8);
    SCrashReport report;
    report.email = hostile.c_str();
    report.productName = hostile.c_str();
    report.version = hostile.c_str();
    report.build = hostile.c_str();
    report.systemVersion = hostile.c_str();
    report.reason = hostile.c_str();
    report.registers = hostile.c_str();
    report.stacks = &stacks;
    CTextSink sink;
    WriteCrashPage(sink, report);

    EXPECT_EQ(MarkupProblems(sink.text), "") << sink.text;
    // FieldValue and ReportElement decode references, so equality with the raw value shows
    // escaping and decoding are exact inverses in each place.
    for (const char* field : {"email", "version", "build", "reason", "productname"})
        EXPECT_EQ(FieldValue(sink.text, field), hostile) << field;
    for (const char* element : {"email", "productname", "version", "build", "windows-version", "reason", "registers"})
        EXPECT_EQ(ReportElement(sink.text, element), hostile) << element;
    const auto read = ReportStacks(sink.text);
    ASSERT_EQ(read.size(), 1u);
    // The function offset 8 prints as +0x8: offsets are hex without padding, unlike a bare
    // address.
    EXPECT_EQ(read[0], std::vector<std::string>{"/home/u/<odd> & 'dir'/lib.so+0x40 f<int>+0x8"});
}

TEST(CrashPage, StackItems)
{
    struct Case {
        plat::CrashFrame frame;
        std::string text;
    };
    // Cases: module with function, module with an empty function (function part dropped), no
    // module (address only), and address zero, which still prints padded rather than empty.
    const Case cases[] = {
        {Frame(0x7f12, "/usr/lib/libc.so.6", 0x29d90, "__libc_start_call_main", 0x80),
         "/usr/lib/libc.so.6+0x29d90 __libc_start_call_main+0x80"},
        {Frame(0x55aa, "/opt/q/QuilvoLite", 0x1f00, "", 0), "/opt/q/QuilvoLite+0x1f00"},
        {Frame(0x10, nullptr, 0, "", 0), "0x0000000000000010"},
        {Frame(0, nullptr, 0, "", 0), "0x0000000000000000"},
    };
    for (const Case& c : cases) {
        // 512 bytes hold every expected item here, so no case is cut.
        plat::FixedText<512> text;
        FormatStackItem(c.frame, text);
        EXPECT_EQ(text.Text(), c.text);
    }
}

TEST(CrashPage, KeepsAtMostThirtyItemsAStack)
{
    plat::CrashStacks stacks;
    stacks.threadCount = 3;
    for (size_t t = 0; t < 3; ++t) {
        stacks.threads[t].frameCount = plat::kMaxCrashFrames;
        for (size_t f = 0; f < plat::kMaxCrashFrames; ++f)
            stacks.threads[t].frames[f] = Frame(0x1000 * (t + 1) + f, nullptr, 0, "", 0);
    }
    // An inflated frameCount must be clamped to the frame array, so thread 1 still yields
    // kMaxCrashFrames items.
    stacks.threads[1].frameCount = 1000;  // never more than the frames there are
    SCrashReport report;
    report.stacks = &stacks;
    CTextSink sink;
    WriteCrashPage(sink, report);
    const auto read = ReportStacks(sink.text);
    ASSERT_EQ(read.size(), 3u);
    for (const auto& items : read)
        EXPECT_EQ(items.size(), plat::kMaxCrashFrames);
    EXPECT_EQ(read[2][0], "0x0000000000003000");
}

TEST(CrashText, KeepsTheLastTextWholeAndCutsAtCharacters)
{
    // Set replaces the stored text; an empty string leaves an empty text rather than the previous
    // one.
    CCrashText text("initial");
    EXPECT_STREQ(text.Get(), "initial");
    text.Set("second");
    EXPECT_STREQ(text.Get(), "second");
    text.Set("");
    EXPECT_STREQ(text.Get(), "");

    // 510 ASCII bytes and a two-byte character do not fit in 511: the character goes whole.
    std::string long_(CCrashText::kCapacity - 2, 'a');
    // Nothing after the dropped character is kept, so the result is exactly the ASCII prefix.
    text.Set(long_ + "\xC3\xA9" + "tail");
    EXPECT_EQ(std::string(text.Get()), long_);
    // Plain ASCII is cut at kCapacity - 1 bytes, one byte being kept for the terminator.
    text.Set(std::string(2000, 'b'));
    EXPECT_EQ(std::string(text.Get()), std::string(CCrashText::kCapacity - 1, 'b'));
}

}  // namespace
