// The channels file in its versions, channel logos and their move from the old folder, and the
// category and keyword files.
#include <gtest/gtest.h>

#include <filesystem>

#include "listings/CategoryFile.h"
#include "listings/ChannelManager.h"
#include "listings/KeywordList.h"
#include "platform/File.h"
#include "tests/listings/ListingsFileBytes.h"
#include "tests/support/ScratchFolder.h"

namespace {

// An XML declaration ending in CRLF that the reader must skip before the element in a channel's
// extra text.
const std::string kExtraHeader = "<?xml version='1.0' encoding='utf-8'?>\r\n";

// The channels-file folder, the logo folder and the old logo folder, in the order the manager
// takes them.
CChannelManager::Folders FoldersIn(const CScratchFolder& folder)
{
    return {folder / "channels/", folder / "images/", folder / "old/"};
}

// A channels file of the version; versions up to 4 carry an image after each entry.
std::string ChannelsFile(uint32_t uVersion)
{
    // Layout: count, version, then per channel an id, a name, an extra text and, for versions 4
    // and below, an image.
    const bool bImages = uVersion <= 4;
    CListingsFileBytes bytes;
    bytes.U32(3).U32(uVersion);
    bytes.U32(7)
        .Text("Channel Seven")
        .Text(kExtraHeader + "<i><short-name>Ch&amp;7</short-name><live-url>https://seven.example/live</live-url>"
                             "<category>Caf&#233;s</category></i>");
    if (bImages)
        bytes.Text("PNG-seven");
    // Channel 8 carries extra text that is not XML and, in version 4, an empty image.
    bytes.U32(8).Text("channel seven").Text("not <xml");
    if (bImages)
        bytes.Text("");
    bytes.U32(9).Text("Nine").Text(kExtraHeader + "<i><short-name>9</short-name></i>");
    if (bImages)
        bytes.Text("PNG-nine");
    return bytes.Get();
}

// Channel ids in the manager's list order, so tests can compare whole line-ups.
std::vector<uint32_t> IDs(const CChannelManager& manager)
{
    std::vector<uint32_t> ids;
    for (const CChannelPtr& pChannel : manager.GetChannels())
        ids.push_back(pChannel->GetID());
    return ids;
}

}  // namespace

TEST(Channels, EveryVersionReadsTheSameChannelsAndOldOnesWriteTheirImages)
{
    // Both layouts must yield the same channels; only version 4 writes logo files.
    for (uint32_t uVersion : {4u, 5u}) {
        CScratchFolder folder;
        folder.Write("channels/channels", ChannelsFile(uVersion));
        CChannelManager manager(FoldersIn(folder));
        manager.Load();
        ASSERT_EQ(IDs(manager), (std::vector<uint32_t>{7, 8, 9})) << "version " << uVersion;

        const CChannelPtr pSeven = manager.GetChannel(7);
        EXPECT_EQ(pSeven->GetName(), "Channel Seven");
        EXPECT_EQ(pSeven->GetShortName(), "Ch&7");
        // The numeric character reference comes back as UTF-8 bytes.
        EXPECT_EQ(pSeven->GetCategory(), "Caf\xC3\xA9s");
        EXPECT_EQ(pSeven->GetWebAddress(), "https://seven.example/live");
        // The logo file name is the id plus ".ch" in the images folder, even when no image has
        // been written.
        EXPECT_EQ(pSeven->GetImageFileName(), folder / "images/7.ch");

        const CChannelPtr pEight = manager.GetChannel(8);  // extra text that is not XML
        // Text that fails to parse as XML becomes the short name whole, and live URL and category
        // stay empty.
        EXPECT_EQ(pEight->GetShortName(), "not <xml");
        EXPECT_EQ(pEight->GetLiveURL(), "");
        EXPECT_EQ(pEight->GetCategory(), "");
        // Without a live-url the web address falls back to a fixed lookup address ending in the
        // channel id.
        EXPECT_EQ(pEight->GetWebAddress(), "https://info.quilvolite.net/qvlookup.asp?c=8");

        // Name lookup ignores case; channel 8's "channel seven" also matches, but channel 7 comes
        // first.
        EXPECT_EQ(manager.GetChannelByName("CHANNEL SEVEN"), pSeven);  // the first of that name
        EXPECT_EQ(manager.GetChannelByName("Eight"), nullptr);
        EXPECT_EQ(manager.GetChannel(10), nullptr);

        if (uVersion == 4) {
            EXPECT_EQ(folder.Read("images/7.ch"), "PNG-seven");
            EXPECT_EQ(folder.Read("images/9.ch"), "PNG-nine");
            EXPECT_FALSE(plat::FileExists(folder / "images/8.ch"));  // an empty image writes nothing
        } else {
            // Version 5 has no images, so the folder is not even created.
            EXPECT_FALSE(plat::FileExists(folder / "images"));
        }
    }
}

TEST(Channels, DamagedFilesLeaveNoChannels)
{
    const std::string strWhole = ChannelsFile(5);
    struct Case {
        const char* what;
        std::string bytes;
    };
    const Case cases[] = {
        {"a count far beyond the file", CListingsFileBytes().U32(0xFFFFFFFF).U32(5).U32(1).Text("a").Text("").Get()},
        {"an image beyond the file", CListingsFileBytes().U32(1).U32(4).U32(1).Text("a").Text("").U32(1000).Get()},
        {"a text beyond the file", CListingsFileBytes().U32(1).U32(5).U32(1).U32(0x7FFFFFFF).Get()},
        {"a cut file", strWhole.substr(0, strWhole.size() - 3)},
        {"a count without its version", CListingsFileBytes().U32(2).Get()},
        {"an empty file", ""},
    };
    for (const Case& c : cases) {
        CScratchFolder folder;
        folder.Write("channels/channels", c.bytes);
        CChannelManager manager(FoldersIn(folder));
        manager.Load();
        EXPECT_TRUE(manager.GetChannels().empty()) << c.what;
    }
    CScratchFolder folder;  // a count of 0 has no version word
    folder.Write("channels/channels", CListingsFileBytes().U32(0).Get());
    CChannelManager manager(FoldersIn(folder));
    manager.Load();
    // A lone count of 0 reads as an empty list, not as damage.
    EXPECT_TRUE(manager.GetChannels().empty());
}

TEST(Channels, OldLogosMoveOnlyOnceCopiedElsewhere)
{
    {
        CScratchFolder folder;
        // Files ending in ".ch", in any case, move to the images folder; other files stay behind.
        folder.Write("old/7.ch", "new seven");
        folder.Write("old/8.CH", "eight");
        folder.Write("old/notes.txt", "stays");
        folder.Write("images/7.ch", "stale seven");
        // Load performs the move even without a channels file.
        CChannelManager(FoldersIn(folder)).Load();
        // The moved logo overwrites the stale one already in the images folder.
        EXPECT_EQ(folder.Read("images/7.ch"), "new seven");
        EXPECT_EQ(folder.Read("images/8.CH"), "eight");
        // The old copy is deleted only once it exists in the images folder.
        EXPECT_FALSE(plat::FileExists(folder / "old/7.ch"));
        EXPECT_FALSE(plat::FileExists(folder / "old/8.CH"));
        EXPECT_TRUE(plat::FileExists(folder / "old/notes.txt"));
    }
    {
        // The two folders are one, reached by two paths: nothing may be deleted.
        CScratchFolder folder;
        folder.Write("images/7.ch", "seven");
        // The old folder is the images folder reached through a symlink; deleting the "old" copy
        // would delete the only copy.
        std::filesystem::create_directory_symlink(folder / "images", folder / "link");
        CChannelManager({folder / "channels/", folder / "images/", folder / "link/"}).Load();
        // The same folder again, spelled with "./".
        CChannelManager({folder / "channels/", folder / "images/", folder / "images/./"}).Load();
        EXPECT_EQ(folder.Read("images/7.ch"), "seven");
    }
    {
        // The images folder cannot be made (a file is in the way): the old logo stays.
        CScratchFolder folder;
        folder.Write("old/7.ch", "seven");
        // A file named "images" blocks the folder, so the copy fails and the source is kept.
        folder.Write("images", "a file");
        CChannelManager(FoldersIn(folder)).Load();
        EXPECT_EQ(folder.Read("old/7.ch"), "seven");
    }
}

TEST(Channels, AddedChannelsAnswerForTheirIdAndNewOnesAreMarked)
{
    CScratchFolder folder;
    folder.Write("channels/channels", ChannelsFile(5));
    CChannelManager manager(FoldersIn(folder));
    manager.Load();
    const std::vector<uint32_t> before = IDs(manager);
    // A channel the file has takes its place in the list; a new one goes at the end.
    manager.AddChannel(7, "Region Seven", "Region Seven", "", "Entertainment");
    manager.AddChannel(40, "Forty", "Forty", "", "Entertainment");
    EXPECT_EQ(manager.GetChannel(7)->GetName(), "Region Seven");
    std::vector<uint32_t> after = before;
    after.push_back(40);
    EXPECT_EQ(IDs(manager), after);
    // Name lookup now finds the replacement under its new name.
    EXPECT_EQ(manager.GetChannelByName("region seven"), manager.GetChannel(7));
    // The file's "Channel Seven" is gone: the name now finds channel 8 ("channel seven").
    EXPECT_EQ(manager.GetChannelByName("channel seven")->GetID(), 8u);

    // Ids that match a channel are marked; 42 matches none and is ignored.
    manager.MarkNewChannels({8, 9, 42});
    for (const CChannelPtr& pChannel : manager.GetChannels())
        EXPECT_EQ(pChannel->IsNew(), pChannel->GetID() == 8 || pChannel->GetID() == 9) << pChannel->GetID();
}

TEST(Categories, ReadSortedWithUnknownForMissingIds)
{
    CScratchFolder folder;
    CListingsFileBytes bytes;
    bytes.U32(3).U32(2);
    // Each entry is an id, a name, a number and a text; only ids and names are checked here.
    bytes.U32(5).Text("Sport").U32(1).Text("unused");
    bytes.U32(2).Text("drama").U32(0).Text("");
    bytes.U32(9).Text("Films").U32(7).Text("xyz");
    folder.Write("category", bytes.Get());

    CCategoryList list;
    ASSERT_TRUE(LoadCategories(folder / "category", list));
    std::vector<std::string> names;
    for (const CCategoryPtr& pCategory : list.GetSortedCategories())
        names.push_back(pCategory->GetName());
    // Sorted by name ignoring case, so "drama" comes before "Films".
    EXPECT_EQ(names, (std::vector<std::string>{"drama", "Films", "Sport"}));
    EXPECT_EQ(list.GetCategory(9)->GetName(), "Films");
    // An unknown id gets a category named "Unknown" rather than null.
    EXPECT_EQ(list.GetCategory(33)->GetName(), "Unknown");
    // The position is the index in sorted order: drama 0, Films 1, Sport 2, and -1 for an unknown
    // id.
    EXPECT_EQ(list.GetPosition(9), 1);
    EXPECT_EQ(list.GetPosition(5), 2);
    EXPECT_EQ(list.GetPosition(33), -1);

    // A damaged file empties the list: every id is then "Unknown".
    folder.Write("category", CListingsFileBytes().U32(1000000).U32(2).U32(5).Text("Sport").Get());
    EXPECT_FALSE(LoadCategories(folder / "category", list));
    // Unlike the keyword list, a failed load leaves the category list empty.
    EXPECT_TRUE(list.GetSortedCategories().empty());
    EXPECT_EQ(list.GetCategory(9)->GetName(), "Unknown");
}
