// Feeds arbitrary bytes, as a theme's "scheme.xml", to the scheme reader, then looks up the
// colours, fonts, metrics and images the sections ask for. Nothing may crash, leak or read out of
// bounds, and every lookup answers.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "script/theme/FileSource.h"
#include "ui/SchemeManager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CSchemeManager& schemes = CSchemeManager::Instance();
    schemes.LoadScheme(
        std::make_shared<CMemoryFileSource>("scheme.xml", std::string_view(reinterpret_cast<const char*>(data), size)));
    for (const char* classPath : {"", "popup-message.banner", "html.html-base", "a.b.c.d.e.f"}) {
        for (const char* key : {"", "text", "background", "zoom-level", "icon"}) {
            uint32_t colour = 0;
            int32_t metric = 0;
            SchemeLookupTrace trace;
            schemes.LookupColour(classPath, "main.list.item", key, colour, &trace);
            schemes.LookupFont(classPath, "main.list.item", key);
            schemes.LookupMetric(classPath, "main", key, metric);
            schemes.LookupImage(classPath, "", key);
        }
    }
    return 0;
}
