// Writes a small seed corpus, a folder per target: for the image fuzz targets one valid file of
// each format and variant the decoders know, made with the test fixtures; for the update-file
// target a whole listings update file and a bare payload, each behind the byte that tells the
// target which; for the XMLTV target the test guide; for the file targets what
// make_seeds_files.cpp writes.
#include "tests/images/Fixtures.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tools/common/UpdateFileWriter.h"

void WriteFileSeeds(const std::string& out);  // make_seeds_files.cpp

namespace {

// The image seeds go to every image target.
const char* const kImageTargets[] = {"fuzz_image", "fuzz_gif", "fuzz_bmp", "fuzz_icon", "fuzz_pcx", "fuzz_mng"};

void WriteTo(const std::string& folder, const std::string& name, const Bytes& data)
{
    std::filesystem::create_directories(folder);
    if (FILE* f = std::fopen((folder + "/" + name).c_str(), "wb")) {
        std::fwrite(data.data(), 1, data.size(), f);
        std::fclose(f);
    }
}

std::string g_out;

void Write(const std::string& name, const Bytes& data)
{
    for (const char* target : kImageTargets)
        WriteTo(g_out + "/" + target, name, data);
}

// Two channels, one with a programme of every field and one without a valid start.
ListingsPlan SeedPlan()
{
    PlannedProgramme full;
    full.bStartValid = true;
    full.uStart = 1735732800;  // 2025-01-01 12:00 UTC
    full.nDuration = 90;
    full.strTitle = "Seed";
    full.nCategoryID = 3;
    full.strDescription = "Episode 1.\r\nDirector: A Person\r(Subtitles)";
    full.keywords = {1, 2, 65535};
    full.uProgrammeID = 42;
    PlannedProgramme unset;
    unset.strTitle = "Unset";
    return {{101, {full, full}}, {102, {unset}}};
}

Bytes Tagged(uint8_t tag, const Bytes& data)
{
    Bytes tagged{tag};
    Append(tagged, data);
    return tagged;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_seeds FOLDER\n");
        return 2;
    }
    const std::string out = argv[1];
    g_out = out;
    const std::vector<uint32_t> colours = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
    Write("alpha.png", MakePng(Pattern(12, 9, true)));
    Write("opaque.png", MakePng(Pattern(9, 5, false)));
    Write("grey.jpg", MakeJpeg(Pattern(16, 16, false), 1));
    Write("colour.jpg", MakeJpeg(Pattern(16, 8, false), 3));
    Write("animated.gif",
          MakeGif(4, 4, colours,
                  {{0, 0, 4, 4, std::vector<uint8_t>(16, 0), {}, true, 10, -1},
                   {1, 1, 3, 2, {2, 3, 2, 2, 3, 2}, {0x102030, 0x405060, 0x708090, 0xA0B0C0}, true, 5, 3}}));
    Write("frames.mng", MakeMng(6, 4, 100, {{Pattern(6, 4, false), 5}, {Pattern(6, 4, true), -1}}));
    Bytes bmp8 = BitmapInfo(3, 2, 8, 0, 2);
    Append(bmp8, {0, 0, 255, 0, 255, 0, 0, 0, 1, 0, 1, 0, 0, 1, 0, 0});
    Write("palette.bmp", WithFileHeader(bmp8, 48));
    Write("bare.dib", bmp8);
    Bytes rle = BitmapInfo(4, 2, 8, 1, 2, 12);
    Append(rle, {0, 0, 255, 0, 255, 0, 0, 0, 3, 1, 0, 0, 0, 2, 1, 0, 0, 3, 0, 1, 0, 0});
    Write("rle.bmp", WithFileHeader(rle, 48));
    Bytes fields = BitmapInfo(2, 2, 16, 3, 0);
    Append(fields, {0, 0xF8, 0, 0, 0xE0, 0x07, 0, 0, 0x1F, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8});
    Write("fields.bmp", WithFileHeader(fields, 52));
    Bytes icon = {0, 0, 1, 0, 1, 0, 2, 2, 0, 0, 1, 0, 24, 0, 64, 0, 0, 0, 22, 0, 0, 0};
    Append(icon, BitmapInfo(2, 4, 24, 0, 0));
    Append(icon, {255, 0, 0, 0, 255, 0, 0, 0, 0, 0, 255, 255, 255, 255, 0, 0});
    Append(icon, {0x40, 0, 0, 0, 0x80, 0, 0, 0});
    Write("mask.ico", icon);
    Bytes pcx(128, 0);
    pcx[0] = 10, pcx[1] = 5, pcx[2] = 1, pcx[3] = 8, pcx[8] = 3, pcx[10] = 1, pcx[65] = 1, pcx[66] = 4;
    Append(pcx, {0xC4, 7, 1, 2, 0xC2, 3, 12});
    for (int i = 0; i < 256; ++i)
        Append(pcx, {static_cast<uint8_t>(i), static_cast<uint8_t>(i), 9});
    Write("indexed.pcx", pcx);
    WriteTo(out + "/fuzz_update_file", "listings.up", Tagged(1, EncodeUpdateFile(SeedPlan())));
    WriteTo(out + "/fuzz_update_file", "listings-payload.up", Tagged(0, EncodeUpdatePayload(SeedPlan())));
    // The XMLTV test guide with its days filled in, behind the byte that chooses the pieces
    // the target reads it in.
    std::ifstream in(QVL_XMLTV_SEED, std::ios::binary);
    std::string guide((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (auto [token, day] : {std::pair{"@D0@", "20261201"}, std::pair{"@D1@", "20261202"}})
        for (size_t at = guide.find(token); at != std::string::npos; at = guide.find(token, at))
            guide.replace(at, 4, day);
    if (!guide.empty())
        WriteTo(out + "/fuzz_xmltv", "guide.xmltv", Tagged(7, Bytes(guide.begin(), guide.end())));
    WriteFileSeeds(out);
    return 0;
}
