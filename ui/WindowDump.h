// The window part of the headless screen's dumps: for a window, what it shows as an RGBA PNG
// (window-HANDLE.png) and its section tree as text (window-HANDLE.sections.txt).
#pragma once
#include <string>

#include "platform/MessageQueue.h"

class CSection;

// Hands the writer below to the headless screen's dump hook; the first window section made
// does it, once.
void RegisterWindowDumpWriter();
// Writes both files of the window into the folder (ending in "/"); false when a file cannot be
// written. A window without pixels gets no picture.
bool WriteWindowDump(plat::HWND hwnd, const std::string& strFolder);
// The section tree as the dump writes it: a line a section, depth first, each line the depth,
// id path, class path, x, y, width and height in screen pixels, visible (1 or 0) and the
// section's text, tab-separated, texts escaped as the dumps escape them.
std::string DescribeSections(CSection& root, int nOriginX, int nOriginY);
