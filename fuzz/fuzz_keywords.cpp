// Feeds arbitrary bytes, as a downloaded "keywords" file, to the keyword list's reader.
// Nothing may crash, leak or read out of bounds, and every word read took bytes of the file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz/FuzzFiles.h"
#include "listings/KeywordList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string folder = fuzz::MakeFolder("qvl-fuzz-keywords-");
    fuzz::WriteInput(folder + "keywords", data, size);
    CKeywordList keywords;
    keywords.Load(folder + "keywords");
    if (keywords.GetCount() > size / 4)
        std::abort();
    return 0;
}
