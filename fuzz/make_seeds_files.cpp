// Seeds for the fuzz targets of the files the program keeps or downloads, each made by the writer
// that makes the real file: the schedule files by the schedule, the settings by the settings
// store, the service's files and theme archives by the tools, the update files of every version
// by the tests' byte writer (the tools write only the newest), each in a folder named after its
// target. Kept apart from make_seeds.cpp, whose image fixtures have their own Bytes.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "foundation/DeploymentKeys.h"
#include "foundation/FileUtils.h"
#include "foundation/SettingsStore.h"
#include "listings/ChannelSchedule.h"
#include "listings/Programme.h"
#include "platform/File.h"
#include "tests/database/UpdateFileBytes.h"
#include "tools/common/GuideCategories.h"
#include "tools/common/ServiceFiles.h"
#include "tools/common/ThemeArchiveWriter.h"

namespace {

// Builds out/target/ with a trailing slash and creates every folder on the way, so callers can
// append a file name straight to the result.
std::string Folder(const std::string& out, const std::string& target)
{
    const std::string folder = out + "/" + target + "/";
    CreateFolderChain(folder);
    return folder;
}

void Write(const std::string& path, const std::vector<uint8_t>& data)
{
    // When the file cannot be opened nothing is written and nothing is reported.
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data.data(), 1, data.size(), f);
        std::fclose(f);
    }
}

void Write(const std::string& path, const std::string& text)
{
    Write(path, std::vector<uint8_t>(text.begin(), text.end()));
}

std::vector<uint8_t> Tagged(uint8_t tag, const std::vector<uint8_t>& data)
{
    // The leading byte is for the fuzz target to read; the file's own bytes follow it unchanged.
    std::vector<uint8_t> tagged{tag};
    tagged.insert(tagged.end(), data.begin(), data.end());
    return tagged;
}

std::string ReadText(const std::string& path)
{
    // A file that cannot be opened gives an empty string, and Write then makes an empty seed.
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void ScheduleSeeds(const std::string& folder)
{
    constexpr uint32_t kStart = 1735732800;  // 2025-01-01 12:00 UTC
    // Channel 21 gets 21 - 19 = 2 programmes and channel 22 gets 3.
    for (uint32_t channel : {21u, 22u}) {
        CChannelSchedule schedule(folder, channel, false, {});
        CProgrammeList list;
        // Programmes follow each other in 1800-second slots: i = 0 runs from kStart to kStart +
        // 1800, and i = 1 from kStart + 1800 to kStart + 3600.
        for (uint32_t i = 0; i < channel - 19; ++i)
            list.Add(std::make_shared<CProgramme>("Seed " + std::to_string(i), "Episode 1.\r\nDirector: A Person", 3,
                                                  kStart + i * 1800, kStart + (i + 1) * 1800, 40 + i, channel, nullptr,
                                                  std::vector<uint16_t>{1, 2}, kStart));
        // The schedule was built on this folder, so the files it keeps for the channel end up in
        // the fuzz_schedule seeds.
        schedule.SetAllProgrammes(list, kStart, 7);
    }
}

void UpdateFileSeeds(const std::string& folder)
{
    // The same two channels as the plan in make_seeds.cpp, here in the test byte writer's form,
    // which can write older versions too.
    TestProgramme full;
    full.start = 1735732800;
    full.minutes = 90;
    full.title = "Seed";
    full.category = 3;
    full.description = "Episode 1.\r\nDirector: A Person\r(Subtitles)";
    full.keywords = {1, 2, 65535};
    full.id = 42;
    TestProgramme unset;
    unset.title = "Unset";
    unset.validStart = false;
    const std::vector<TestChannel> channels = {{101, {full, full}}, {102, {unset}}};
    // Each payload version 1, 2, 3 and 8 goes into each file version 0, 1, 2 and 8, giving 16
    // whole files such as v2-payload3.up, plus one bare payload per version.
    for (uint32_t payload : {1u, 2u, 3u, 8u}) {
        for (uint32_t file : {0u, 1u, 2u, 8u}) {
            const std::string name = "v" + std::to_string(file) + "-payload" + std::to_string(payload);
            // Tag 1 marks a whole update file and tag 0 a bare payload, as in make_seeds.cpp.
            Write(folder + name + ".up", Tagged(1, UpdateFile(Payload(channels, payload), file, file != 0)));
        }
        Write(folder + "payload" + std::to_string(payload) + ".up", Tagged(0, Payload(channels, payload)));
    }
}

void ServiceFileSeeds(const std::string& out)
{
    // Two 12-byte records of channel, update number and byte count, then one stray byte, which the
    // fuzz_update_list target must leave unread: 25 bytes give 25 / 12 = 2 records.
    Write(Folder(out, "fuzz_update_list") + "answer",
          Bytes().U32(101).U32(7).U32(5120).U32(102).U32(8).U32(0).U8(1).Get());
    // The second channel has empty strings, so the seeds also cover empty fields.
    const std::vector<ServiceChannel> channels = {{101, "One & Only", "One", "Films"}, {102, "Two", "", ""}};
    Write(Folder(out, "fuzz_channels") + "channels", EncodeChannelsFile(channels));
    Write(Folder(out, "fuzz_category") + "category",
          EncodeCategoryFile({{kCategoryMovies, "Movies"}, {kCategorySports, "Sports"}}));
    Write(Folder(out, "fuzz_keywords") + "keywords", EncodeKeywordsFile({"Live", "New", "Final"}));
    Write(Folder(out, "fuzz_region") + "region.dat", RegionFile(7, "North", channels, {{103, "Three", "3", ""}}));
    // A region file made by the tools, and one taken from the default theme.
    Write(Folder(out, "fuzz_region") + "default-region.dat", ReadText(QVL_ROOT_DIR "/themes/default/region.dat"));
}

void ThemeSeeds(const std::string& folder)
{
    // One archive with the theme key and one with a null key; the file name tells which is which.
    for (const TeaKey* key : {&kThemeArchiveKey, static_cast<const TeaKey*>(nullptr)}) {
        const std::string path = folder + (key ? "enciphered.qvltheme" : "plain.qvltheme");
        CThemeArchiveWriter writer(path, key);
        writer.AddEntry("theme.velasc", {'/', '/', ' ', 'x', '\n'});
        writer.AddEntry("scheme.xml", {'<', 'a', '/', '>'}, false);
        writer.AddEntry("images/blank.png", std::vector<uint8_t>(40, 0));
        writer.Close();
    }
}

void TextSeeds(const std::string& out)
{
    {
        // The braces end the store's life before the other seeds are written.
        CSettingsStore store(0);
        store.Load(Folder(out, "fuzz_settings") + "settings.dat");
        store.SetUInt("log-verbose-level", 3);
        store.SetBool("log-show-console", true);
        store.SetString("user-selected-theme", "default & blue");
        store.SetString("proxy-password", "secret", true);
        store.Save();
    }
    // The profile has a line before any section, a comment line, spaces around '=', and an
    // indented key with text after ';'.
    Write(Folder(out, "fuzz_profile") + "profile.ini",
          std::string("Settings Theme\n; the first line names a key\n[Settings]\nTheme = default\nZoom=2\n"
                      "[Empty]\n  Flag = 1 ; not a comment\n"));
    const std::string entry = "<file hashname=\"AB12\" extractname=\"images/logo.png\" extractfolder=\"app-folder\" "
                              "bytes=\"12\" CRC=\"3405691582\" ft-low=\"1\" ft-high=\"2\"/>";
    Write(Folder(out, "fuzz_filelist") + "filelist.xml", Tagged(0, std::vector<uint8_t>(entry.begin(), entry.end())));
    // The list wraps the same entry and adds one with single-quoted attributes.
    const std::string list = "<files>" + entry + "<file hashname='ef56' extractname='category'/></files>";
    Write(Folder(out, "fuzz_filelist") + "files.xml", Tagged(0, std::vector<uint8_t>(list.begin(), list.end())));
    // The default theme's scheme serves as a seed for both the scheme and the XML targets.
    Write(Folder(out, "fuzz_scheme") + "default.xml", ReadText(QVL_ROOT_DIR "/themes/default/scheme.xml"));
    Write(Folder(out, "fuzz_xml") + "scheme.xml", ReadText(QVL_ROOT_DIR "/themes/default/scheme.xml"));
}

}  // namespace

// The seeds of the file targets, under out/<target>/.
void WriteFileSeeds(const std::string& out)
{
    // Each target's folder is created by Folder before its seeds are written into it.
    ScheduleSeeds(Folder(out, "fuzz_schedule"));
    UpdateFileSeeds(Folder(out, "fuzz_update_file"));
    ServiceFileSeeds(out);
    ThemeSeeds(Folder(out, "fuzz_theme"));
    TextSeeds(out);
}
