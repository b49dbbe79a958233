// Feeds arbitrary markup to an HTML section over a scheme: parsed, built, laid out at a width
// and at the natural width, described and painted. Whatever comes in, no box is inverted, every
// link names boxes that exist, and painting stays on its canvas.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "drawing/DrawDC.h"
#include "script/theme/FileSource.h"
#include "ui/HTMLSection.h"
#include "ui/MeasureContext.h"
#include "ui/SchemeManager.h"

namespace {

// The scheme: colours markup may name as scheme keys, a face list and a class font, a zoom level,
// the frame colours of rules.
const char kScheme[] = R"(<?xml version="1.0"?>
<quilvo-scheme base-font-name="DejaVu Sans" base-font-size="9">
  <elements>
    <element id="">
      <color id="text" color="10,20,30"/><color id="text-link" color="0,0,220"/>
      <color id="text-hover" color="220,0,0"/><color id="background" color="white"/>
      <color id="brand" color="1,2,3"/><color id="highlight" color="white"/>
      <color id="lowlight" color="gray"/>
      <font id="html.html-base" face="DejaVu Sans" size="9"/>
      <font id="brand-font" face="DejaVu Serif" size="20" weight="700" underline="1"/>
      <metric id="zoom-level" size="2"/>
    </element>
  </elements>
</quilvo-scheme>
)";

void Check(const CHTMLSection& html)
{
    const std::vector<HTMLBoxInfo> boxes = html.DescribeBoxes();
    for (const HTMLBoxInfo& box : boxes)
        if (box.rect.right < box.rect.left || box.rect.bottom < box.rect.top)
            std::abort();
    for (const HTMLLinkInfo& link : html.DescribeLinks())
        for (size_t index : link.boxes)
            if (index >= boxes.size() || boxes[index].nLink < 0)
                std::abort();
    const plat::Size& size = html.GetContentSize();
    if (size.cx < 0 || size.cy < 0)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    KRDC_Startup("...", 0, 0);
    if (!CSchemeManager::Instance().LoadScheme(std::make_shared<CMemoryFileSource>("scheme.xml", kScheme)))
        std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view markup(reinterpret_cast<const char*>(data), size);
    CHTMLSection html(nullptr);
    html.SetHTML(markup);
    html.SetRect({0, 0, 240, 400});
    Check(html);
    {
        CMeasureContext dc(html);
        html.LayoutDocument(*dc, 5, 5, CHTMLSection::kNaturalRight);
    }
    Check(html);

    html.SetRect({0, 0, 120, 160});
    std::vector<uint32_t> pixels(120 * 160, 0xFFFFFFFFu);
    plat::Surface canvas{reinterpret_cast<uint8_t*>(pixels.data()), 120, 160, 120 * 4};
    CDrawDC* dc = KRDC_CreateDC(nullptr, &canvas, false);
    html.Paint(*dc);
    KRDC_DestroyDC(dc);
    html.GetPlainText();
    return 0;
}
