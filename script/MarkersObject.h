// The markers for the theme script: the object app.getMarkerManager() answers (class
// MarkerManager) over CMarkerManager, the class Marker behind the markers it hands out, and the
// constants knMarkerOther, knMarkerShowing, knMarkerTitle and knMarkerSearch for what a marker
// matches. Every change is written to the user's markers file at once.
#pragma once
#include "script/JSObject.h"

// Defines the classes and the constants.
bool DefineMarkerClasses(CScriptEngine& engine);

// app.getMarkerManager(): the property "markerManager" of app, defined on the first call.
bool GetMarkerManagerObject(CScriptEngine& engine, JS::HandleObject app, JS::MutableHandleValue result);
