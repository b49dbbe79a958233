// The keyword list: words by index, and a reload that fails keeps the words it had.
#include <gtest/gtest.h>

#include "listings/KeywordList.h"
#include "tests/listings/ListingsFileBytes.h"
#include "tests/support/ScratchFolder.h"

TEST(Keywords, WordsByIndexAndFailedReloadsKeepTheList)
{
    CScratchFolder folder;
    // Three words, the middle one empty, with indexes 0 to 2.
    folder.Write("keywords", CListingsFileBytes().U32(3).Text("comedy").Text("").Text("news").Get());
    CKeywordList keywords;
    ASSERT_TRUE(keywords.Load(folder / "keywords"));
    EXPECT_EQ(keywords.GetCount(), 3u);
    EXPECT_EQ(keywords.GetKeyword(0), "comedy");
    EXPECT_EQ(keywords.GetKeyword(2), "news");
    // Any index at or beyond the count reads as an empty word.
    EXPECT_EQ(keywords.GetKeyword(3), "");
    EXPECT_EQ(keywords.GetKeyword(65535), "");

    for (const std::string& strBad :
         {CListingsFileBytes().U32(0x40000000).Text("a").Get(), CListingsFileBytes().U32(2).Text("a").U32(9).Get()}) {
        folder.Write("keywords", strBad);
        EXPECT_FALSE(keywords.Load(folder / "keywords"));
        // Each failed load leaves the earlier list untouched.
        EXPECT_EQ(keywords.GetKeyword(2), "news");
    }
    // A missing file fails the same way and keeps the three words.
    EXPECT_FALSE(keywords.Load(folder / "missing"));
    EXPECT_EQ(keywords.GetCount(), 3u);

    folder.Write("keywords", CListingsFileBytes().U32(1).Text("drama").Get());
    ASSERT_TRUE(keywords.Load(folder / "keywords"));
    EXPECT_EQ(keywords.GetKeyword(0), "drama");
    // A successful load replaces the whole list, so index 2 is now past the end.
    EXPECT_EQ(keywords.GetKeyword(2), "");
}
