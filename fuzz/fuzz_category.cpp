// Feeds arbitrary bytes, as a downloaded "category" file, to the category list's reader.
// Nothing may crash, leak or read out of bounds, and every category read took bytes of the file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz/FuzzFiles.h"
#include "listings/Category.h"
#include "listings/CategoryFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string folder = fuzz::MakeFolder("qvl-fuzz-category-");
    fuzz::WriteInput(folder + "category", data, size);
    CCategoryList list;
    LoadCategories(folder + "category", list);
    if (list.GetSortedCategories().size() > size / 16)
        std::abort();
    return 0;
}
