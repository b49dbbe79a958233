// What a window on the headless screen shows, written as a PNG: the pictures of qvl render and
// qvl html.
#pragma once
#include <string>

#include "platform/Window.h"

// Writes the window's pixels as shown (straight colours and alpha) to path; false when the
// window has no pixels or the file cannot be written.
bool WriteWindowPng(plat::HWND hwnd, const std::string& path);
