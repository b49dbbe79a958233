// The script class ContextMenu: items and sub-menus where the script puts them, and sub-menus
// that belong to their own script objects, so that whichever object the collector takes first,
// no menu names a destroyed one and nothing is destroyed twice.
#include "platform/Menu.h"
#include "script/ContextMenuObject.h"
#include "script/GeometryObjects.h"
#include "tests/script/ScriptTestSupport.h"

namespace {

class ContextMenuTest : public ScriptTest {
protected:
    void SetUp() override
    {
        ScriptTest::SetUp();
        ASSERT_TRUE(DefineGeometryClasses(m_engine));
        ASSERT_TRUE(CJSContextMenu::DefineContextMenuClass(m_engine));
    }

    // The menu handle of a global ContextMenu variable; 0 when there is none.
    plat::HMENU Handle(const char* pszName)
    {
        CScriptEngine::CEnter enter(m_engine);
        JSContext* cx = m_engine.GetContext();
        JS::RootedValue value(cx);
        if (!JS_GetProperty(cx, m_engine.GetGlobalObject(), pszName, &value) || !value.isObject())
            return 0;
        auto* pMenu = dynamic_cast<CJSContextMenu*>(CJSObject::FromObject(&value.toObject()));
        return pMenu ? pMenu->GetHandle() : 0;
    }

    void CollectGarbage()
    {
        CScriptEngine::CEnter enter(m_engine);
        JS_GC(m_engine.GetContext());
    }

    static std::vector<std::string> Items(plat::HMENU hMenu)
    {
        std::vector<std::string> items;
        for (int i = 0; i < plat::GetMenuItemCount(hMenu); ++i) {
            const uint32_t uState = plat::GetMenuState(hMenu, uint32_t(i), plat::MF_BYPOSITION);
            if (uState & plat::MF_SEPARATOR)
                items.push_back("-");
            else if (plat::HMENU hSub = plat::GetSubMenu(hMenu, i))
                items.push_back(plat::GetMenuString(hMenu, uint32_t(i), plat::MF_BYPOSITION) + ">" +
                                std::to_string(plat::GetMenuItemCount(hSub)));
            else
                items.push_back(plat::GetMenuString(hMenu, uint32_t(i), plat::MF_BYPOSITION) + "=" +
                                std::to_string(plat::GetMenuItemID(hMenu, i)));
        }
        return items;
    }
};

TEST_F(ContextMenuTest, ItemsSeparatorsAndSubMenusGoWhereTheScriptPutsThem)
{
    ASSERT_TRUE(m_engine.RunText("var menu = new ContextMenu();\n"
                                 "menu.insertItem('Second', 2);\n"
                                 "menu.insertItem('First', 1, 0);\n"
                                 "var views = menu.insertSubMenu('Views', 1);\n"
                                 "views.insertItem('Films', 21);\n"
                                 "menu.insertSeparator();\n"
                                 "menu.insertItem('Last', 9, -5);\n",
                                 "menu.js"))
        << m_engine.AllReports();
    EXPECT_EQ(Items(Handle("menu")), (std::vector<std::string>{"First=1", "Views>1", "Second=2", "-", "Last=9"}));
    EXPECT_EQ(Items(Handle("views")), (std::vector<std::string>{"Films=21"}));

    // show needs a Point and a Window.
    EXPECT_FALSE(m_engine.RunText("menu.show(new Point(), 3);", "show.js"));
    EXPECT_NE(m_engine.AllReports().find("expected type 'Window'"), std::string::npos) << m_engine.AllReports();
    EXPECT_FALSE(m_engine.RunText("menu.show(3);", "show.js"));
    EXPECT_NE(m_engine.AllReports().find("Incorrect number of arguments (needed: 2, got: 1)"), std::string::npos);
}

TEST_F(ContextMenuTest, SubMenusOutliveTheirParentAndLeaveItWhenTheyGo)
{
    // The parent goes first: its sub-menu stays a menu of its own with its items.
    ASSERT_TRUE(m_engine.RunText("var menu = new ContextMenu(); var sub = menu.insertSubMenu('Sub');\n"
                                 "sub.insertItem('Inside', 7);",
                                 "first.js"));
    const plat::HMENU hParent = Handle("menu");
    const plat::HMENU hSub = Handle("sub");
    ASSERT_TRUE(m_engine.RunText("menu = null;", "drop.js"));
    CollectGarbage();
    EXPECT_FALSE(plat::IsMenu(hParent));
    ASSERT_TRUE(plat::IsMenu(hSub));
    EXPECT_EQ(Items(hSub), (std::vector<std::string>{"Inside=7"}));

    // The sub-menu goes first: its parent no longer lists it.
    ASSERT_TRUE(m_engine.RunText("sub = null; var other = new ContextMenu(); other.insertItem('Kept', 1);\n"
                                 "other.insertSubMenu('Gone'); ",
                                 "second.js"));
    CollectGarbage();
    EXPECT_FALSE(plat::IsMenu(hSub));
    EXPECT_EQ(Items(Handle("other")), (std::vector<std::string>{"Kept=1"}));
}

}  // namespace
