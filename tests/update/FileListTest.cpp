// The update run's side of the file list: installed paths through the application's folders,
// refusing a served list as a whole, and the fetch order.
#include "update/FileList.h"

#include "TestServices.h"
#include "foundation/CompressedFile.h"
#include "foundation/Store.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

class FileListTest : public ::testing::Test {
protected:
    std::string Gzip(const std::string& xml)
    {
        const std::string path = services.folders["updates-folder"] + "filelist.dat";
        CCompressedFile file(path, storeWrite);
        file.Write(xml.data(), uint32_t(xml.size()));
        file.Close();
        return path;
    }
    static std::string Entry(const std::string& hashname, const std::string& extractname,
                             const std::string& folder = "")
    {
        return "<file hashname=\"" + hashname + "\" extractname=\"" + extractname + "\" extractfolder=\"" + folder +
               "\" bytes=\"10\" CRC=\"77\" ft-high=\"3\" ft-low=\"4\" />";
    }

    TestServices services;
    CFileList list;
};

// Where an entry goes: the folder of its key through the application's folders.
TEST_F(FileListTest, InstalledThroughTheApplicationsFolders)
{
    services.folders["channel-images-folder"] = services.folders["app-folder"] + "logos/";
    const std::string path =
        Gzip("<files>" + Entry("AB12", "images\\logo.png") + Entry("cd34", "5.ch", "channel-images-folder") +
             Entry("ef56", "x", "no-such-folder") + "</files>");
    ASSERT_EQ(LoadServedFileList(list, path), CFileList::LoadResult::loaded);
    ASSERT_EQ(list.Entries().size(), 3u);
    EXPECT_EQ(InstalledPath(list.Entries()[0]), services.folders["app-folder"] + "images/logo.png");
    EXPECT_EQ(InstalledPath(list.Entries()[1]), services.folders["app-folder"] + "logos/5.ch");
    EXPECT_EQ(InstalledPath(list.Entries()[2]), "");

    CFileListEntry outside;  // no list loads so, but made by hand it still stays in its folder
    outside.m_strExtractName = "../x";
    EXPECT_EQ(InstalledPath(outside), "");
}

// The update run uses nothing of a list with one unsafe name, or of a damaged one (the name
// checks themselves are the shared reader's, tested with it).
TEST_F(FileListTest, ServedListsAreRefusedAsAWhole)
{
    const std::pair<std::string, std::string> hostile[] = {
        {"../x", "a"}, {"check.dat", "a"}, {"h", "../../x"}, {"h", "/etc/x"}, {"h", "a\\..\\..\\b"},
    };
    for (const auto& [hashname, extractname] : hostile) {
        const std::string path = Gzip("<files>" + Entry("good", "good") + Entry(hashname, extractname) + "</files>");
        EXPECT_EQ(LoadServedFileList(list, path), CFileList::LoadResult::unsafe) << hashname << " " << extractname;
        EXPECT_TRUE(list.IsEmpty());
    }

    const std::string good = Gzip("<files>" + Entry("h", "a") + "</files>");
    ASSERT_EQ(LoadServedFileList(list, good), CFileList::LoadResult::loaded);
    const std::string path = services.folders["updates-folder"] + "bad.dat";
    std::ofstream(path, std::ios::binary | std::ios::trunc) << "<html><body>Not found</body></html>";
    EXPECT_EQ(LoadServedFileList(list, path), CFileList::LoadResult::failed);
    EXPECT_TRUE(list.IsEmpty());
}

TEST(FileListOrderTest, ProgramFilesFirstListingsLast)
{
    const std::vector<std::string> chosen = {
        "category", "7-12.up", "keywords", "libquilvolite.so",   "Default.qvltheme", "5-3.up", "QuilvoLite", "x.h",
        "channels", "5.ch",    "qvl",      "QuilvoLiteUpgrader", "libkrdcagg.so.1",  "y.QVL",  "9-1.up",
    };
    std::vector<CFileListEntry> entries;
    for (const std::string& name : chosen) {
        CFileListEntry e;
        e.m_strExtractName = name;
        entries.push_back(e);
    }
    std::vector<std::string> order;
    for (const CFileListEntry& e : OrderForDownload(entries))
        order.push_back(e.m_strExtractName);
    EXPECT_EQ(order, (std::vector<std::string>{"QuilvoLiteUpgrader", "QuilvoLite", "libquilvolite.so",
                                               "libkrdcagg.so.1", "qvl", "Default.qvltheme", "y.QVL", "x.h", "channels",
                                               "keywords", "category", "5.ch", "9-1.up", "5-3.up", "7-12.up"}));
}

}  // namespace
