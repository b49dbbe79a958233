// The XML element model, the writers and the KRXML parser.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/FileUtils.h"
#include "foundation/KRXML.h"
#include "foundation/LightXML.h"
#include "platform/File.h"
#include "platform/Process.h"
#include "tests/support/ScratchFolder.h"

namespace {

using KRXML::CElement;
using KRXML::CElementPtr;

// Parses NUL-terminated text, passing -1 as the length, with the third argument false, so a parse
// error returns false instead of throwing (see MalformedInputNamesLineAndColumn). EXPECT_TRUE is
// used rather than ASSERT_TRUE because gtest's ASSERT macros can only be used in functions
// returning void.
CElementPtr Parse(const std::string& text)
{
    CElement* root = nullptr;
    EXPECT_TRUE(KRXML::ParseText(text.c_str(), -1, false, root)) << text;
    // On failure the parser leaves root null, so the returned pointer is empty and a test that
    // dereferences it stops there.
    return CElementPtr(root);
}

class XMLFiles : public ::testing::Test {
protected:
    // Each call writes the same out.xml in the scratch folder and reads it back whole.
    // NonAsciiTextSurvivesEveryStyle relies on that file still holding the last text saved when it
    // parses the file directly.
    std::string Saved(const CElement* element, XMLStyle style)
    {
        const std::string path = m_folder + "out.xml";
        EXPECT_TRUE(KRXML::SaveFile(element, path, style));
        std::string text;
        EXPECT_TRUE(ReadWholeFile(path, text));
        return text;
    }
    // Declared before m_folder on purpose: members are initialized in declaration order, and
    // m_folder's initializer calls m_scratch.Path(), so the folder object must already be built.
    CScratchFolder m_scratch;
    const std::string m_folder = m_scratch.Path();
};

TEST(XMLElement, PathsFindCreateAndRemove)
{
    CElementPtr root(new CElement());
    CElement* response = root->AddChild("response");
    CElement* latest = response->AddChild("latest-version");
    response->AddChild("latest-version");  // a later namesake is never found first

    EXPECT_EQ(root->FindPath("response|latest-version"), latest);
    EXPECT_EQ(root->FindPath("response|missing"), nullptr);
    EXPECT_EQ(root->FindPath("missing|latest-version"), nullptr);
    // An empty path names the element it is asked on, here the root itself.
    EXPECT_EQ(root->FindPath(""), root.get());
    EXPECT_EQ(root->FindChild("Response"), nullptr) << "element names keep their case";

    // Nine characters of "response|" plus 1020 of 'x' make 1029. FindOrCreatePath rejects a path
    // this long before creating anything, so response keeps its two children.
    const std::string tooLong = "response|" + std::string(1020, 'x');
    EXPECT_EQ(root->FindOrCreatePath(tooLong), nullptr);
    EXPECT_EQ(response->GetChildren().size(), 2u) << "an over-long path creates nothing";

    // Reuses the existing response and creates a and then b under it, leaving response with the
    // two latest-version children plus a, which gives the count of three checked below.
    CElement* created = root->FindOrCreatePath("response|a|b");
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created->m_strName, "b");
    EXPECT_EQ(root->FindOrCreatePath("response|a|b"), created) << "existing parts are reused";
    EXPECT_EQ(response->GetChildren().size(), 3u);

    // Removing a takes its subtree with it, so b can no longer be found. A second removal finds
    // nothing and returns false.
    EXPECT_TRUE(root->RemovePath("response|a"));
    EXPECT_EQ(root->FindPath("response|a|b"), nullptr);
    EXPECT_FALSE(root->RemovePath("response|a"));
    EXPECT_FALSE(root->RemovePath("")) << "a root has no parent to leave";

    // RemoveChild returns false for an element that is not among the children and leaves it to its
    // own pointer, which still releases it.
    CElementPtr stranger(new CElement("x"));
    EXPECT_FALSE(root->RemoveChild(stranger.get()));
}

// Reference counting: new gives the root one reference, which Release gives back. The extra AddRef
// on the child keeps it readable after the tree's last holder is gone, and the closing Release
// balances that AddRef.
TEST(XMLElement, ElementsOutliveTheirParentWhileReferenced)
{
    CElement* root = new CElement();
    CElement* child = root->AddChild("kept");
    child->AddRef();
    KRXML::CElementIterator children(root);
    root->Release();  // the iterator still holds the root
    EXPECT_EQ(children.Next(), child);
    EXPECT_EQ(children.Next(), nullptr);
    EXPECT_EQ(child->m_strName, "kept");
    child->Release();
}

TEST(XMLElement, AttributesIgnoreCaseAndKeepOneEntry)
{
    CElementPtr e(new CElement("e"));
    // Setting "ID" after "id" updates the one entry's value to "2" but keeps the first spelling of
    // the name. Lookups ignore case, and a prefix such as "i" does not match.
    e->SetAttribute("id", "1");
    e->SetAttribute("ID", "2");
    ASSERT_EQ(e->GetAttributes().size(), 1u);
    EXPECT_EQ(e->GetAttributes()[0].m_strName, "id");
    EXPECT_STREQ(e->GetAttribute("Id"), "2");
    EXPECT_EQ(e->GetAttribute("i"), nullptr);

    // All 32 bits set are stored as 4294967295 and read into an int32_t as -1. The lookup name "N"
    // matches "n" because case is ignored.
    e->SetAttributeInt("n", static_cast<uint32_t>(-1));
    EXPECT_STREQ(e->GetAttribute("n"), "4294967295");
    int32_t n = 0;
    ASSERT_TRUE(e->GetAttributeInt("N", n));
    EXPECT_EQ(n, -1);

    // A true bool is written as "1".
    e->SetAttributeBool("flag", true);
    EXPECT_STREQ(e->GetAttribute("flag"), "1");
    bool flag = false;
    EXPECT_TRUE(e->GetAttributeBool("flag", flag));
    EXPECT_TRUE(flag);
    flag = true;
    // A missing attribute returns false. The integer case below also shows that the output
    // variable keeps its earlier value (7).
    EXPECT_FALSE(e->GetAttributeBool("absent", flag));
    uint32_t untouched = 7;
    EXPECT_FALSE(e->GetAttributeInt("absent", untouched));
    EXPECT_EQ(untouched, 7u);
}

// The table shows how text becomes a number. Leading blanks are skipped and parsing stops at the
// first non-digit. A sign is accepted, and -5 wraps to 2^32-5 = 4294967291. Anything past
// 4294967295 saturates at that value. Text with no digits, including the empty string, gives 0
// while the call still returns true.
TEST(XMLElement, NumbersReadAsUnsigned32Bit)
{
    const struct {
        const char* text;
        uint32_t value;
    } cases[] = {
        {"42", 42},
        {"  17xyz", 17},
        {"+5", 5},
        {"-5", 4294967291u},
        {"4294967295", 4294967295u},
        {"4294967296", 4294967295u},
        {"99999999999999999999999", 4294967295u},
        {"abc", 0},
        {"", 0},
    };
    CElementPtr e(new CElement("e"));
    for (const auto& c : cases) {
        e->SetAttribute("v", c.text);
        // Starts at 1, so an expected 0 proves the call wrote the value. The bool read below is
        // true exactly when the number is nonzero, so "abc" reads as false.
        uint32_t value = 1;
        ASSERT_TRUE(e->GetAttributeInt("v", value));
        EXPECT_EQ(value, c.value) << '"' << c.text << '"';
        bool b = false;
        e->GetAttributeBool("v", b);
        EXPECT_EQ(b, c.value != 0) << '"' << c.text << '"';
    }
}

TEST(XMLElement, AttributesIterateInTableOrder)
{
    // "A" and "B" fall in buckets 65 and 66; "id" and "at" share bucket 20, newest first.
    CElementPtr e(new CElement("e"));
    for (const char* name : {"B", "id", "A", "at"})
        e->SetAttribute(name, "v");
    std::vector<std::string> order;
    KRXML::CAttributeIterator attributes(e.get());
    while (const CXMLAttribute* a = attributes.Next())
        order.push_back(a->m_strName);
    // The expected order comes from the hash table, not from insertion order (B, id, A, at).
    EXPECT_EQ(order, (std::vector<std::string>{"at", "id", "A", "B"}));
}

// The cases compare both escapers. The five markup characters get named entities, ordinary ASCII
// punctuation stays as it is, and {|}~^` and DEL become decimal references. The KRXML variant
// leaves out tab, CR, LF and 0x01, where the light one writes references. A multibyte sequence
// becomes one reference to its code point, e.g. C3 A9 gives &#233;. Any byte outside a well-formed
// sequence becomes a reference to its own byte value.
TEST(XMLEscape, BothVariantsEscapePerCharacter)
{
    const struct {
        std::string text, full, light;
    } cases[] = {
        {"a<b>&\"'", "a&lt;b&gt;&amp;&quot;&apos;", "a&lt;b&gt;&amp;&quot;&apos;"},
        {"Az09[] -()+,./\\:=?;!*#@$_%", "Az09[] -()+,./\\:=?;!*#@$_%", "Az09[] -()+,./\\:=?;!*#@$_%"},
        {"{|}~^`\x7f", "&#123;&#124;&#125;&#126;&#94;&#96;&#127;", "&#123;&#124;&#125;&#126;&#94;&#96;&#127;"},
        {"a\tb\r\nc\x01", "abc", "a&#9;b&#13;&#10;c&#1;"},
        {"caf\xC3\xA9", "caf&#233;", "caf&#233;"},  // é from its UTF-8 bytes
        {"\xE2\x82\xAC \xF0\x9F\x98\x80", "&#8364; &#128512;", "&#8364; &#128512;"},
        {"\xE9t\xE9", "&#233;t&#233;", "&#233;t&#233;"},  // stray Latin-1 bytes
        {"\xE2\x82", "&#226;&#130;", "&#226;&#130;"},  // cut-off sequence
        {"\xC0\xAF \xED\xA0\x80", "&#192;&#175; &#237;&#160;&#128;",  // overlong, surrogate
         "&#192;&#175; &#237;&#160;&#128;"},
        // U+FFFE and U+FFFF: left out for expat, which refuses them even as references
        {"a\xEF\xBF\xBE"
         "b\xEF\xBF\xBF",
         "ab", "a&#65534;b&#65535;"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(KRXML::EscapeText(c.text), c.full) << c.text;
        EXPECT_EQ(LightXML::EscapeText(c.text), c.light) << c.text;
    }
}

// Written for expat (KRXML's own files, the markers file), every character comes back through
// expat, in element text and attribute values alike, except what XML cannot carry (controls
// other than tab and line breaks, U+FFFE and U+FFFF), which is left out: a reference to one of
// those would make expat refuse the whole file. KRXML's own files keep tabs and line breaks in
// attribute values only. A byte that belongs to no well-formed UTF-8 sequence (a stray Latin-1
// byte, a surrogate's or an overlong encoding, a cut sequence) comes back as the character of
// that value.
TEST(XMLEscape, WrittenForExpatIsReadBackByExpat)
{
    // Encodes a value below 0x100 as UTF-8: one byte below 0x80, otherwise 0xC0|(c>>6) and
    // 0x80|(c&0x3F). For example, 0xE9 gives 0xC3 0xA9.
    const auto latin1 = [](int c) {
        return c < 0x80 ? std::string(1, char(c)) : std::string{char(0xC0 | (c >> 6)), char(0x80 | (c & 0x3F))};
    };
    struct Character {
        std::string written, read;
    };
    std::vector<Character> characters;
    // ASCII characters round-trip, except controls other than tab, LF and CR, whose expected
    // result is empty.
    for (int c = 0; c < 0x80; ++c)
        characters.push_back({latin1(c), c >= ' ' || c == '\t' || c == '\n' || c == '\r' ? latin1(c) : ""});
    // These well-formed multibyte sequences are expected back unchanged.
    for (const char* utf8 : {"\xC2\x80", "\xEF\xBF\xBD", "\xF0\x90\x80\x80", "\xF4\x8F\xBF\xBF"})
        characters.push_back({utf8, utf8});
    for (const char* nonCharacter : {"\xEF\xBF\xBE", "\xEF\xBF\xBF"})
        characters.push_back({nonCharacter, ""});
    // A lone byte from 0x80 to 0xFF is not valid UTF-8 and is expected back as the UTF-8 encoding
    // of that byte's value.
    for (int c = 0x80; c < 0x100; ++c)
        characters.push_back({std::string(1, char(c)), latin1(c)});
    // Each byte of these invalid sequences is expected back separately. For example, "\xC0\xAF"
    // reads as latin1(0xC0) followed by latin1(0xAF).
    for (const std::string_view bytes : {"\xED\xA0\x80", "\xED\xBF\xBF", "\xC0\xAF", "\xF4\x90\x80\x80", "\xEF\xBF"}) {
        std::string read;
        for (const char byte : bytes)
            read += latin1(static_cast<unsigned char>(byte));
        characters.push_back({std::string(bytes), read});
    }
    for (const XMLControls controls : {xmlControlsDropped, xmlControlsForExpat}) {
        for (const Character& character : characters) {
            // Surrounding the character with letters keeps it away from the ends, so only the
            // handling of interior characters is tested.
            const std::string value = "a" + character.written + "b";
            const bool lineBreak = character.written == "\t" || character.written == "\n" || character.written == "\r";
            // In dropped mode a tab or line break vanishes from element text but, as the next line
            // expects, survives in the attribute. For example, "\n" reads as "ab" in the text and
            // "a\nb" in the attribute.
            const std::string inText = lineBreak && controls == xmlControlsDropped ? "ab" : "a" + character.read + "b";
            const std::string inAttribute = "a" + character.read + "b";
            CElementPtr root(new CElement());
            CElement* item = root->AddChild("item");
            item->m_strValue = value;
            item->SetAttribute("v", value);
            std::string written;
            // The root has no name, so only the item element itself is written.
            ASSERT_TRUE(root->WriteChildren(written, xmlCompact, controls));
            CElement* parsed = nullptr;
            ASSERT_TRUE(KRXML::ParseText(written.data(), ptrdiff_t(written.size()), false, parsed))
                << "mode " << controls << ", " << testing::PrintToString(character.written) << ": " << written;
            CElementPtr read(parsed);
            ASSERT_NE(read->FindChild("item"), nullptr);
            EXPECT_EQ(read->FindChild("item")->m_strValue, inText)
                << "mode " << controls << ", " << testing::PrintToString(character.written);
            EXPECT_STREQ(read->FindChild("item")->GetAttribute("v"), inAttribute.c_str())
                << "mode " << controls << ", " << testing::PrintToString(character.written);
        }
    }
}

TEST_F(XMLFiles, ThreeStylesWriteExactly)
{
    CElementPtr root(new CElement());
    CElement* top = root->AddChild("top");
    // B is set before A, but both elements write A first, following the attribute table's order.
    top->SetAttribute("B", "2");
    top->SetAttribute("A", "1");
    CElement* item = top->AddChild("item");
    // The leading and trailing line breaks do not appear in the saved text. The blanks at both
    // ends become &#32; references, while x and the escaped < stay in between.
    item->m_strValue = "\n  x<y  \n";
    item->SetAttribute("k", "v");
    top->AddChild("empty");
    CElement* leaf = top->AddChild("leaf");
    leaf->SetAttribute("A", "a");
    leaf->SetAttribute("B", "b");

    EXPECT_EQ(
        Saved(root.get(), xmlCompact),
        "<top A=\"1\" B=\"2\"><item k=\"v\">&#32;&#32;x&lt;y&#32;&#32;</item><empty /><leaf A=\"a\" B=\"b\" /></top>");
    // Indented style puts one tab per nesting level and a CRLF after each element. Attribute-lines
    // style additionally puts a tab before each attribute and moves every attribute after the
    // first onto its own line, indented by two tabs.
    EXPECT_EQ(Saved(root.get(), xmlIndented), "<top A=\"1\" B=\"2\">\r\n"
                                              "\t<item k=\"v\">&#32;&#32;x&lt;y&#32;&#32;</item>\r\n"
                                              "\t<empty />\r\n"
                                              "\t<leaf A=\"a\" B=\"b\" />\r\n"
                                              "</top>\r\n");
    EXPECT_EQ(Saved(root.get(), xmlAttributeLines), "<top\tA=\"1\"\t\r\n\t\tB=\"2\">\r\n"
                                                    "\t<item\tk=\"v\">&#32;&#32;x&lt;y&#32;&#32;</item>\r\n"
                                                    "\t<empty />\r\n"
                                                    "\t<leaf\tA=\"a\"\t\r\n\t\tB=\"b\" />\r\n"
                                                    "</top>\r\n");
    EXPECT_EQ(Saved(top, xmlCompact),
              "<item k=\"v\">&#32;&#32;x&lt;y&#32;&#32;</item><empty /><leaf A=\"a\" B=\"b\" />")
        << "saving an element writes its children";
    // Saving into a folder that does not exist returns false.
    EXPECT_FALSE(KRXML::SaveFile(root.get(), m_folder + "no/such/folder.xml", xmlCompact));
}

// Values that a parser would change if written as they are, or a trimming writer would cut:
// blanks at the ends or in runs, tabs and line breaks.
const std::string kBlankValues[] = {
    "ordinary",
    "two words",
    "  leading",
    "trailing  ",
    " ",
    "   ",
    "",
    "\ttabs\t",
    "a\tb",
    "line\nbreak",
    "crlf\r\n",
    "\nfeeds\n",
    "\rreturns\r",
    "\r\n",
    "\r\nfirst",
    "inner  runs   here",
    " \t\n\r mixed ",
    "<&\"'> ",
    "caf\xC3\xA9 \xE2\x82\xAC ",
};

TEST_F(XMLFiles, AttributeValuesComeBackExactly)
{
    for (XMLStyle style : {xmlCompact, xmlIndented, xmlAttributeLines}) {
        CElementPtr root(new CElement());
        CElement* list = root->AddChild("list");
        for (const std::string& value : kBlankValues)
            list->AddChild("item")->SetAttribute("value", value);

        // The full variant's file read by expat; what both writers write read by the light parser
        // (the listings server writes the full tree with references, the client reads it light).
        CElementPtr full = Parse(Saved(root.get(), style));
        std::string withReferences;
        // The text is written with every control as a reference so that the light parser can read
        // it. The same text also goes through expat below.
        ASSERT_TRUE(root->WriteChildren(withReferences, style, xmlControlsAsReferences));
        LightXML::CElementPtr light(LightXML::ParseText(withReferences.data(), withReferences.size()));
        CElementPtr fullFromReferences = Parse(withReferences);
        // Both expat trees are checked here. The light tree has a different element type, so it
        // gets its own loop below.
        for (const CElement* read : {full->FindChild("list"), fullFromReferences->FindChild("list")}) {
            ASSERT_NE(read, nullptr);
            // The child count must match the table, so no blank or empty value may merge or lose
            // an item.
            ASSERT_EQ(read->GetChildren().size(), std::size(kBlankValues));
            for (size_t i = 0; i < std::size(kBlankValues); ++i)
                EXPECT_STREQ(read->GetChildren()[i]->GetAttribute("value"), kBlankValues[i].c_str())
                    << "style " << style << ", item " << i;
        }
        const CLightElement* lightList = light->FindChild("list");
        ASSERT_NE(lightList, nullptr);
        ASSERT_EQ(lightList->GetChildren().size(), std::size(kBlankValues));
        for (size_t i = 0; i < std::size(kBlankValues); ++i)
            EXPECT_STREQ(lightList->GetChildren()[i]->GetAttribute("value"), kBlankValues[i].c_str())
                << "light, style " << style << ", item " << i;
    }

    // Blanks between other characters stay readable; the others show as references.
    CElementPtr root(new CElement());
    // Traced with the expected output: the leading blank becomes &#32;, the single blank after "a"
    // stays, the second blank of the run before "c" becomes &#32;, and the tab becomes &#9;.
    root->AddChild("item")->SetAttribute("v", " a b  c\t");
    EXPECT_EQ(Saved(root.get(), xmlCompact), "<item v=\"&#32;a b &#32;c&#9;\" />");
}

// A writer's mode and the parser that reads what it writes: expat reads all three modes, the
// light parser what is written with every control as a reference (LightXML::SaveFile, the
// listings server).
struct SReader {
    XMLControls controls;
    bool light;
};
// Each expat pairing reads one of the three writing modes. The light parser is paired only with
// the all-references mode.
const SReader kReaders[] = {
    {xmlControlsDropped, false},
    {xmlControlsForExpat, false},
    {xmlControlsAsReferences, false},
    {xmlControlsAsReferences, true},
};

// Parses text with the reader's parser and hands the root, of either variant, to check.
template <class Check>
void ReadWith(const SReader& reader, const std::string& text, Check check)
{
    // The light parser returns null on failure. ASSERT_NE is allowed here because this template
    // returns void.
    if (reader.light) {
        LightXML::CElementPtr root(LightXML::ParseText(text.data(), text.size()));
        ASSERT_NE(root, nullptr);
        check(*root);
    } else {
        check(*Parse(text));
    }
}

// Element text comes back whole, blanks, tabs and line breaks at its ends and inside included,
// less what the mode leaves out. Beside children, a parsed element's text also holds the layout
// between them, so there only what lies between the first and last characters that are not white
// space is kept. Either way the document read and saved again is the same bytes.
TEST(XMLElementText, ComesBackWholeThroughEitherParser)
{
    // Covers four readers times three styles. The items under "beside" also get a child, so their
    // text shares the element with layout.
    for (const SReader& reader : kReaders) {
        for (XMLStyle style : {xmlCompact, xmlIndented, xmlAttributeLines}) {
            SCOPED_TRACE(testing::Message() << "mode " << reader.controls << (reader.light ? ", light" : ", expat")
                                            << ", style " << style);
            CElementPtr root(new CElement());
            CElement* alone = root->FindOrCreatePath("list|alone");
            CElement* beside = root->FindOrCreatePath("list|beside");
            for (const std::string& value : kBlankValues) {
                alone->AddChild("item")->m_strValue = value;
                CElement* item = beside->AddChild("item");
                item->m_strValue = value;
                item->AddChild("child")->SetAttribute("k", "v");
            }
            std::string written;
            ASSERT_TRUE(root->WriteChildren(written, style, reader.controls));

            // A generic lambda, because read is a KRXML element for expat and a light element for
            // the light parser.
            ReadWith(reader, written, [&](const auto& read) {
                const auto* readAlone = read.FindPath("list|alone");
                const auto* readBeside = read.FindPath("list|beside");
                ASSERT_TRUE(readAlone && readBeside) << written;
                ASSERT_EQ(readAlone->GetChildren().size(), std::size(kBlankValues));
                ASSERT_EQ(readBeside->GetChildren().size(), std::size(kBlankValues));
                for (size_t i = 0; i < std::size(kBlankValues); ++i) {
                    std::string expected = kBlankValues[i];
                    // In dropped mode the expected value loses every tab, LF and CR.
                    if (reader.controls == xmlControlsDropped)
                        std::erase_if(expected, [](char c) { return c == '\t' || c == '\n' || c == '\r'; });
                    EXPECT_EQ(readAlone->GetChildren()[i]->m_strValue, expected) << "item " << i;
                    // Both sides are trimmed, because the parsed text beside a child also holds
                    // the layout around that child.
                    EXPECT_EQ(xmlmodel::TrimSpace(readBeside->GetChildren()[i]->m_strValue),
                              xmlmodel::TrimSpace(expected))
                        << "item " << i << " beside a child";
                }
                std::string again;
                // Writing the parsed tree again in the same style and mode must reproduce the
                // first output byte for byte.
                ASSERT_TRUE(read.WriteChildren(again, style, reader.controls));
                EXPECT_EQ(again, written);
            });
        }
    }

    // White space at the ends shows as references; inside, blanks stay as they are, except a
    // blank after another blank where the light parser reads.
    const struct {
        XMLControls controls;
        std::string written;
    } formats[] = {
        {xmlControlsDropped, "<t>&#32;a  b&#32;</t>"},
        {xmlControlsForExpat, "<t>&#32;a  b&#9;&#32;</t>"},
        {xmlControlsAsReferences, "<t>&#32;a &#32;b&#9;&#32;</t>"},
    };
    CElementPtr root(new CElement());
    // Traced through the table: the tab is dropped in the first mode and written as &#9; in the
    // other two. Only the all-references mode writes the second blank of the inner run as &#32;.
    root->AddChild("t")->m_strValue = " a  b\t ";
    for (const auto& format : formats) {
        std::string written;
        ASSERT_TRUE(root->WriteChildren(written, xmlCompact, format.controls));
        EXPECT_EQ(written, format.written) << "mode " << format.controls;
    }
}

// A file as the writer wrote it while element text was written trimmed: each parser reads what
// it read then, and the file saved again is the same bytes in every mode.
TEST(XMLElementText, FilesWrittenEarlierReadAndSaveAsBefore)
{
    const std::string earlier = "<markers version=\"2\">\r\n"
                                "\t<marker type=\"3\" name=\"Fish &amp; Chips\">\r\n"
                                "\t\t<title>Fish &amp; Chips &#8212; live</title>\r\n"
                                "\t\t<search>news and not &quot;weather&quot;</search>\r\n"
                                "\t\t<time kind=\"1\" />\r\n"
                                "\t</marker>\r\n"
                                "\t<note>beside\r\n"
                                "\t\t<child />\r\n"
                                "\t</note>\r\n"
                                "</markers>\r\n";
    for (const SReader& reader : kReaders) {
        SCOPED_TRACE(testing::Message() << "mode " << reader.controls << (reader.light ? ", light" : ", expat"));
        ReadWith(reader, earlier, [&](const auto& read) {
            const auto* marker = read.FindPath("markers|marker");
            const auto* note = read.FindPath("markers|note");
            ASSERT_TRUE(marker && note);
            EXPECT_EQ(marker->FindChild("title")->m_strValue, "Fish & Chips \xE2\x80\x94 live");
            EXPECT_EQ(marker->FindChild("search")->m_strValue, "news and not \"weather\"");
            // The expected layout text differs by parser: expat keeps "\n\t\t\n\t", while the
            // light parser is expected to give "beside\r\r".
            EXPECT_EQ(reader.light ? "beside\r\r" : "beside\n\t\t\n\t", note->m_strValue) << "with its layout";
            std::string again;
            // The file is rewritten indented in the reader's own mode, and the output must equal
            // the earlier bytes, references such as &#8212; included.
            ASSERT_TRUE(read.WriteChildren(again, xmlIndented, reader.controls));
            EXPECT_EQ(again, earlier);
        });
    }
}

TEST_F(XMLFiles, NonAsciiTextSurvivesEveryStyle)
{
    const std::string text = "Caf\xC3\xA9 & \xC2\xAB"
                             "dr\xC3\xA9kkar\xC2\xBB \xE2\x82\xAC"
                             "5 <ok> \xF0\x9F\x93\xBA";
    CElementPtr root(new CElement());
    CElement* show = root->FindOrCreatePath("listing|show");
    show->m_strValue = text;
    show->SetAttribute("title", text);
    for (XMLStyle style : {xmlCompact, xmlIndented, xmlAttributeLines}) {
        const std::string saved = Saved(root.get(), style);
        // 0xC3 is the first byte of é's UTF-8 encoding, so its absence shows that the non-ASCII
        // characters were written as references.
        EXPECT_EQ(saved.find('\xC3'), std::string::npos) << "written as references: " << saved;
        CElementPtr again = Parse(saved);
        CElement* read = again->FindPath("listing|show");
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->m_strValue, text);
        // The upper-case name still finds "title", because attribute lookup ignores case.
        EXPECT_STREQ(read->GetAttribute("TITLE"), text.c_str());

        CElement* parsed = nullptr;
        // Reads back the out.xml that Saved just wrote, with the third argument true, so an error
        // would throw.
        ASSERT_TRUE(KRXML::ParseFile(m_folder + "out.xml", true, parsed));
        CElementPtr fromFile(parsed);
        EXPECT_EQ(fromFile->FindPath("listing|show")->m_strValue, text);
    }
}

TEST(KRXMLParse, BuildsTheTreeAsDelivered)
{
    // The declaration says ISO-8859-1, so the raw byte 0xE9 in A2 must arrive as UTF-8 C3 A9. The
    // declaration and the comment add no children, leaving the unnamed root with one child.
    CElementPtr root =
        Parse("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<!-- c --><response a=\"1\" A2='&lt;\xE9'>"
              "<v>text &amp; more</v><v/>tail</response>");
    ASSERT_EQ(root->GetChildren().size(), 1u);
    EXPECT_EQ(root->m_strName, "");
    CElement* response = root->FindChild("response");
    ASSERT_NE(response, nullptr);
    EXPECT_STREQ(response->GetAttribute("a2"), "<\xC3\xA9") << "Latin-1 input arrives as UTF-8";
    // The text after the last child becomes the element's value, separate from the text of the two
    // v children.
    EXPECT_EQ(response->m_strValue, "tail");
    ASSERT_EQ(response->GetChildren().size(), 2u);
    EXPECT_EQ(response->GetChildren()[0]->m_strValue, "text & more");
    EXPECT_EQ(response->GetChildren()[0]->GetParent(), response);
}

TEST(KRXMLParse, MalformedInputNamesLineAndColumn)
{
    // The root pointer starts at a non-null value that is never dereferenced, which proves that a
    // failed parse sets it to nullptr.
    CElement* root = reinterpret_cast<CElement*>(1);
    EXPECT_FALSE(KRXML::ParseText("<a></b>", -1, false, root));
    EXPECT_EQ(root, nullptr);

    const struct {
        std::string text;
        std::string message;
    } cases[] = {
        {"<a></b>", "XML Parse error at line 1, column 5: mismatched tag"},
        {"<a>\n <b>\n  <c x=1/>", "XML Parse error at line 3, column 7: not well-formed (invalid token)"},
        {"", "XML Parse error at line 1, column 0: no element found"},
    };
    for (const auto& c : cases) {
        try {
            // With the third argument true, a parse error throws a heap-allocated CException
            // pointer instead of returning false. The handler checks its code and message, then
            // calls Delete to free it.
            KRXML::ParseText(c.text.data(), static_cast<ptrdiff_t>(c.text.size()), true, root);
            ADD_FAILURE() << "no exception for " << c.text;
        } catch (KRXML::CException* e) {
            EXPECT_EQ(e->m_nCode, 3);
            EXPECT_EQ(std::string(e->GetText()), c.message);
            e->Delete();
        }
        EXPECT_EQ(root, nullptr);
    }
}

TEST(KRXMLParse, NestingIsLimited)
{
    // Builds depth opening tags followed by as many closing tags. For example, depth 2 gives
    // "<e><e></e></e>".
    auto nested = [](int depth) {
        std::string text;
        for (int i = 0; i < depth; ++i)
            text += "<e>";
        for (int i = 0; i < depth; ++i)
            text += "</e>";
        return text;
    };
    CElement* root = nullptr;
    // Exactly kMaxXMLDepth levels must be accepted. The innermost element has no content, so it is
    // written back as "<e />". Depth 3, for example, writes "<e><e><e /></e></e>".
    ASSERT_TRUE(KRXML::ParseText(nested(kMaxXMLDepth).c_str(), -1, false, root));
    CElementPtr kept(root);
    std::string out;
    EXPECT_TRUE(kept->WriteChildren(out, xmlCompact, xmlControlsDropped));
    std::string expected;
    for (int i = 1; i < kMaxXMLDepth; ++i)
        expected += "<e>";
    expected += "<e />";
    for (int i = 1; i < kMaxXMLDepth; ++i)
        expected += "</e>";
    EXPECT_EQ(out, expected);

    // 100000 levels go far past the limit, and the thrown message must mention "nested too
    // deeply".
    const std::string deep = nested(100000);
    try {
        KRXML::ParseText(deep.c_str(), -1, true, root);
        ADD_FAILURE() << "deep nesting parsed";
    } catch (KRXML::CException* e) {
        EXPECT_NE(std::string(e->GetText()).find("nested too deeply"), std::string::npos) << e->GetText();
        e->Delete();
    }
}

}  // namespace
