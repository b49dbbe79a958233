// qvl html [--theme DIR] [--width W] [--zoom Z] [--png OUT.png] [--boxes] FILE: lays out the
// markup of FILE in an HTML section as the program does, over a theme's scheme, and prints the
// boxes and links of the layout or paints it as a PNG, so that layout can be checked and theme
// authors can see what their markup gives. docs/skins.md describes the output.
#include "foundation/DeploymentKeys.h"
#include "foundation/Log.h"
#include "images/Image.h"
#include "images/ThemeImages.h"
#include "platform/HeadlessScreen.h"
#include "platform/Window.h"
#include "script/theme/FileSource.h"
#include "tools/qvl/Command.h"
#include "tools/qvl/WindowPicture.h"
#include "ui/HTMLSection.h"
#include "ui/MarkupImages.h"
#include "ui/MeasureContext.h"
#include "ui/SchemeManager.h"
#include "ui/WindowSection.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

// Markup files larger than this are refused.
constexpr std::streamoff kMaxMarkupFile = 64ll << 20;
// The height offered while the height is not known yet.
constexpr int kFarBelow = 1 << 20;

struct Options {
    std::string strTheme, strPng, strFile;
    int nWidth = 0;  // 0: the natural width
    int nZoom = -1;  // -1: the scheme's
    bool bBoxes = false;
};

int Usage()
{
    return qvl::UsageError(*qvl::FindCommand("html"));
}

// A decimal number within [nLow, nHigh], digits only.
bool ParseNumber(const std::string& strText, int nLow, int nHigh, int& nOut)
{
    if (strText.empty() || strText.size() > 6 || strText.find_first_not_of("0123456789") != std::string::npos)
        return false;
    nOut = std::stoi(strText);
    return nOut >= nLow && nOut <= nHigh;
}

bool ParseOptions(const qvl::Arguments& args, Options& options)
{
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const bool bValue = i + 1 < args.size();
        if (arg == "--theme" && bValue)
            options.strTheme = args[++i];
        else if (arg == "--png" && bValue)
            options.strPng = args[++i];
        else if (arg == "--width" && bValue) {
            if (!ParseNumber(args[++i], 1, plat::kMaxWindowSide, options.nWidth))
                return false;
        } else if (arg == "--zoom" && bValue) {
            if (!ParseNumber(args[++i], 0, 4, options.nZoom))
                return false;
        } else if (arg == "--boxes")
            options.bBoxes = true;
        else if (arg.compare(0, 2, "--") == 0 || !options.strFile.empty())
            return false;
        else
            options.strFile = arg;
    }
    return !options.strFile.empty();
}

bool ReadMarkup(const std::string& strPath, std::string& strMarkup)
{
    std::ifstream in(strPath, std::ios::binary);
    if (!in)
        return false;
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size < 0 || size > kMaxMarkupFile)
        return false;
    in.seekg(0);
    strMarkup.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// The theme as the program opens themes (a folder, or an archive at the path or with
// ".qvltheme"): its scheme skins the section, its members are the pictures markup names by
// relative or "THEMEIMG:" names, and a theme folder is where markup may name files by path.
bool UseTheme(const std::string& strTheme)
{
    CFileSourcePtr pTheme;
    if (!OpenFileSource(strTheme, pTheme, true, kThemeArchiveKey) &&
        !OpenFileSource(strTheme + ".qvltheme", pTheme, true, kThemeArchiveKey)) {
        std::fprintf(stderr, "qvl: there is no theme at %s\n", strTheme.c_str());
        return false;
    }
    if (!CSchemeManager::Instance().LoadScheme(pTheme))
        std::fprintf(stderr, "qvl: %s gives no whole scheme; unknown keys show their fall-backs\n", strTheme.c_str());
    ImageSources sources = ThemeImageSources();
    sources.themeImage = [pTheme](const std::string& strName) -> CImagePtr {
        std::vector<uint8_t> data;
        if (!pTheme->LoadFile(strName, data))
            return nullptr;
        auto pImage = std::make_shared<CImage>();
        CImageReader reader(data.data(), data.size());
        return pImage->Load(reader) ? pImage : nullptr;
    };
    SetImageSources(std::move(sources));
    if (pTheme->IsFolder())
        CMarkupImages::Instance().SetAllowedFolders({strTheme});
    return true;
}

std::string ColourText(uint32_t uColour)
{
    return std::to_string(uColour & 0xFF) + "," + std::to_string(uColour >> 8 & 0xFF) + "," +
           std::to_string(uColour >> 16 & 0xFF);
}

// "b", "i" and "u" for the styles a box has, "-" in the place of each it lacks.
std::string StyleText(const HTMLBoxInfo& box)
{
    return std::string(box.bBold ? "b" : "-") + (box.bItalic ? "i" : "-") + (box.bUnderline ? "u" : "-");
}

void PrintBoxes(const CHTMLSection& html, const plat::Size& size)
{
    std::printf("size\t%d\t%d\n", size.cx, size.cy);
    for (const HTMLBoxInfo& box : html.DescribeBoxes()) {
        const plat::Rect& r = box.rect;
        std::printf("%s\t%d\t%d\t%d\t%d\t%s\t%d\t%s\t%s\t%s\n", HTMLBoxKindName(box.kind), r.left, r.top, r.Width(),
                    r.Height(), box.strFace.empty() ? "-" : plat::EscapeDumpField(box.strFace).c_str(), box.nPoints,
                    StyleText(box).c_str(), ColourText(box.uColour).c_str(),
                    plat::EscapeDumpField(box.strText).c_str());
    }
    for (const HTMLLinkInfo& link : html.DescribeLinks()) {
        std::string strBoxes;
        for (size_t index : link.boxes)
            strBoxes += (strBoxes.empty() ? "" : ",") + std::to_string(index);
        std::printf("link\t%s\t%s\t%s\n", plat::EscapeDumpField(link.strTarget).c_str(),
                    plat::EscapeDumpField(link.strTitle).c_str(), strBoxes.empty() ? "-" : strBoxes.c_str());
    }
}

// Lays the markup out in a window of the headless screen, prints and paints what was asked.
int LayOut(const Options& options, const std::string& strMarkup)
{
    int nResult = qvl::kExitOk;
    CWindowSection window(CWindowSection::WT_TOPMOST, "html");
    if (!window.Create({0, 0, 1, 1}, 0)) {
        std::fprintf(stderr, "qvl: cannot make a window\n");
        return qvl::kExitFailure;
    }
    // What the section leaves unpainted stays transparent, as over the window it sits in.
    window.SetLayered(true);
    {
        CHTMLSection html(&window);
        if (options.nZoom >= 0)
            html.SetZoomOverride(options.nZoom);
        html.SetHTML(strMarkup);
        const ElementInsets& insets = html.GetInsets();
        plat::Size size;
        if (options.nWidth > 0) {
            // At the width given, as a window of that width shows it.
            html.SetRect({0, 0, options.nWidth, kFarBelow});
            size = {options.nWidth, insets.top + html.GetContentSize().cy + insets.bottom};
            html.SetRect({0, 0, size.cx, size.cy});
        } else {
            // At the natural width, as tooltips and popups measure: the boxes stay where the
            // measuring put them.
            plat::Size content;
            {
                CMeasureContext dc(html);
                content = html.LayoutDocument(*dc, insets.top, insets.left, CHTMLSection::kNaturalRight);
            }
            size = {insets.left + content.cx + insets.right, insets.top + content.cy + insets.bottom};
            html.CSection::SetRect({0, 0, size.cx, size.cy});
        }
        if (options.bBoxes)
            PrintBoxes(html, size);
        else
            std::printf("size\t%d\t%d\n", size.cx, size.cy);
        if (!options.strPng.empty()) {
            window.SetClientSize(std::max(size.cx, 1), std::max(size.cy, 1));
            window.Show(plat::SW_SHOWNA);
            window.Update();
            if (!WriteWindowPng(window.GetHWND(), options.strPng)) {
                std::fprintf(stderr, "qvl: cannot write %s\n", options.strPng.c_str());
                nResult = qvl::kExitFailure;
            }
        }
        CSection::SetFocus(nullptr);
    }
    window.Close();
    return nResult;
}

int Run(const qvl::Arguments& args)
{
    Options options;
    if (!ParseOptions(args, options))
        return Usage();
    std::string strMarkup;
    if (!ReadMarkup(options.strFile, strMarkup)) {
        std::fprintf(stderr, "qvl: cannot read %s\n", options.strFile.c_str());
        return qvl::kExitFailure;
    }
    // What the program would log about the markup (pictures it may not name) goes to standard
    // error.
    InitLogging("", "", "", 1, true);
    KRDC_Startup("...", 0, 0);
    int nResult = qvl::kExitFailure;
    if (options.strTheme.empty() || UseTheme(options.strTheme))
        nResult = LayOut(options, strMarkup);
    ClearImageCache();
    KRDC_Shutdown();
    return nResult;
}

const qvl::Command kCommand{
    "html", "[--theme DIR] [--width W] [--zoom Z] [--png OUT.png] [--boxes] FILE",
    "lays out a file of the program's HTML and prints its boxes or paints it as a PNG",
    "Lays FILE out in an HTML section skinned by the scheme of the theme DIR (a folder or an\n"
    "archive), at W pixels wide, or at its natural width as tooltips measure it. Prints\n"
    "\"size W H\"; with --boxes also a line per laid-out box (kind, x, y, width, height, face,\n"
    "points, style as \"biu\" with \"-\" for each style missing, colour as r,g,b, text) and a line\n"
    "per link (\"link\", target, title, the numbers of its boxes from 0), tab-separated.\n"
    "--zoom 0 to 4 replaces the scheme's zoom level; --png paints the section as a window shows it.\n"
    "Pictures come from the theme, as markup in the program may name them. See docs/skins.md.",
    Run};
const qvl::CommandRegistration kRegistration(kCommand);

}  // namespace
