// The global functions of the theme engine for the options sheet and the popups: showOptions,
// getCursorPosition, showPopupMessage, showPopupProgrammeList and isPopupListShowing.
#pragma once
#include "script/ScriptEngine.h"

// Defines them on the engine's global object.
bool DefinePopupFunctions(CScriptEngine& engine);
