// The window part of the headless screen's dumps.
#include "ui/WindowDump.h"

#include <cstdint>
#include <vector>

#include "images/PngWriter.h"
#include "platform/File.h"
#include "platform/HeadlessScreen.h"
#include "platform/Window.h"
#include "ui/HTMLSection.h"
#include "ui/Section.h"
#include "ui/WindowSection.h"

namespace {

// After an HTML section and its boxes: a line per link, "link", its target and where its first
// box stands (zeros for a link that has no box).
void DescribeLinks(const CHTMLSection& html, int nOriginX, int nOriginY, std::string& strOut)
{
    for (const HTMLLinkInfo& link : html.DescribeLinks()) {
        // A link without boxes gets the empty rectangle, so its width and height come from that
        // rectangle, and its x and y are written as 0.
        const plat::Rect rect = link.boxes.empty() ? plat::Rect{} : html.GetBoxRect(link.boxes.front());
        const bool bPlaced = !link.boxes.empty();
        strOut += "link\t" + plat::EscapeDumpField(link.strTarget);
        strOut += '\t' + std::to_string(bPlaced ? rect.left + nOriginX : 0);
        strOut += '\t' + std::to_string(bPlaced ? rect.top + nOriginY : 0);
        strOut += '\t' + std::to_string(rect.Width());
        strOut += '\t' + std::to_string(rect.Height());
        strOut += '\n';
    }
}

// Pre-order: a section's line comes first, then its whole subtree, and only then its own link
// lines. The rectangles are client coordinates, so adding the origin gives screen pixels.
void Describe(CSection& section, int nDepth, int nOriginX, int nOriginY, std::string& strOut)
{
    const plat::Rect& rect = section.GetRect();
    strOut += std::to_string(nDepth);
    strOut += '\t' + plat::EscapeDumpField(section.GetIdPath());
    strOut += '\t' + plat::EscapeDumpField(section.GetClassPath());
    strOut += '\t' + std::to_string(rect.left + nOriginX);
    strOut += '\t' + std::to_string(rect.top + nOriginY);
    strOut += '\t' + std::to_string(rect.Width());
    strOut += '\t' + std::to_string(rect.Height());
    strOut += section.IsVisible() ? "\t1" : "\t0";
    strOut += '\t' + plat::EscapeDumpField(section.GetPlainText());
    strOut += '\n';
    for (CSection* pChild : section.GetChildren())
        Describe(*pChild, nDepth + 1, nOriginX, nOriginY, strOut);
    if (const auto* pHTML = dynamic_cast<const CHTMLSection*>(&section))
        DescribeLinks(*pHTML, nOriginX, nOriginY, strOut);
}

bool WritePicture(plat::HWND hwnd, const std::string& strPath)
{
    std::vector<uint8_t> rgba;
    plat::Size size;
    // Answering true here means a window without pixels does not count as a failed dump.
    if (!plat::GetWindowPixels(hwnd, rgba, size) || size.cx <= 0 || size.cy <= 0)
        return true;  // nothing to show
    // The PNG writer takes blue, green, red, alpha.
    for (size_t i = 0; i + 3 < rgba.size(); i += 4)
        std::swap(rgba[i], rgba[i + 2]);
    plat::Surface surface;
    surface.pixels = rgba.data();
    surface.width = size.cx;
    surface.height = size.cy;
    // Four bytes per pixel, with no padding between rows.
    surface.stride = size.cx * 4;
    return WritePngFile(strPath, surface, false);
}

}  // namespace

std::string DescribeSections(CSection& root, int nOriginX, int nOriginY)
{
    std::string strOut;
    Describe(root, 0, nOriginX, nOriginY, strOut);
    return strOut;
}

bool WriteWindowDump(plat::HWND hwnd, const std::string& strFolder)
{
    // The handle number makes each window's file names distinct within the folder.
    const std::string strBase = strFolder + "window-" + std::to_string(hwnd);
    bool bOk = WritePicture(hwnd, strBase + ".png");
    // The window procedure stores the section under this property. A window without one gets only
    // its picture.
    if (auto* pWindow = reinterpret_cast<CWindowSection*>(plat::GetProp(hwnd, "section-ptr"))) {
        plat::Point origin;
        plat::ClientToScreen(hwnd, origin);
        const std::string strText = DescribeSections(*pWindow, origin.x, origin.y);
        // The text file is written even when the picture failed, and either failure makes the
        // result false.
        bOk = plat::WriteFileReplacing(strBase + ".sections.txt", strText.data(), strText.size()) && bOk;
    }
    return bOk;
}

void RegisterWindowDumpWriter()
{
    // Every window section's Create calls this, so the flag keeps the hook from being set again.
    static bool bRegistered = false;
    if (bRegistered)
        return;
    bRegistered = true;
    plat::SetWindowDumpHook([](plat::HWND hwnd, const std::string& strFolder) { WriteWindowDump(hwnd, strFolder); });
}
