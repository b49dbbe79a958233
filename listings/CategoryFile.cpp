/*
 * Reads the binary categories file and installs its entries into a CCategoryList. The layout is a
 * count, then an archive version when the count is non-zero, then for each entry an id, a name, a
 * skipped 32-bit value and a skipped length-prefixed block of bytes. A CBaseException thrown
 * during the read is logged, leaves the list empty, and makes LoadCategories return false.
 */
#include "listings/CategoryFile.h"

#include "foundation/Exceptions.h"
#include "foundation/Log.h"
#include "listings/ListingsFileReader.h"

namespace {

std::vector<CCategoryPtr> ReadCategoryFile(const std::string& strPath)
{
    CListingsFileReader file(strPath);
    const uint32_t nCount = file.ReadU32();
    // An empty file has no version word.
    if (nCount)
        file.ReadU32();  // the archive version; every version has the same entries
    // The count is checked with 16 bytes per entry before it sizes the reserve.
    file.CheckCount(nCount, 16);
    std::vector<CCategoryPtr> categories;
    categories.reserve(nCount);
    for (uint32_t i = 0; i < nCount; ++i) {
        const uint32_t uID = file.ReadU32();
        std::string strName = file.ReadString();
        file.ReadU32();  // not used
        file.ReadBytes(file.ReadU32());  // not used
        categories.push_back(std::make_shared<const CCategory>(uID, std::move(strName)));
    }
    file.CheckAtEnd();
    return categories;
}

}  // namespace

bool LoadCategories(const std::string& strPath, CCategoryList& list)
{
    LogInfo("Loading categories");
    bool bLoaded = true;
    try {
        list.SetCategories(ReadCategoryFile(strPath));
    } catch (CBaseException* e) {
        LogWarning("Failed to load categories from '%s' with error %s", strPath.c_str(),
                   OneLineText(e->GetText()).c_str());
        // The exception is thrown as a pointer and has to be released with Delete.
        e->Delete();
        // On failure the list is emptied instead of keeping the earlier categories.
        list.SetCategories({});
        bLoaded = false;
    }
    LogInfo("Finished loading categories");
    return bLoaded;
}
