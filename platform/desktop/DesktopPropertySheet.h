// The property sheet on the desktop: a Qt dialog with a tab per page and OK and Cancel, built
// from the sheet's layout (labels with their access keys, edits, digits-only edits, check
// boxes, lists, drop-down lists, a spin box, a checkable list, a read-only log view, hot-key
// editors, buttons, and group boxes that may hold a check box in their frame).
#pragma once
#include <memory>

#include "platform/PropertySheet.h"

namespace plat::desktop {

// A sheet shown on the display thread; null elsewhere or while the desktop does not run.
std::unique_ptr<CPropertySheet> CreateDesktopPropertySheet(const SheetLayout& layout, ISheetHandler& handler);

}  // namespace plat::desktop
