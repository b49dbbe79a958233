// Image and DrawContext as the theme script sees them, system.getImage and theme.getImage, and
// the tray's icon size that themes choose their tray picture by.
#include <cstring>
#include <vector>

#include "images/ThemeImages.h"
#include "script/DrawContextObject.h"
#include "script/GeometryObjects.h"
#include "script/ImageObject.h"
#include "script/SystemObject.h"
#include "script/ThemeObject.h"
#include "script/theme/Theme.h"
#include "tests/images/Fixtures.h"
#include "tests/script/ScriptTestSupport.h"

namespace {

// Copies fixture bytes into a string so they can be written as file contents.
std::string Text(const Bytes& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

// Builds a PNG of the given size from the test pattern, for themes that need a real picture of
// known dimensions.
std::string PngText(int width, int height)
{
    return Text(MakePng(Pattern(width, height, false)));
}

// A GIF of 2 x 2 pixels with two frames shown for 50 and 120 ms.
std::string TwoFrameGif()
{
    // GIF frame delays count hundredths of a second, so the delays 5 and 12 come out as 50 and 120
    // ms. Frame one uses palette index 0 for all four pixels and frame two uses index 1.
    return Text(MakeGif(2, 2, {0xFF0000, 0x0000FF},
                        {{0, 0, 2, 2, std::vector<uint8_t>(4, 0), {}, true, 5},
                         {0, 0, 2, 2, std::vector<uint8_t>(4, 1), {}, true, 12}}));
}

// SetUp writes a theme folder, loads it as the current theme, installs the theme image sources and
// empties the image cache. TearDown removes the sources and clears the cache, so no cached image
// or source carries over into another test.
class ImageObjectsTest : public ScriptTest {
protected:
    void SetUp() override
    {
        ScriptTest::SetUp();
        ASSERT_TRUE(DefineSystemObject(m_engine) && DefineThemeObject(m_engine) && DefineGeometryClasses(m_engine) &&
                    DefineImageClass(m_engine) && DefineDrawContextClass(m_engine));
        // The folder holds an empty theme.velasc next to one PNG, one GIF and two text files that
        // are not pictures.
        m_strFolder = WriteFiles({{"theme.velasc", ""},
                                  {"wide.png", PngText(6, 3)},
                                  {"anim.gif", TwoFrameGif()},
                                  {"readme.txt", "no picture"},
                                  {"other.txt", "no picture either"}});
        // The theme is loaded only after its files exist, since theme.getImage resolves names
        // against the loaded theme's folder.
        ASSERT_TRUE(CTheme::Instance().LoadTheme(m_strFolder));
        SetImageSources(ThemeImageSources());
        // Clearing the cache after the sources are set keeps images from an earlier test out of
        // this one.
        ClearImageCache();
    }
    void TearDown() override
    {
        SetImageSources({});
        ClearImageCache();
        ScriptTest::TearDown();
    }

    // This resets the reports and "result" in the same way as the geometry fixture before the
    // statement runs.
    bool Run(const std::string& strScript)
    {
        m_engine.m_vecReports.clear();
        EXPECT_TRUE(m_engine.RunText("delete globalThis.result;", "reset.js"));
        return m_engine.RunText(strScript, "case.js");
    }

    std::string m_strFolder;
};

// The cases show three behaviours. A text file read as an image gives a 32 x 32 placeholder. Frame
// times outside the frames give 0. When system.getImage fails, or gets exactly two arguments, the
// script ends without any report.
TEST_F(ImageObjectsTest, ImagesFromSystemAndTheme)
{
    const std::string strFile = m_strFolder + "wide.png";
    struct Case {
        std::string strScript;
        bool bRuns;
        const char* pszResult;  // "result" when it runs
        // Unlike the geometry table, each case expects at most one report, matched as a substring.
        const char* pszReport;  // the only report, or "" for none
    } kCases[] = {
        {"var i = theme.getImage('wide.png'); var s = i.getSize();\n"
         "result = [s.cx, s.cy, i.getFrameCount(), i.getFrameTime(0), i instanceof Image].join();",
         true, "6,3,1,0,true", ""},
        {"var i = theme.getImage('anim.gif');\n"
         "result = [i.getFrameCount(), i.getFrameTime(0), i.getFrameTime(1), i.getFrameTime(2),\n"
         "          i.getFrameTime(-1)].join();",
         true, "2,50,120,0,0", ""},
        {"var i = theme.getImage('readme.txt'); var s = i.getSize(); result = [s.cx, s.cy].join();", true, "32,32", ""},
        {"result = 'went on'; var i = theme.getImage('missing.png'); result = typeof i;", true, "undefined",
         "Theme file 'missing.png' not found"},
        {"result = theme.getImage();", false, nullptr, "getImage - Incorrect number of arguments (needed: 1, got: 0)"},
        {"var s = system.getImage('" + strFile + "').getSize(); result = [s.cx, s.cy].join();", true, "6,3", ""},
        {"var s = system.getImage('THEMEIMG:x:anim.gif').getSize(); result = [s.cx, s.cy].join();", true, "2,2", ""},
        {"var s = system.getImage('" + strFile + "', 0, 0).getSize(); result = s.cx;", true, "6", ""},
        // Ends the script without a message: two arguments, or nothing to load.
        {"result = 'before'; result = system.getImage('" + strFile + "', 0);", false, nullptr, ""},
        {"result = 'before'; try { system.getImage('missing.png'); } catch (e) { result = 'caught'; }", false, nullptr,
         ""},
        {"result = system.getImage('other.txt');", false, nullptr, ""},  // no warning icon here
        // The tray's icon size, for the picture drawn for it: the headless tray's 24 pixels.
        {"result = system.getTrayIconSize();", true, "24", ""},
        {"result = system.getTrayIconSize(16);", false, nullptr,
         "getTrayIconSize - Incorrect number of arguments (needed: 0, got: 1)"},
        {"result = new Image();", false, nullptr, "Image objects cannot be created in script"},
        {"result = theme.getImage('wide.png').getSize(1);", false, nullptr,
         "getSize - Incorrect number of arguments (needed: 0, got: 1)"},
        {"result = theme.getImage('wide.png').getFrameTime();", false, nullptr,
         "getFrameTime - Incorrect number of arguments (needed: 1, got: 0)"},
        // draw's argument forms.
        {"result = theme.getImage('wide.png').draw(0, new DrawContext());", false, nullptr,
         "Incorrect number of arguments given"},
        {"result = theme.getImage('wide.png').draw(0, new DrawContext(), 1, 2, 3);", false, nullptr,
         "Incorrect number of arguments given"},
        {"result = theme.getImage('wide.png').draw(0, new Rect(0, 0, 1, 1), 1, 2);", false, nullptr,
         "Object is not expected type 'DrawContext', you gave 'Rect'"},
        {"result = theme.getImage('wide.png').draw(0, new DrawContext(), new Point());", false, nullptr,
         "Expected parameter type Rect"},
        {"var i = theme.getImage('wide.png'), dc = new DrawContext();\n"
         "i.draw(0, dc, 1, 2); i.draw(0, dc, new Rect(0, 0, 4, 4)); i.draw(9, dc, 0, 0, 8, 8); result = 'drawn';",
         true, "drawn", ""},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.strScript);
        EXPECT_EQ(Run(c.strScript), c.bRuns);
        const std::string strReports = m_engine.AllReports();
        // An empty pszReport means the case must leave no report at all.
        if (*c.pszReport) {
            EXPECT_NE(strReports.find(c.pszReport), std::string::npos) << strReports;
        } else {
            EXPECT_EQ(strReports, "");
        }
        if (c.pszResult) {
            EXPECT_EQ(Global("result"), c.pszResult);
        }
    }
}

// The placeholder for a name that held no picture stays cached under that name, even after the
// file becomes a real picture. Only loading the theme again lets the 4 x 5 PNG show.
TEST_F(ImageObjectsTest, TheWarningIconStaysForItsNameUntilTheNextThemeLoad)
{
    ASSERT_TRUE(Run("var first = theme.getImage('readme.txt');"));
    // This rewrites readme.txt as a 4 x 5 PNG. The cached placeholder still answers 32,32 until
    // the theme is reloaded.
    WriteFiles({{"readme.txt", PngText(4, 5)}});
    ASSERT_TRUE(Run("var s = theme.getImage('readme.txt').getSize(); result = [s.cx, s.cy].join();"));
    EXPECT_EQ(Global("result"), "32,32");
    ASSERT_TRUE(CTheme::Instance().LoadTheme(m_strFolder));
    ASSERT_TRUE(Run("var s = theme.getImage('readme.txt').getSize(); result = [s.cx, s.cy].join();"));
    EXPECT_EQ(Global("result"), "4,5");
}

// Drawing through a context that native code hands to script, and what is left once it is gone.
TEST_F(ImageObjectsTest, DrawContextDrawsThroughItsContextWhileItLasts)
{
    // The drawing library is started before a DC is created and shut down only after the DC is
    // destroyed.
    KRDC_Startup("...", 0, 0);
    // The target is 60 x 20 pixels at 4 bytes each, so a row is 240 bytes. The vector starts
    // zeroed, so untouched pixels read as 0.
    std::vector<uint8_t> pixels(60 * 20 * 4);
    plat::Surface target{pixels.data(), 60, 20, 60 * 4};
    // memcpy reads the four bytes without needing alignment. On a little-endian host, blue, green,
    // red and alpha bytes become 0xAARRGGBB, so opaque red reads 0xFFFF0000.
    auto pixel = [&](int x, int y) {
        uint32_t value;
        std::memcpy(&value, &pixels[(static_cast<size_t>(y) * 60 + x) * 4], 4);
        return value;  // bytes blue, green, red, alpha
    };
    CDrawDC* pDC = KRDC_CreateDC(nullptr, &target, false);
    {
        CScriptEngine::CEnter enter(m_engine);
        JSContext* cx = m_engine.GetContext();
        // This wraps pDC in a script object that script reaches as "dc".
        CScriptDrawContext context(cx, pDC);
        JS::RootedValue value(cx, JS::ObjectValue(*context.GetObject()));
        ASSERT_TRUE(JS_SetProperty(cx, m_engine.GetGlobalObject(), "dc", value));
        // The Point handed to fillRect draws a report but does not stop the script. That is why
        // Run succeeds and the report is found below.
        ASSERT_TRUE(Run("dc.fillRect(new Rect(0, 0, 10, 10), 'red');\n"
                        "dc.fillRect(10, 0, 20, 10, '0,0,255');\n"
                        "dc.fillRect(new Point(), 'red');\n"
                        "theme.getImage('wide.png').draw(0, dc, 20, 0);\n"
                        "theme.getImage('wide.png').draw(0, dc, 30, 0, 40, 10);\n"
                        "var selected = dc.selectFont('DejaVu Sans', 10, true, false, false);\n"
                        "var height = dc.getCurrentFontHeight(), size = dc.measureText('Wide text');\n"
                        "dc.drawText(0, 10, 'Hi', '#00ff00');\n"
                        "result = [selected, height > 8, size.cy == height, size.cx > 20].join();"))
            << m_engine.AllReports();
        EXPECT_EQ(Global("result"), "true,true,true,true");
        EXPECT_NE(m_engine.AllReports().find("Object is not expected type 'Rect', you gave 'Point'"),
                  std::string::npos);
    }
    // The context is gone for the script: the kept object draws and measures nothing.
    ASSERT_TRUE(Run(
        "dc.fillRect(0, 10, 60, 20, 'white'); var s = dc.measureText('x');\n"
        "result = [dc.getCurrentFontHeight(), s.cx, s.cy, dc.selectFont('DejaVu Sans', 10, false, false, false)].join();"))
        << m_engine.AllReports();
    // After the context is gone, every call answers 0 or false and nothing is drawn. The white
    // fill would otherwise have covered the text area.
    EXPECT_EQ(Global("result"), "0,0,0,false");
    // Pixels are checked only after the DC is destroyed, and the checks read the buffer directly.
    KRDC_DestroyDC(pDC);
    KRDC_Shutdown();

    EXPECT_EQ(pixel(5, 5), 0xFFFF0000u);  // red
    EXPECT_EQ(pixel(15, 5), 0xFF0000FFu);  // blue from "0,0,255"
    // The picture is drawn at (20, 0) at its own 6 x 3 size. (22, 1) is inside it, while (22, 4)
    // lies below its three rows and stays 0.
    EXPECT_EQ(pixel(22, 1) >> 24, 255u);  // the picture at its own size: 6 x 3
    EXPECT_EQ(pixel(22, 4), 0u);
    // The stretched copy covers 30..40 by 0..10, so (38, 8) is inside and (45, 5) lies past its
    // right edge.
    EXPECT_EQ(pixel(38, 8) >> 24, 255u);  // stretched to 10 x 10
    EXPECT_EQ(pixel(45, 5), 0u);
    // Nothing but the text is drawn into 0..20 by 10..20, so counting pixels with a non-zero green
    // byte counts pixels of the green text.
    int text = 0;
    for (int y = 10; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
            text += (pixel(x, y) >> 8 & 0xFF) > 0;  // green text, nothing white over it
    EXPECT_GT(text, 5);
}

// A DrawContext made by script has no DC behind it. Its calls answer 0 or false and report
// nothing, but their argument counts are still checked.
TEST_F(ImageObjectsTest, ADrawContextMadeByScriptHasNoContext)
{
    ASSERT_TRUE(Run(
        "var dc = new DrawContext(); var s = dc.measureText('text'); dc.drawText(0, 0, 'x', 'red');\n"
        "dc.fillRect(0, 0, 5, 5, 'red');\n"
        "result = [s.cx, s.cy, dc.getCurrentFontHeight(), dc.selectFont('DejaVu Sans', 9, false, false, false)].join();"));
    EXPECT_EQ(Global("result"), "0,0,0,false");
    EXPECT_EQ(m_engine.AllReports(), "");
    struct Case {
        const char* pszScript;
        const char* pszReport;
    } kCases[] = {
        {"new DrawContext().fillRect(new Rect(0, 0, 1, 1));",
         "fillRect - Incorrect number of arguments (needed: 5, got: 1)"},
        {"new DrawContext().fillRect(0, 0, 1, 'red');", "fillRect - Incorrect number of arguments (needed: 5, got: 4)"},
        {"new DrawContext().drawText(0, 0, 'x');", "drawText - Incorrect number of arguments (needed: 4, got: 3)"},
        {"new DrawContext().selectFont('a', 1, true, true);",
         "selectFont - Incorrect number of arguments (needed: 5, got: 4)"},
        {"new DrawContext().getCurrentFontHeight(1);",
         "getCurrentFontHeight - Incorrect number of arguments (needed: 0, got: 1)"},
        {"new DrawContext().measureText();", "measureText - Incorrect number of arguments (needed: 1, got: 0)"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.pszScript);
        // Each wrong count ends the script with a report naming the method and both counts.
        EXPECT_FALSE(Run(c.pszScript));
        EXPECT_NE(m_engine.AllReports().find(c.pszReport), std::string::npos) << m_engine.AllReports();
    }
}

}  // namespace
