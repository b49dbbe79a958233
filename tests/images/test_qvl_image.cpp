// "qvl image": what a theme author sees for an image file.
#include "Fixtures.h"
#include "images/Image.h"
#include "platform/File.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// Runs the qvl binary on a two-frame GIF, then checks the printed frame summary and the PNG it
// wrote.
TEST(QvlImage, DescribesFramesAndWritesTheFirstAsPng)
{
    CScratchFolder folder;
    const std::string gif = folder / "image.gif", png = folder / "image.png", out = folder / "image.txt";
    // Frame 0 covers the whole 3 x 2 canvas with a delay of 25 hundredths (250 ms). Frame 1 is a 1
    // x 1 patch whose key index 3 maps to 0xFFFFFF, yet it is reported at canvas size.
    const Bytes data = MakeGif(3, 2, {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF},
                               {{0, 0, 3, 2, {0, 1, 2, 3, 3, 3}, {}, true, 25, -1}, {1, 0, 1, 1, {3}, {}, true, 0, 3}});
    ASSERT_TRUE(plat::WriteFileReplacing(gif, data.data(), data.size()));
    // The leak-sanitizer suppressions reach the child process through its environment, and stdout
    // is redirected into the text file.
    const std::string command = "LSAN_OPTIONS=suppressions=" + std::string(QVL_TEST_DATA) + "/../lsan.supp " +
                                QVL_APP_DIR + "/qvl image " + gif + " --png " + png + " > " + out;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::vector<uint8_t> text;
    ASSERT_TRUE(ReadImageFile(out, text));  // any file will do for reading bytes
    EXPECT_EQ(std::string(text.begin(), text.end()), gif + ": 3 x 2, 2 frames\n"
                                                           "  frame 0: 3 x 2, 250 ms, opaque\n"
                                                           "  frame 1: 3 x 2, 0 ms, keyed (key colour ffffff)\n");
    std::vector<uint8_t> written;
    ASSERT_TRUE(ReadImageFile(png, written));
    CImage image;
    CImageReader reader(written.data(), written.size());
    ASSERT_TRUE(image.Load(reader));
    EXPECT_EQ(image.GetSize(), (plat::Size{3, 2}));
    // Pixel (1,0) of frame 0 holds palette index 1, which is 0x00FF00, so green is expected.
    EXPECT_EQ(image.GetFrame(0)->bitmap.Row(0)[1], MakePixel(0, 255, 0));
    // A missing input must give a nonzero exit status; its error text is discarded.
    EXPECT_NE(std::system((std::string(QVL_APP_DIR) + "/qvl image /no/such/file.png 2>/dev/null").c_str()), 0);
}

}  // namespace
