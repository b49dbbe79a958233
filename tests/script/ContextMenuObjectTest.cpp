// The script class ContextMenu: items and sub-menus where the script puts them, and sub-menus
// that belong to the menu they were inserted into, so that whichever object the collector takes
// first, a menu keeps what was put into it, no menu names a destroyed one and nothing is
// destroyed twice.
#include "script/ContextMenuObject.h"
#include "platform/Menu.h"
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

TEST_F(ContextMenuTest, SubMenusBelongToTheMenuTheyWereInsertedInto)
{
    // A sub-menu whose script object is collected first stays in its menu with its items, also
    // when it was made by a function whose variables are gone.
    ASSERT_TRUE(
        m_engine.RunText("function build() {\n"
                         "    var menu = new ContextMenu();\n"
                         "    menu.insertItem('Kept', 1);\n"
                         "    menu.insertSubMenu('Views').insertItem('Films', 21);\n"
                         "    return menu;\n"
                         "}\n"
                         "var menu = build(); var other = new ContextMenu(); var sub = other.insertSubMenu('Sub');\n"
                         "sub.insertItem('Inside', 7);",
                         "first.js"))
        << m_engine.AllReports();
    CollectGarbage();
    const plat::HMENU hMenu = Handle("menu");
    EXPECT_EQ(Items(hMenu), (std::vector<std::string>{"Kept=1", "Views>1"}));
    EXPECT_EQ(Items(plat::GetSubMenu(hMenu, 1)), (std::vector<std::string>{"Films=21"}));

    // The menu goes first: its sub-menu goes with it, and the sub-menu's object, still held by
    // the script, acts on nothing from then on.
    const plat::HMENU hOther = Handle("other");
    const plat::HMENU hSub = Handle("sub");
    ASSERT_TRUE(m_engine.RunText("other = null;", "drop.js"));
    CollectGarbage();
    EXPECT_FALSE(plat::IsMenu(hOther));
    EXPECT_FALSE(plat::IsMenu(hSub));
    EXPECT_TRUE(
        m_engine.RunText("sub.insertItem('Later', 8); sub.insertSeparator(); sub.insertSubMenu('Deeper');", "late.js"))
        << m_engine.AllReports();
    ASSERT_TRUE(m_engine.RunText("sub = null; menu = null;", "end.js"));
    CollectGarbage();
    EXPECT_FALSE(plat::IsMenu(hMenu));
}

}  // namespace
