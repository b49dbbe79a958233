// Laying out hostile markup in an HTML section 400 pixels wide (no window): tables nested 5,000
// deep, lists nested 10,000 deep, and a paragraph of one megabyte without a blank. Each round
// builds the document from the markup (SetHTML) and lays it out into its boxes (SetRect), as a
// programme text would be shown; the boxes of the round before are discarded first.
#include "script/theme/FileSource.h"
#include "ui/HTMLSection.h"
#include "ui/SchemeManager.h"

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
      <color id="text-hover" color="200,0,0"/><color id="background" color="white"/>
      <font id="html.html-base" face="DejaVu Sans" size="9"/><metric id="zoom-level" size="1"/>
    </element>
  </elements>
</quilvo-scheme>
)";

std::string Repeat(const std::string& text, int n)
{
    std::string out;
    out.reserve(text.size() * static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        out += text;
    return out;
}

void LayOut(benchmark::State& state, const std::string& markup)
{
    KRDC_Startup("...", 0, 0);
    if (!CSchemeManager::Instance().LoadScheme(std::make_shared<CMemoryFileSource>("scheme.xml", kScheme))) {
        state.SkipWithError("the scheme does not load");
        return;
    }
    CHTMLSection section(nullptr);
    size_t nBoxes = 0;
    for (auto _ : state) {
        section.SetHTML(markup);
        section.SetRect({0, 0, 400, 300});
        nBoxes = section.GetChildren().size();
    }
    if (nBoxes == 0)
        state.SkipWithError("nothing was laid out");
    state.counters["boxes"] = static_cast<double>(nBoxes);
    state.counters["markup KB"] = static_cast<double>(markup.size()) / 1024;
}

void BM_TablesNested5000Deep(benchmark::State& state)
{
    LayOut(state, Repeat("<table border=1 cellpadding=2><tr><td>cell", 5000) + Repeat("</td></tr></table>", 5000));
}

void BM_ListsNested10000Deep(benchmark::State& state)
{
    LayOut(state, Repeat("<ul><li>item", 10000) + Repeat("</ul>", 10000));
}

void BM_MegabyteParagraphWithoutBlanks(benchmark::State& state)
{
    LayOut(state, std::string(1 << 20, 'w'));
}

void BM_MegabyteParagraphOfWords(benchmark::State& state)
{
    LayOut(state, Repeat("word ", (1 << 20) / 5));
}

BENCHMARK(BM_TablesNested5000Deep)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListsNested10000Deep)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MegabyteParagraphWithoutBlanks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MegabyteParagraphOfWords)->Unit(benchmark::kMillisecond);

}  // namespace
