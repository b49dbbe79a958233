// Global functions of the theme script that need no application: escapeHTML, through which
// programme and channel texts go into markup.
#include "script/GlobalFunctions.h"
#include "tests/script/ScriptTestSupport.h"

namespace {

// This fixture only adds the global functions to the engine set up by ScriptTest.
class GlobalFunctionsTest : public ScriptTest {
protected:
    void SetUp() override
    {
        ScriptTest::SetUp();
        ASSERT_TRUE(DefineGlobalFunctions(m_engine));
    }
};

TEST_F(GlobalFunctionsTest, EscapeHTMLWritesTheFiveMarkupCharactersAsReferences)
{
    ASSERT_TRUE(m_engine.RunText("var title = escapeHTML('Tom & \"Jerry\" <b>it\\'s</b> \\u00c7a &amp;');\n"
                                 "var number = escapeHTML(5);\n"
                                 "var none = escapeHTML(null) + '|' + escapeHTML(undefined);\n",
                                 "escape.js"))
        << m_engine.AllReports();
    // The script's U+00C7 comes back as its two UTF-8 bytes, so the text is converted to UTF-8
    // when it is read out.
    EXPECT_EQ(Global("title"), "Tom &amp; &quot;Jerry&quot; &lt;b&gt;it&#39;s&lt;/b&gt; \xC3\x87"
                               "a &amp;amp;");
    EXPECT_EQ(Global("number"), "5");
    // null and undefined both turn into empty text, so only the separator remains.
    EXPECT_EQ(Global("none"), "|");
}

TEST_F(GlobalFunctionsTest, EscapeHTMLWithoutATextIsAScriptError)
{
    // A missing argument throws an error that script can catch. The run still completes, and the
    // error's message is the argument-count report.
    ASSERT_TRUE(m_engine.RunText("var message = 'none';\n"
                                 "try { escapeHTML(); } catch (e) { message = e.message; }\n",
                                 "missing.js"))
        << m_engine.AllReports();
    EXPECT_EQ(Global("message"), "escapeHTML - Incorrect number of arguments (needed: 1, got: 0)");
}

}  // namespace
