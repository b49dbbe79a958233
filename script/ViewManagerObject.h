// The view manager, native object of the script object `app.viewManager` (class `ViewManager`):
// the functions the theme script gives it, through which the popups ask the theme for a
// programme's tooltip HTML, hand it a programme to recommend, and hand it a programme that was
// right-clicked.
#pragma once
#include <memory>
#include <string>

#include "listings/Programme.h"
#include "script/JSObject.h"

class CViewManager : public CJSObject {
public:
    enum { kOnGetHTMLForProgrammeTip = 1, kOnRecommendProgramme = 2, kOnProgrammeContextMenu = 3 };

    // Owned by the application, never by script.
    CViewManager();
    ~CViewManager() override;

    static const CJSClassRecord& ClassRecord();

    // `app.viewManager` of the app object: defined and bound on the first call, the same object
    // afterwards. False after a report when it cannot be made.
    bool GetScriptValue(CScriptEngine& engine, JS::HandleObject app, JS::MutableHandleValue rval);
    // Lets go of the script's functions and of the engine, which is going.
    void Unbind();

    // The HTML the tip function gives for the programme: its result as text (a number as its
    // decimal text, nothing as no text). False when unbound, without a tip function, when the
    // call failed, or when the text is empty.
    bool GetProgrammeTip(const CProgrammePtr& pProgramme, std::string& strText);
    // Calls the recommend function with the programme; true when a function was called and
    // returned normally.
    bool RecommendProgramme(const CProgrammePtr& pProgramme);
    // Calls the context menu function (a right click on a programme of a popup) with the
    // programme; true when a function was called and returned normally.
    bool ProgrammeContextMenu(const CProgrammePtr& pProgramme);

    bool GetProperty(JSContext* cx, JS::HandleObject obj, int nTinyId, JS::MutableHandleValue vp) override;
    bool SetProperty(JSContext* cx, JS::HandleObject obj, int nTinyId, JS::MutableHandleValue vp) override;

private:
    // Calls the stored function with a Programme of the record and "this" = app.viewManager.
    bool CallWithProgramme(const JS::PersistentRootedValue* pFunction, const CProgrammePtr& pProgramme,
                           JS::MutableHandleValue rval);

    // The functions, rooted while they are stored; none until the script sets them.
    std::unique_ptr<JS::PersistentRootedValue> m_pTipFunction;
    std::unique_ptr<JS::PersistentRootedValue> m_pRecommendFunction;
    std::unique_ptr<JS::PersistentRootedValue> m_pContextMenuFunction;
};
