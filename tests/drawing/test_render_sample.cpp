// The sample picture of "qvl render-sample" against the reference picture in
// tests/data/drawing, so that any change to how shapes, text and images are drawn shows up here.
// A missing reference fails the test. After a change meant to alter the picture, run the test
// once with QVL_WRITE_REFERENCE_PICTURES=1: it then writes the drawn picture as the new reference
// into the source tree (and compares nothing), to be looked at before it is committed.
#include "images/Image.h"
#include "platform/File.h"
#include "platform/Process.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

CImagePtr Load(const std::string& path)
{
    std::vector<uint8_t> data;
    if (!ReadImageFile(path, data))
        return nullptr;
    auto image = std::make_shared<CImage>();
    CImageReader reader(data.data(), data.size());
    return image->Load(reader) ? image : nullptr;
}

TEST(RenderSample, MatchesTheReferencePicture)
{
    const std::string qvl = std::string(QVL_APP_DIR) + "/qvl";
    const std::string data = QVL_TEST_DATA;
    const std::string reference = data + "/drawing/render-sample.png";
    CScratchFolder folder;
    const std::string out = folder / "render-sample.png";
    ASSERT_TRUE(plat::FileExists(qvl)) << "qvl is built with the tests";
    const std::string command = "LSAN_OPTIONS=suppressions=" + data + "/../lsan.supp " + qvl + " render-sample " + out;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    if (plat::GetEnv("QVL_WRITE_REFERENCE_PICTURES") == "1") {
        ASSERT_TRUE(plat::CopyFileReplacing(out, reference));
        GTEST_SKIP() << "wrote the reference picture " << reference << " as asked: look at it, then commit it";
    }
    ASSERT_TRUE(plat::FileExists(reference))
        << "the reference picture " << reference << " is missing; run this test once with "
        << "QVL_WRITE_REFERENCE_PICTURES=1 to write it from what qvl draws now, and look at it before committing it";
    const CImagePtr drawn = Load(out), expected = Load(reference);
    ASSERT_TRUE(drawn) << "qvl wrote no readable picture";
    ASSERT_TRUE(expected) << "the reference picture " << reference << " cannot be read";
    ASSERT_EQ(drawn->GetSize(), expected->GetSize());
    // Small differences (another FreeType build rounding a coverage value) pass; anything that
    // moves, recolours or loses a shape does not.
    const std::vector<uint32_t>& a = drawn->GetFrame(0)->bitmap.pixels;
    const std::vector<uint32_t>& b = expected->GetFrame(0)->bitmap.pixels;
    size_t differing = 0;
    for (size_t i = 0; i < a.size(); ++i)
        for (int shift = 0; shift < 32; shift += 8) {
            const int d = static_cast<int>(a[i] >> shift & 0xFF) - static_cast<int>(b[i] >> shift & 0xFF);
            if (d > 24 || d < -24) {
                ++differing;
                break;
            }
        }
    EXPECT_LE(differing, a.size() / 1000) << "pixels that differ from " << reference;
}

}  // namespace
