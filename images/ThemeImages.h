// The pictures of the loaded theme: each name, without regard to case, is decoded once per
// theme load and shared; and the sources through which the image library finds "THEMEIMG:"
// names, plain names that are no file, and package ("qvimglib") names.
#pragma once
#include <string>

#include "images/Image.h"

// The decoded image of a theme file. A file that is not a picture gives the warning icon when
// bWarning is set (and then keeps giving it for that name until the next load), else false; a
// missing file, or no theme, gives false.
bool GetThemeImage(const std::string& strName, CImagePtr& pImage, bool bWarning);

// For SetImageSources once the theme is loaded.
ImageSources ThemeImageSources();
