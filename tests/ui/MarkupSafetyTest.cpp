// What markup from outside may reach: text escaped for markup, link targets and the default
// handling that opens only web and mail addresses (on the headless screen only logged), and the
// image names that markup may use.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/Log.h"
#include "images/Image.h"
#include "platform/OpenURL.h"
#include "tests/support/EnvironmentGuard.h"
#include "tests/support/LogLines.h"
#include "tests/support/ScratchFolder.h"
#include "tests/ui/SkinFixtures.h"
#include "ui/HTMLEscape.h"
#include "ui/HTMLSection.h"
#include "ui/LinkTargets.h"
#include "ui/MarkupImages.h"

namespace {

// Looks for the text anywhere in any line, so a check passes whatever prefix the logger writes
// before the message; an empty list gives false.
bool LogHas(const std::vector<std::string>& lines, const std::string& text)
{
    for (const std::string& line : lines)
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

// The cases expect "&", "<", ">" and both kinds of quote to become references, and an existing
// reference to be escaped again because its "&" becomes "&amp;". UTF-8 bytes pass unchanged, and
// an empty string stays empty.
TEST(EscapeHTMLTest, WritesTheMarkupCharactersAsReferencesAndKeepsTheRest)
{
    const struct {
        const char* text;
        const char* escaped;
    } cases[] = {
        {"", ""},
        {"Tom & Jerry <Live>", "Tom &amp; Jerry &lt;Live&gt;"},
        {"<a href=\"x\" title='y'>", "&lt;a href=&quot;x&quot; title=&#39;y&#39;&gt;"},
        {"&amp; stays a text", "&amp;amp; stays a text"},
        {"Fran\xC3\xA7ois \xE2\x82\xAC 5", "Fran\xC3\xA7ois \xE2\x82\xAC 5"},
        {"<ETip>x</ETip>", "&lt;ETip&gt;x&lt;/ETip&gt;"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EscapeHTML(c.text), c.escaped) << c.text;
}

// The scheme is matched without regard to case, but a web target needs something after "//" and a
// mail target needs an address. For options pages, "options:9" gives page 4, so higher pages come
// down to 4, and a 23-digit number also gives 4 rather than wrapping. Leading zeros still read as
// 2, while a sign, a trailing letter or a space gives Ignored.
TEST(LinkTargetsTest, OnlyWebAndMailAddressesAndOptionsPagesAreFollowed)
{
    const struct {
        const char* target;
        LinkTargetKind kind;
        // The page is checked only for Options cases.
        int page;  // for Options
    } cases[] = {
        {"http://example.com/a?b=c", LinkTargetKind::Web, 0},
        {"HTTPS://example.com", LinkTargetKind::Web, 0},
        {"mailto:someone@example.com", LinkTargetKind::Mail, 0},
        {"options:0", LinkTargetKind::Options, 0},
        {"OPTIONS:3", LinkTargetKind::Options, 3},
        {"options:9", LinkTargetKind::Options, 4},
        {"options:00000000000000000000002", LinkTargetKind::Options, 2},
        {"options:99999999999999999999999", LinkTargetKind::Options, 4},
        {"options:", LinkTargetKind::Ignored, 0},
        {"options:-1", LinkTargetKind::Ignored, 0},
        {"options:2a", LinkTargetKind::Ignored, 0},
        {"options: 2", LinkTargetKind::Ignored, 0},
        {"http:", LinkTargetKind::Ignored, 0},
        {"http://", LinkTargetKind::Ignored, 0},
        {"http:/etc/passwd", LinkTargetKind::Ignored, 0},
        {"http:\\\\host\\share", LinkTargetKind::Ignored, 0},
        {"mailto:", LinkTargetKind::Ignored, 0},
        {" http://example.com", LinkTargetKind::Ignored, 0},
        {"http://example.com/\nfile:///etc/passwd", LinkTargetKind::Ignored, 0},
        {"file:///etc/passwd", LinkTargetKind::Ignored, 0},
        {"/usr/bin/xterm", LinkTargetKind::Ignored, 0},
        {"smb://host/x", LinkTargetKind::Ignored, 0},
        {"\\\\host\\share\\x.exe", LinkTargetKind::Ignored, 0},
        {"javascript:alert(1)", LinkTargetKind::Ignored, 0},
        {"ftp://example.com", LinkTargetKind::Ignored, 0},
        {"xterm", LinkTargetKind::Ignored, 0},
        {"", LinkTargetKind::Ignored, 0},
    };
    for (const auto& c : cases) {
        // Starting at -1 shows up as a failure if an Options result leaves the page unwritten.
        int page = -1;
        EXPECT_EQ(ClassifyLinkTarget(c.target, &page), c.kind) << c.target;
        if (c.kind == LinkTargetKind::Options) {
            EXPECT_EQ(page, c.page) << c.target;
        }
    }
}

class LinkFollowingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Log lines go to a file in the scratch folder so the tests can read them back. Clearing
        // the record of opened addresses makes each test count only its own.
        InitLogging("", "", m_log, 1, false);
        plat::ClearOpenedURLs();
    }
    void TearDown() override
    {
        // The opener is removed so that a later test sees no options sheet, and logging is pointed
        // away from the file before the folder member goes away.
        SetOptionsSheetOpener(nullptr);
        plat::ClearOpenedURLs();
        InitLogging("", "", "", 0, false);
    }

    // m_folder is declared before m_log because m_log is built from it, and members are
    // initialised in declaration order.
    CScratchFolder m_folder;
    std::string m_log = m_folder / "test.log";
};

TEST_F(LinkFollowingTest, LocalFilesProgramsAndSharesAreLoggedAsIgnoredAndNothingIsOpened)
{
    // The javascript target must also be refused. The log loop below checks the message only for
    // the other three.
    for (const char* target : {"file:///etc/passwd", "/usr/bin/xterm", "smb://host/x", "javascript:alert(1)"})
        EXPECT_FALSE(FollowDefaultLink(target)) << target;
    EXPECT_TRUE(plat::GetOpenedURLs().empty());
    const std::vector<std::string> log = ReadLogTexts(m_log);
    for (const char* target : {"file:///etc/passwd", "/usr/bin/xterm", "smb://host/x"})
        EXPECT_TRUE(LogHas(log, std::string("Link ignored: only web and mail addresses are opened, not ") + target))
            << target;

    // A line break in a target cannot start a log line of its own.
    FollowDefaultLink("x\nOpened everything");
    // The line break in the target is logged as "?", so "Opened everything" stays on the same line
    // as "not x".
    EXPECT_TRUE(LogHas(ReadLogTexts(m_log), "not x?Opened everything"));
}

TEST_F(LinkFollowingTest, WebAndMailAddressesGoToTheDesktop)
{
    EXPECT_TRUE(FollowDefaultLink("http://example.com/guide"));
    EXPECT_TRUE(FollowDefaultLink("mailto:someone@example.com"));
    // Headless: logged and remembered, nothing started.
    EXPECT_EQ(plat::GetOpenedURLs(),
              (std::vector<std::string>{"http://example.com/guide", "mailto:someone@example.com"}));
    // On the headless screen an accepted address is recorded in order and logged with an "open
    // URL: " prefix; nothing is started.
    EXPECT_TRUE(LogHas(ReadLogTexts(m_log), "open URL: http://example.com/guide"));
}

TEST_F(LinkFollowingTest, OptionsTargetsOpenTheSheetOnAPageItHasOrAreLoggedWithoutIt)
{
    // With no opener set, the log names page 4, the page the target comes down to, not the 7 that
    // was written.
    EXPECT_FALSE(FollowDefaultLink("options:7"));
    EXPECT_TRUE(LogHas(ReadLogTexts(m_log), "The options sheet is missing: the link to its page 4 is ignored"));

    std::vector<int> pages;
    // The lambda holds a reference to a local vector. TearDown clears the opener so that nothing
    // later can call it.
    SetOptionsSheetOpener([&](int page) { pages.push_back(page); });
    EXPECT_TRUE(FollowDefaultLink("options:1"));
    // A 20-digit page comes down to 4, as the checked list below shows. "options:1;rm" is ignored,
    // so the opener never sees it.
    EXPECT_TRUE(FollowDefaultLink("options:12345678901234567890"));
    EXPECT_FALSE(FollowDefaultLink("options:1;rm"));
    EXPECT_EQ(pages, (std::vector<int>{1, 4}));
    EXPECT_TRUE(plat::GetOpenedURLs().empty());
}

// Links clicked in an HTML section whose owner lets the default handling have them.
TEST_F(LinkFollowingTest, ClickedLinksOfAnHTMLSectionOpenOnlyWebAddresses)
{
    KRDC_Startup("...", 0, 0);
    CTestScheme scheme;
    ASSERT_TRUE(scheme.Load("<font id=\"html.html-base\" face=\"DejaVu Sans\" size=\"9\"/>"));
    {
        // The section lives only in this block, so it is destroyed before the opened addresses and
        // the log are checked.
        CHTMLSection html(nullptr);
        html.SetHTML("<a href=\"file:///etc/passwd\">passwords</a><br><a href=\"/usr/bin/xterm\">terminal</a><br>"
                     "<a href=\"smb://host/x\">share</a><br><a href=\"http://example.com/listings\">listings</a>");
        // The rectangle is set before the links are described. The test needs each link to have at
        // least one box, which the assertion below relies on.
        html.SetRect({0, 0, 300, 300});
        const std::vector<HTMLLinkInfo> links = html.DescribeLinks();
        ASSERT_EQ(links.size(), 4u);
        for (const HTMLLinkInfo& link : links) {
            ASSERT_FALSE(link.boxes.empty()) << link.strTarget;
            // A box number indexes the section's children. at() throws on a bad index, which fails
            // the test instead of reading past the end.
            CSection* pBox = html.GetChildren().at(link.boxes[0]);
            const plat::Rect rect = pBox->GetRect();
            // Pressing and releasing at the same point, one pixel inside the box's corner, makes a
            // click.
            pBox->OnLButtonDown({rect.left + 1, rect.top + 1});
            pBox->OnLButtonUp({rect.left + 1, rect.top + 1});
        }
    }
    // Only the http link reaches the opened list; the other three are logged as ignored.
    EXPECT_EQ(plat::GetOpenedURLs(), (std::vector<std::string>{"http://example.com/listings"}));
    const std::vector<std::string> log = ReadLogTexts(m_log);
    for (const char* target : {"file:///etc/passwd", "/usr/bin/xterm", "smb://host/x"})
        EXPECT_TRUE(LogHas(log, std::string("Link ignored: only web and mail addresses are opened, not ") + target))
            << target;
}

class MarkupImagesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The test writes two real pictures, one inside an allowed folder and one outside.
        // "channels/" is allowed but never written, so the case for a name under it shows that
        // names are checked by their path, not by whether the file exists.
        m_folder.Write("images/logo.png", SolidPng(4, 3, Rgb(0, 0, 255)));
        m_folder.Write("outside/secret.png", SolidPng(5, 5, Rgb(255, 0, 0)));
        CMarkupImages::Instance().SetAllowedFolders({m_folder / "images", m_folder / "channels/"});
    }
    void TearDown() override
    {
        // Emptying the folders and the image cache keeps this test's folders and loaded pictures
        // from reaching later tests.
        CMarkupImages::Instance().SetAllowedFolders({});
        ClearImageCache();
    }

    // The name markup's src becomes, or "refused".
    std::string Resolved(const std::string& src)
    {
        std::string name;
        // When Resolve refuses a name, whatever it left in name is ignored.
        return CMarkupImages::Instance().Resolve(src, name) ? name : "refused";
    }

    CScratchFolder m_folder;
    // The cases join m_root by plain concatenation, for example m_root + "images/logo.png". This
    // relies on Path() ending in a separator.
    const std::string m_root = m_folder.Path();
};

TEST_F(MarkupImagesTest, NamesReachOnlyTheAllowedFoldersAndTheThemesMembers)
{
    CEnvironmentGuard environment;
    // "%NAME%" references are expanded before the folder check. QVL_TEST_IMAGES leads inside,
    // QVL_TEST_OUTSIDE leads outside, and an unset variable gives a refusal rather than an empty
    // prefix.
    environment.Set("QVL_TEST_IMAGES", m_root + "images/");
    environment.Set("QVL_TEST_OUTSIDE", m_root + "outside/");
    environment.Unset("QVL_TEST_UNSET");
    // A bare or relative name becomes "THEMEIMG:" with forward slashes, and the prefix is written
    // in capitals. A ".qvimglib" member resolves only when the library lies in an allowed folder
    // and the member does not climb out. The folder must match at a separator, so "imagesX" and
    // the folder name itself are both refused.
    const struct {
        std::string src, name;
    } cases[] = {
        {m_root + "images/logo.png", m_root + "images/logo.png"},
        {m_root + "channels/12.ch", m_root + "channels/12.ch"},
        {"%QVL_TEST_IMAGES%logo.png", m_root + "images/logo.png"},
        {"THEMEIMG:pictures/banner.png", "THEMEIMG:pictures/banner.png"},
        {"themeimg:banner.png", "THEMEIMG:banner.png"},
        {"pictures\\banner.png", "THEMEIMG:pictures/banner.png"},
        {"banner.png", "THEMEIMG:banner.png"},
        {m_root + "images/set.qvimglib:logo.png", m_root + "images/set.qvimglib:logo.png"},
        // Outside the allowed folders, or climbing out of them.
        {m_root + "outside/secret.png", "refused"},
        {m_root + "images/../outside/secret.png", "refused"},
        {m_root + "imagesX/logo.png", "refused"},
        {m_root + "images", "refused"},
        {"%QVL_TEST_OUTSIDE%secret.png", "refused"},
        {"%QVL_TEST_UNSET%/logo.png", "refused"},
        {"../../../etc/passwd", "refused"},
        {"pictures/../../x.png", "refused"},
        {"/etc/passwd", "refused"},
        {"/dev/zero", "refused"},
        {"/proc/self/environ", "refused"},
        {"THEMEIMG:../scheme.xml", "refused"},
        {"THEMEIMG:/etc/passwd", "refused"},
        {"THEMEIMG:a:b", "refused"},
        {m_root + "outside/set.qvimglib:logo.png", "refused"},
        {m_root + "images/set.qvimglib:../../outside/secret.png", "refused"},
        {"set.qvimglib:logo.png", "refused"},
        // Devices, network paths and other schemes.
        {"//host/share/logo.png", "refused"},
        {"\\\\host\\share\\logo.png", "refused"},
        {"smb://host/share/logo.png", "refused"},
        {"file://" + m_root + "images/logo.png", "refused"},
        {"http://example.com/logo.png", "refused"},
        {"C:/images/logo.png", "refused"},
        {"C:logo.png", "refused"},
        {"", "refused"},
        {"logo\n.png", "refused"},
        {std::string(2000, 'a'), "refused"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Resolved(c.src), c.name) << c.src;
}

TEST_F(MarkupImagesTest, ARefusedNameLoadsNothingThoughTheFileIsAPicture)
{
    // The fixtures are pictures the image library reads when asked directly.
    ASSERT_NE(GetImage(m_root + "outside/secret.png"), nullptr);
    ClearImageCache();

    const CImagePtr logo = LoadMarkupImage(m_root + "images/logo.png");
    ASSERT_NE(logo, nullptr);
    EXPECT_EQ(logo->GetSize(), (plat::Size{4, 3}));
    EXPECT_EQ(LoadMarkupImage(m_root + "outside/secret.png"), nullptr);
    EXPECT_EQ(LoadMarkupImage(m_root + "images/../outside/secret.png"), nullptr);
    EXPECT_EQ(LoadMarkupImage("../../../etc/passwd"), nullptr);
}

TEST_F(MarkupImagesTest, AllowedFoldersAreAbsoluteAndNeverTheRoot)
{
    // The folder list drops the empty string, the relative path, "/", "//" and the path with "..",
    // and adds a trailing slash to what is left. With the list emptied, absolute names are refused
    // but theme names still resolve.
    CMarkupImages::Instance().SetAllowedFolders({"", "relative/images", "/", "//", "/a/../b", m_root + "images"});
    EXPECT_EQ(CMarkupImages::Instance().GetAllowedFolders(), (std::vector<std::string>{m_root + "images/"}));
    CMarkupImages::Instance().SetAllowedFolders({});
    EXPECT_EQ(Resolved(m_root + "images/logo.png"), "refused");
    EXPECT_EQ(Resolved("banner.png"), "THEMEIMG:banner.png");
}

}  // namespace
