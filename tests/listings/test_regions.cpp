// Regions read through the theme, the region reset into "My Channels", the start-up region
// check and the channel groups.
#include <gtest/gtest.h>

#include <filesystem>

#include "foundation/FolderPaths.h"
#include "foundation/SettingsStore.h"
#include "listings/ChannelManager.h"
#include "listings/Regions.h"
#include "tests/listings/ListingsFileBytes.h"
#include "tests/support/ScratchFolder.h"

namespace {

// Region 3 is an alias of region 1 through alt-id, so its own channel is never read. The "other"
// element is not a region. Channels in the include block are appended on request, and the one with
// a non-numeric id is dropped.
const char kRegionFile[] = R"(<?xml version="1.0" encoding="utf-8"?>
<Regions>
  <region id="1" name="London">
    <channels>
      <channel id="7" name="Seven London" />
      <Channel id="0" name="Zero" />
      <channel name="No Id" />
      <channel id="8" name="Eight" />
    </channels>
  </region>
  <region id="2" name="North"><channels><channel id="9" name="Nine" /></channels></region>
  <region id="3" name="Greater London" alt-id="1"><channels><channel id="99" name="ignored" /></channels></region>
  <other id="4" name="Not a region" />
  <include>
    <channels>
      <channel id="20" name="Extra" />
      <channel id="x" name="Bad Extra" />
    </channels>
  </include>
</Regions>
)";

// A theme folder holding the region file, the channels folders, and the process's channel
// manager pointed at them.
class RegionsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // An empty theme.velasc beside region.dat is enough for the theme to load here.
        m_folder.Write("theme/theme.velasc", "");
        m_folder.Write("theme/region.dat", kRegionFile);
        CListingsFileBytes channels;
        // A version 5 channels file with channels 7 ("News" category) and 30.
        channels.U32(2).U32(5);
        channels.U32(7).Text("Seven").Text("<i><category>News</category></i>");
        channels.U32(30).Text("Thirty").Text("");
        m_folder.Write("channels/channels", channels.Get());
        // The folder map points the channels, images and old folders into the scratch folder, so
        // the process-wide manager reads the file written above.
        m_folder.Write("paths.dat", "<paths>"
                                    "<folder name=\"channels-folder\" path=\"" +
                                        m_folder / "channels" +
                                        "\" type=\"1\" />"
                                        "<folder name=\"channel-images-folder\" path=\"" +
                                        m_folder / "images" +
                                        "\" type=\"1\" />"
                                        "<folder name=\"quilvo-folder\" path=\"" +
                                        m_folder / "old" +
                                        "\" type=\"1\" />"
                                        "</paths>");
        ASSERT_TRUE(m_paths.Load(m_folder / "paths.dat"));
        // The manager's folder map and instance are process-wide: the old instance is dropped so
        // Get builds one from these paths.
        CChannelManager::SetFolderPaths(&m_paths);
        CChannelManager::Drop();
        ASSERT_TRUE(m_theme.LoadTheme(m_folder / "theme"));
    }
    void TearDown() override
    {
        // Reset before the scratch folder goes, so no later test sees this folder or a manager
        // built from it.
        CChannelManager::SetFolderPaths(nullptr);
        CChannelManager::Drop();
    }

    // The channel ids of all groups, flattened in list order.
    std::vector<uint32_t> LineUp(const CChannelGroups& groups) const
    {
        CChannelAssignmentList list;
        groups.FillAssignmentList(list);
        std::vector<uint32_t> ids;
        for (size_t i = 0; i < list.GetCount(); ++i)
            ids.push_back(list.GetAt(i)->GetChannelID());
        return ids;
    }

    CScratchFolder m_folder;
    CFolderPaths m_paths;
    CTheme m_theme;
};

std::vector<uint32_t> ChannelIDs(const std::vector<CRegions::Channel>& channels)
{
    std::vector<uint32_t> ids;
    for (const CRegions::Channel& channel : channels)
        ids.push_back(channel.uID);
    return ids;
}

}  // namespace

TEST_F(RegionsTest, RegionsAliasesAndAdditionalChannels)
{
    CRegions regions(m_theme);
    ASSERT_TRUE(regions.LoadRegionXML());
    // Only London and North are listed; the alias and the "other" element are not.
    ASSERT_EQ(regions.GetRegions().size(), 2u);
    EXPECT_EQ(regions.GetRegions()[0].strName, "London");

    struct Case {
        uint32_t uRegion;
        bool bInclude;
        bool bExists;
        std::vector<uint32_t> channels;
    };
    const Case cases[] = {
        {1, false, true, {7, 8}},  // channels without an id, or with id 0, are skipped
        {1, true, true, {7, 8, 20}},  // the additional channels follow
        {3, false, true, {7, 8}},  // an alias uses the region it names
        {2, true, true, {9, 20}},    {4, true, false, {}}, {0, false, false, {}},
    };
    for (const Case& c : cases) {
        std::vector<CRegions::Channel> channels;
        EXPECT_EQ(regions.RegionExists(c.uRegion), c.bExists) << c.uRegion;
        // GetRegionChannels fails exactly when the region is missing, and then leaves the list
        // empty.
        EXPECT_EQ(regions.GetRegionChannels(c.uRegion, c.bInclude, channels), c.bExists) << c.uRegion;
        EXPECT_EQ(ChannelIDs(channels), c.channels) << c.uRegion << " " << c.bInclude;
    }
    ASSERT_NE(regions.FindRegion(3), nullptr);
    // Looking up the alias returns the record of the region it names.
    EXPECT_EQ(regions.FindRegion(3)->strName, "London");
}

// Found by fuzzing: a region whose id an alias also claims could be listed but not asked for.
TEST_F(RegionsTest, EveryListedRegionIsFoundByItsOwnId)
{
    // A second region with id 1 is not listed, and region 5 is an alias of 1; both ids must still
    // return London's channel.
    m_folder.Write("theme/region.dat", "<regions><region id=\"1\" name=\"London\"><channels>"
                                       "<channel id=\"7\" name=\"A\"/></channels></region>"
                                       "<region id=\"1\" name=\"Greater London\" alt-id=\"0\"/>"
                                       "<region id=\"5\" alt-id=\"1\"/></regions>");
    CRegions regions(m_theme);
    ASSERT_TRUE(regions.LoadRegionXML());
    ASSERT_EQ(regions.GetRegions().size(), 1u);
    for (uint32_t id : {1u, 5u}) {
        std::vector<CRegions::Channel> channels;
        EXPECT_TRUE(regions.GetRegionChannels(id, false, channels)) << id;
        EXPECT_EQ(ChannelIDs(channels), std::vector<uint32_t>{7}) << id;
    }
}

TEST_F(RegionsTest, MissingOrInvalidRegionFiles)
{
    // Truncated XML and a wrong root element both fail and leave no region.
    const char* const files[] = {"<regions><region id=", "<places><region id=\"1\" name=\"x\" /></places>"};
    for (const char* text : files) {
        m_folder.Write("theme/region.dat", text);
        CRegions regions(m_theme);
        EXPECT_FALSE(regions.LoadRegionXML()) << text;
        EXPECT_FALSE(regions.RegionExists(1)) << text;
    }
    // A root with no regions loads as an empty, valid list.
    m_folder.Write("theme/region.dat", "<regions />");
    CRegions empty(m_theme);
    EXPECT_TRUE(empty.LoadRegionXML());
    EXPECT_TRUE(empty.GetRegions().empty());

    std::filesystem::remove(m_folder / "theme/region.dat");
    CRegions missing(m_theme);
    // Without region.dat the load fails.
    EXPECT_FALSE(missing.LoadRegionXML());
}

TEST_F(RegionsTest, ResetMakesTheRegionTheLineUp)
{
    CChannelGroups groups;
    // A group outside "My Channels" holding channel 30 with unique id 5, which no reset may touch.
    groups.AddAssignment("Favourites", std::make_shared<const CChannelAssignment>(5, 30, "30", "Mine"));
    CRegions regions(m_theme);
    ASSERT_TRUE(regions.LoadRegionXML());
    // Region 2 first, then region 1, both with the additional channels.
    regions.ResetRegion(2, true, groups);
    regions.ResetRegion(1, true, groups);  // twice: the group is replaced, not added to
    regions.ResetRegion(4, true, groups);  // no such region: nothing changes

    // Group names are matched ignoring case.
    const auto myChannels = groups.GetGroup("MY CHANNELS");
    ASSERT_TRUE(myChannels.has_value());
    // Region 1 plus the additional channel: 7, 8 and 20, with none of region 2's channels.
    ASSERT_EQ(myChannels->size(), 3u);
    EXPECT_EQ((*myChannels)[0]->GetEPG(), "7");
    // Entries the reset creates carry unique id 0.
    EXPECT_EQ((*myChannels)[0]->GetUniqueAssignedID(), 0u);
    EXPECT_EQ(LineUp(groups), (std::vector<uint32_t>{30, 7, 8, 20}));
    EXPECT_TRUE(groups.HasChannel(20));
    // Channel 9 came from the replaced reset and is in no group now.
    EXPECT_FALSE(groups.HasChannel(9));

    // The channel manager was read again and holds the region's channels besides the file's.
    const auto pManager = CChannelManager::Get();
    // The rebuilt manager takes its name and short name from the region file and replaces the
    // file's "News" category with "Entertainment".
    EXPECT_EQ(pManager->GetChannel(7)->GetName(), "Seven London");
    EXPECT_EQ(pManager->GetChannel(7)->GetShortName(), "Seven London");
    EXPECT_EQ(pManager->GetChannel(7)->GetCategory(), "Entertainment");
    // Channels that only the file has are kept.
    EXPECT_EQ(pManager->GetChannel(30)->GetName(), "Thirty");
    EXPECT_EQ(pManager->GetChannel(9), nullptr);  // the first reset's channels went with the old manager

    // An entry with no name of its own shows the manager's channel name. An explicit name wins,
    // and an unknown channel with no name shows nothing.
    EXPECT_EQ(GetDisplayName(*(*myChannels)[1]), "Eight");
    EXPECT_EQ(GetDisplayName(CChannelAssignment(0, 30, "30", "Mine")), "Mine");
    EXPECT_EQ(GetDisplayName(CChannelAssignment(0, 12345, "", "")), "");
}

TEST_F(RegionsTest, StartUpClearsAVanishedRegionAndAppliesAKnownOne)
{
    CSettingsStore settings;
    CChannelGroups groups;
    groups.AddAssignment(kMyChannelsGroup, std::make_shared<const CChannelAssignment>(0, 30, "30", ""));

    // Region 77 is in no region file.
    settings.SetUInt("user-selected-region-id", 77);
    CRegions(m_theme).CheckSelectedRegion(settings, groups);
    uint32_t uRegion = 1;
    // The default of 1 shows that the stored value really is 0.
    settings.GetUInt("user-selected-region-id", uRegion, 1);
    EXPECT_EQ(uRegion, 0u);
    EXPECT_EQ(LineUp(groups), (std::vector<uint32_t>{30}));  // the line-up stays as it was

    // Region 3 is an alias of London; with include-digital off, channel 20 is left out.
    settings.SetUInt("user-selected-region-id", 3);
    settings.SetBool("user-selected-include-digital", false);
    CRegions(m_theme).CheckSelectedRegion(settings, groups);
    settings.GetUInt("user-selected-region-id", uRegion, 0);
    EXPECT_EQ(uRegion, 3u);
    // The reset replaced the earlier line-up, so channel 30 is gone.
    EXPECT_EQ(LineUp(groups), (std::vector<uint32_t>{7, 8}));
}

TEST_F(RegionsTest, TheShippedDefaultThemeCarriesRegions)
{
    CTheme theme;
    // The default theme shipped in the application folder, not a scratch copy.
    ASSERT_TRUE(theme.LoadTheme(std::string(QVL_APP_DIR) + "/themes/default"));
    CRegions regions(theme);
    ASSERT_TRUE(regions.LoadRegionXML());
    ASSERT_FALSE(regions.GetRegions().empty());
    // Every shipped region must list at least one channel.
    for (const CRegions::Region& region : regions.GetRegions()) {
        std::vector<CRegions::Channel> channels;
        EXPECT_TRUE(regions.GetRegionChannels(region.uID, true, channels));
        EXPECT_FALSE(channels.empty()) << region.strName;
    }
}

TEST(ChannelGroups, LookupsByUniqueIdAndTheFlatList)
{
    CChannelGroups groups;
    const auto pA = std::make_shared<const CChannelAssignment>(11, 1, "1", "");
    const auto pB = std::make_shared<const CChannelAssignment>(12, 2, "2", "");
    const auto pC = std::make_shared<const CChannelAssignment>(13, 3, "3", "");
    groups.AddAssignment("First", pA);
    groups.AddAssignment("Second", pB);
    EXPECT_EQ(groups.GetChannelAssignment(12), pB);  // indexes the groups
    // "first" names the same group as "First", so pC joins it.
    groups.AddAssignment("first", pC);  // same group; the index is made again
    EXPECT_EQ(groups.GetChannelAssignment(13), pC);
    EXPECT_EQ(groups.GetChannelAssignment(14), nullptr);
    // The group comes back under the spelling it was first added with.
    EXPECT_EQ(groups.GetGroupFromUniqueChannelID(13), "First");
    EXPECT_EQ(groups.GetGroupFromUniqueChannelID(14), std::nullopt);
    EXPECT_EQ(groups.GetGroup("Third"), std::nullopt);

    CChannelAssignmentList list;
    groups.FillAssignmentList(list);
    ASSERT_EQ(list.GetCount(), 3u);
    // The flat list runs group by group: First's A and C, then Second's B.
    EXPECT_EQ(list.GetAt(0), pA);
    EXPECT_EQ(list.GetAt(1), pC);
    EXPECT_EQ(list.GetAt(2), pB);
    // An index past the end gives null.
    EXPECT_EQ(list.GetAt(3), nullptr);
}
