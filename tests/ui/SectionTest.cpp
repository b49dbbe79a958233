// Sections without a window: the tree and its paths, hit testing, inline tooltips, focus
// traversal and command routing.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ui/Section.h"

namespace {

// A section that is a tab stop when asked to be.
class TestSection : public CSection {
public:
    TestSection(CSection* pParent, std::string strName, plat::Rect rect = {}, bool bTabStop = false)
        : CSection(pParent, std::move(strName))
    {
        SetRect(rect);
        SetTabStop(bTabStop);
    }
};

TEST(SectionTreeTest, ChildrenKeepConstructionOrderAndLeaveWhenDestroyed)
{
    TestSection root(nullptr, "root");
    TestSection first(&root, "first");
    auto second = std::make_unique<TestSection>(&root, "second");
    TestSection third(&root, "third");
    EXPECT_EQ(root.GetChildren(), (std::vector<CSection*>{&first, second.get(), &third}));
    EXPECT_EQ(second->GetParent(), &root);
    EXPECT_LT(first.GetUniqueId(), second->GetUniqueId());
    EXPECT_EQ(second->GetUniqueId() + 1, third.GetUniqueId());
    EXPECT_EQ(root.FindByUniqueId(third.GetUniqueId()), &third);

    second.reset();
    EXPECT_EQ(root.GetChildren(), (std::vector<CSection*>{&first, &third}));

    // A child that outlives its parent stands alone.
    auto parent = std::make_unique<TestSection>(nullptr, "parent");
    TestSection orphan(parent.get(), "orphan");
    parent.reset();
    EXPECT_EQ(orphan.GetParent(), nullptr);
    EXPECT_EQ(orphan.GetIdPath(), "orphan");
}

TEST(SectionTreeTest, PathsSkipUnnamedSectionsAndFallBackToNames)
{
    TestSection root(nullptr, "popup");
    TestSection unnamed(&root, "");
    TestSection banner(&unnamed, "banner");
    TestSection title(&banner, "title");
    root.SetClassName("popup-message");
    title.SetClassName("text");
    EXPECT_EQ(title.GetIdPath(), "popup.banner.title");
    EXPECT_EQ(title.GetClassPath(), "popup-message.banner.text");
    EXPECT_EQ(unnamed.GetIdPath(), "popup");

    // The paths are cached: renaming an ancestor leaves them; renaming the section itself does not.
    banner.SetName("header");
    EXPECT_EQ(title.GetIdPath(), "popup.banner.title");
    title.SetName("caption");
    EXPECT_EQ(title.GetIdPath(), "popup.header.caption");
    EXPECT_EQ(title.GetClassPath(), "popup-message.header.text");
    title.SetClassName("");
    EXPECT_EQ(title.GetClassPath(), "popup-message.header.caption");
}

TEST(SectionTreeTest, HitTestingFindsTheDeepestVisibleSection)
{
    TestSection root(nullptr, "root", {0, 0, 100, 100});
    TestSection left(&root, "left", {0, 0, 50, 100});
    TestSection inner(&left, "inner", {10, 10, 20, 20});
    TestSection hidden(&root, "hidden", {50, 0, 100, 50});
    TestSection under(&root, "under", {50, 0, 100, 100});
    hidden.SetVisible(false);

    struct Case {
        plat::Point pt;
        bool bIncludeSelf;
        CSection* pExpected;
    };
    const Case cases[] = {
        {{15, 15}, false, &inner}, {{10, 10}, false, &inner},  {{20, 20}, false, &left},
        {{5, 50}, false, &left},   {{60, 10}, false, &under},  // the hidden one is passed over
        {{49, 99}, false, &left},  {{100, 50}, true, nullptr},  // right and bottom are outside
        {{-1, 0}, true, nullptr},
    };
    for (const Case& c : cases)
        EXPECT_EQ(root.HitTest(c.pt, c.bIncludeSelf), c.pExpected) << c.pt.x << "," << c.pt.y;

    // Without a child there, the section itself only when asked for.
    TestSection lone(nullptr, "lone", {0, 0, 10, 10});
    EXPECT_EQ(lone.HitTest({5, 5}, false), nullptr);
    EXPECT_EQ(lone.HitTest({5, 5}, true), &lone);
    // The first of two overlapping children wins.
    TestSection over(&lone, "over", {0, 0, 10, 10});
    TestSection later(&lone, "later", {0, 0, 10, 10});
    EXPECT_EQ(lone.HitTest({5, 5}, false), &over);
}

TEST(SectionTooltipTest, InlineTooltipsAreCutOutOfTheText)
{
    struct Case {
        const char* text;
        const char* visible;
        const char* enabled;
        const char* disabled;
        bool bEnabledFound, bDisabledFound;
    };
    const Case cases[] = {
        {"Record <ETip>Records it</ETip>", "Record", "Records it", "", true, false},
        {"Go<ETip>on</ETip> <DTip>off</DTip>  ", "Go", "on", "off", true, true},
        {"<DTip>off</DTip>Stop", "Stop", "", "off", false, true},
        {"plain text  ", "plain text  ", "", "", false, false},  // nothing found: nothing trimmed
        {"<etip>case</etip> matters", "<etip>case</etip> matters", "", "", false, false},
        // A closing tag before the opening one is not taken for it.
        {"a</ETip>b<ETip>tip</ETip>", "a</ETip>b", "tip", "", true, false},
        {"x</ETip>y<ETip>rest", "x</ETip>y", "rest", "", true, false},
        // Without the closing tag the tooltip runs to the end.
        {"Label <ETip>to the end", "Label", "to the end", "", true, false},
        {"<DTip>", "", "", "", false, true},
        {"End<ETip>", "End", "", "", true, false},
    };
    for (const Case& c : cases) {
        const CSection::InlineTooltips tips = CSection::SplitInlineTooltips(c.text);
        EXPECT_EQ(tips.strVisible, c.visible) << c.text;
        EXPECT_EQ(tips.strEnabled, c.enabled) << c.text;
        EXPECT_EQ(tips.strDisabled, c.disabled) << c.text;
        EXPECT_EQ(tips.bEnabledFound, c.bEnabledFound) << c.text;
        EXPECT_EQ(tips.bDisabledFound, c.bDisabledFound) << c.text;
    }
}

TEST(SectionTooltipTest, TheShownTextFollowsTheEnabledState)
{
    TestSection section(nullptr, "s");
    section.SetTooltips("old", "kept");
    EXPECT_EQ(section.TakeInlineTooltips("Save<ETip>Saves</ETip>"), "Save");
    EXPECT_EQ(section.GetTooltipText(), "Saves");
    section.Enable(false);
    EXPECT_EQ(section.GetTooltipText(), "kept");  // no "<DTip>": the disabled text stays
    section.Enable(true);
    section.SetTooltipText("new");
    EXPECT_EQ(section.GetTooltipText(), "new");
}

// A window-sized tree of tab stops: a, group (b, c), d, with some of them hidden or disabled.
class FocusTest : public ::testing::Test {
protected:
    void TearDown() override { CSection::SetFocus(nullptr); }

    TestSection root{nullptr, "root"};
    TestSection a{&root, "a", {}, true};
    TestSection group{&root, "group"};
    TestSection b{&group, "b", {}, true};
    TestSection c{&group, "c", {}, true};
    TestSection d{&root, "d", {}, true};
};

TEST_F(FocusTest, FocusMovesInTabOrderAndWrapsRound)
{
    CSection::SetFocus(&a);
    std::vector<std::string> forward;
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(CSection::GetFocus()->FocusNext());
        forward.push_back(CSection::GetFocus()->GetName());
    }
    EXPECT_EQ(forward, (std::vector<std::string>{"b", "c", "d", "a", "b"}));
    EXPECT_TRUE(b.IsFocused());
    EXPECT_FALSE(a.IsFocused());

    std::vector<std::string> backward;
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(CSection::GetFocus()->FocusPrevious());
        backward.push_back(CSection::GetFocus()->GetName());
    }
    EXPECT_EQ(backward, (std::vector<std::string>{"a", "d", "c", "b"}));

    // Focusing a container focuses its first focusable section.
    CSection::SetFocus(&group);
    EXPECT_EQ(CSection::GetFocus(), &b);
}

TEST_F(FocusTest, HiddenAndDisabledSectionsAreSkipped)
{
    c.SetVisible(false);
    d.Enable(false);
    CSection::SetFocus(&b);
    ASSERT_TRUE(b.FocusNext());
    EXPECT_EQ(CSection::GetFocus(), &a);
    ASSERT_TRUE(a.FocusPrevious());
    EXPECT_EQ(CSection::GetFocus(), &b);
    group.Enable(false);  // disables b and c with it
    EXPECT_FALSE(group.IsFocusable(true));
    ASSERT_TRUE(a.FocusNext());
    EXPECT_EQ(CSection::GetFocus(), &a);  // the only one left, after a full cycle
}

TEST_F(FocusTest, TraversalStopsAfterOneCycleWhenNothingCanTakeFocus)
{
    for (TestSection* pSection : {&a, &b, &c, &d})
        pSection->SetTabStop(false);
    CSection::SetFocus(&b);
    EXPECT_FALSE(b.FocusNext());
    EXPECT_FALSE(b.FocusPrevious());
    EXPECT_FALSE(root.FocusNext());
    EXPECT_EQ(b.FindNextFocusable(true, false), nullptr);
}

TEST_F(FocusTest, TheNextFocusableCanLeaveASectionOut)
{
    EXPECT_EQ(c.FindNextFocusable(true, true), &d);
    EXPECT_EQ(d.FindNextFocusable(true, true), &a);
    a.SetTabStop(false);
    b.SetTabStop(false);
    c.SetTabStop(false);
    EXPECT_EQ(d.FindNextFocusable(true, true), nullptr);  // only itself is left
    EXPECT_EQ(d.FindNextFocusable(true, false), &d);
}

TEST_F(FocusTest, DestroyingTheFocusedSectionClearsTheFocus)
{
    auto extra = std::make_unique<TestSection>(&root, "extra", plat::Rect{}, true);
    CSection::SetFocus(extra.get());
    extra.reset();
    EXPECT_EQ(CSection::GetFocus(), nullptr);
}

std::vector<std::string> g_calls;

TEST(SectionCommandTest, CommandsGoUpTheTreeUntilATableHasThem)
{
    g_calls.clear();
    TestSection root(nullptr, "root");
    TestSection panel(&root, "panel");
    TestSection link(&panel, "link");
    static int userData = 7;
    root.AddCommand(100, [](CSection* pSection) { g_calls.push_back("root " + pSection->GetName()); });
    panel.AddCommand(100, [](CSection* pSection) { g_calls.push_back("panel " + pSection->GetName()); });
    link.AddCommand(
        200,
        [](CSection* pSection, void* pData) {
            g_calls.push_back("link " + std::to_string(*static_cast<int*>(pData)));
            pSection->ClearCommands();  // a handler may change its own table
        },
        &userData);

    EXPECT_TRUE(link.HandleCommand(100));
    EXPECT_TRUE(link.HandleCommand(200));
    EXPECT_FALSE(link.HandleCommand(200));  // cleared
    EXPECT_FALSE(link.HandleCommand(300));
    EXPECT_FALSE(link.DispatchCommand(100));  // only its own table
    // A later entry of the same command replaces the earlier one.
    root.AddCommand(100, [](CSection*) { g_calls.push_back("replaced"); });
    EXPECT_TRUE(root.HandleCommand(100));
    EXPECT_EQ(g_calls, (std::vector<std::string>{"panel panel", "link 7", "replaced"}));

    // Commands whose identifiers share a bucket stay apart.
    EXPECT_EQ(CIdTable<int>::BucketOf(16), CIdTable<int>::BucketOf(16 + 97 * 16));
    EXPECT_EQ(CIdTable<int>::BucketOf(0x10000 + 16), CIdTable<int>::BucketOf(16));
    g_calls.clear();
    root.ClearCommands();
    root.AddCommand(16, [](CSection*) { g_calls.push_back("16"); });
    root.AddCommand(16 + 97 * 16, [](CSection*) { g_calls.push_back("1568"); });
    EXPECT_TRUE(root.HandleCommand(16 + 97 * 16));
    EXPECT_TRUE(root.HandleCommand(16));
    EXPECT_FALSE(root.HandleCommand(0x10000 + 16));
    EXPECT_EQ(g_calls, (std::vector<std::string>{"1568", "16"}));
}

}  // namespace
