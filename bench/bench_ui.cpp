// Laying out and painting a window of 20 text sections, labels and links in turn, each over its
// element (a solid background, a one-pixel border and padding), into a 400 x 600 layered window
// on the headless screen: placing every section (which measures its text), then painting the
// tree into the window's backing buffer. Warm: fonts, glyphs and scheme lookups are cached by
// the round before the timing starts, as they are after a window's first paint.
#include "images/Image.h"
#include "platform/MessageQueue.h"
#include "platform/Window.h"
#include "script/theme/FileSource.h"
#include "ui/SchemeManager.h"
#include "ui/TextSection.h"
#include "ui/WindowSection.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

const char kScheme[] = R"(<?xml version="1.0"?>
<quilvo-scheme base-font-name="DejaVu Sans" base-font-size="9">
  <elements>
    <element id="">
      <color id="text" color="20,20,20"/><color id="text-link" color="0,60,160"/>
      <color id="text-hover" color="200,0,0"/><color id="text-disabled" color="128,128,128"/>
      <font id="text" face="DejaVu Sans" size="9"/><font id="text-link" face="DejaVu Sans" size="9" underline="1"/>
      <font id="text-link-hover" face="DejaVu Sans" size="9" weight="700" underline="1"/>
    </element>
    <element id="row">
      <color id="background" color="240,244,250"/><color id="border" color="180,190,210"/>
      <metric id="border" size="1"/><metric id="padding" size="2"/>
    </element>
  </elements>
</quilvo-scheme>
)";

void BM_LayOutAndPaintTwentyItems(benchmark::State& state)
{
    KRDC_Startup("...", 0, 0);
    if (!CSchemeManager::Instance().LoadScheme(std::make_shared<CMemoryFileSource>("scheme.xml", kScheme))) {
        state.SkipWithError("the scheme does not load");
        return;
    }
    plat::MSG msg;
    plat::PeekMessage(msg, 0, 0, 0, plat::PM_NOREMOVE);  // this thread's queue
    {
        CWindowSection window(CWindowSection::WT_TOPMOST, "bench");
        if (!window.Create({0, 0, 400, 600}, 0)) {
            state.SkipWithError("no window");
            return;
        }
        window.SetLayered(true);
        window.Show(plat::SW_SHOWNA);
        std::vector<std::unique_ptr<CTextSection>> items;
        for (int i = 0; i < 20; ++i) {
            const std::string text = std::to_string(18 + i / 4) + ":" + std::to_string(i % 4 * 15 + 10) +
                                     "  The evening programme number " + std::to_string(i + 1);
            items.push_back(i % 2 == 0 ? std::make_unique<CTextSection>(&window, text)
                                       : std::make_unique<CTextSection>(&window, 100 + i, text, ""));
            items.back()->SetClassName("row");
        }
        const auto layOutAndPaint = [&] {
            int y = 4;
            for (const auto& item : items) {
                item->PlaceAt(4, y, 392);
                y = item->GetRect().bottom + 2;
            }
            window.Update();
        };
        layOutAndPaint();
        for (auto _ : state)
            layOutAndPaint();

        // The last row was painted: its background inside the border.
        std::vector<uint8_t> rgba;
        plat::Size size;
        const plat::Rect last = items.back()->GetRect();
        if (!plat::GetWindowPixels(window.GetHWND(), rgba, size) || size.cx != 400)
            state.SkipWithError("no pixels");
        else if (const uint8_t* p = &rgba[(static_cast<size_t>(last.top + 1) * 400 + last.right - 2) * 4];
                 p[0] != 240 || p[3] != 255)
            state.SkipWithError("the rows were not painted");
        CSection::SetFocus(nullptr);
        items.clear();
        window.Close();
    }
    ClearImageCache();
    KRDC_Shutdown();
}

BENCHMARK(BM_LayOutAndPaintTwentyItems)->Unit(benchmark::kMicrosecond);

}  // namespace
