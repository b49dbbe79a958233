// Which faces the system provides. The build's fonts are DejaVu and Liberation; fontconfig would
// answer any name with one of them, so only real names and their usual stand-ins count.
#include "platform/Fonts.h"

#include <gtest/gtest.h>

namespace {

TEST(FontsTest, OnlyNamedFacesAndTheirStandInsAreProvided)
{
    const struct Case {
        const char* face;
        bool provided;
    } kCases[] = {
        {"DejaVu Sans", true},
        {"dejavu sans", true},  // names compare without regard to case
        {"LIBERATION SERIF", true},
        {"Arial", true},  // Liberation Sans stands in
        {"arial", true},
        {"Times New Roman", true},
        {"Courier New", true},
        {"Tahoma", true},  // DejaVu Sans stands in
        {"Verdana", true},
        {"No Such Face At All", false},  // fontconfig picks a face, but not one of that name
        {"Comic Sans Without Stand-In", false},
        {"sans-serif", false},  // a family class, not a face
        {"", false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.face);
        EXPECT_EQ(plat::IsFaceProvided(c.face), c.provided);
        EXPECT_EQ(plat::IsFaceProvided(c.face), c.provided);  // and again from the cache
    }
}

TEST(FontsTest, AnUnknownFaceStillFindsAFontToDrawWith)
{
    plat::FontFace face;
    EXPECT_TRUE(plat::FindFont("No Such Face At All", 400, false, face));
    EXPECT_FALSE(face.path.empty());
}

}  // namespace
