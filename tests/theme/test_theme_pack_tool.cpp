// qvl-theme-pack: a theme folder packed into one archive loads as the same theme.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/File.h"
#include "script/theme/Theme.h"
#include "tests/support/ScratchFolder.h"
#include "tools/common/ThemeArchiveWriter.h"

TEST(ThemePack, PackedFolderLoadsAsTheSameTheme)
{
    CScratchFolder folder;
    // The main script includes a file in a subfolder, so the pack must keep relative paths.
    folder.Write("src/theme.velasc", "#include \"lib/a.js\"\n");
    folder.Write("src/lib/a.js", "var a = 1;");
    // Eleven bytes including a NUL, to check that binary content comes through the pack unchanged.
    folder.Write("src/images/odd.bin", std::string("\0\1\2\3\4\5\6\7\10\11\12", 11));
    const std::string strTool = std::string(QVL_APP_DIR) + "/qvl-theme-pack";
    // The output folder does not exist.
    EXPECT_NE(
        std::system(
            (strTool + " " + (folder / "src") + " " + (folder / "out/mine.qvltheme") + " >/dev/null 2>&1").c_str()),
        0);
    // The tool does not make the missing out folder, so the earlier run fails. This run writes its
    // archive next to src.
    ASSERT_EQ(
        std::system((strTool + " " + (folder / "src") + " " + (folder / "mine.qvltheme") + " >/dev/null").c_str()), 0);
    // PK appears in a zip archive, and the script's text must not appear in plain form.
    EXPECT_NE(folder.Read("mine.qvltheme").find("PK"), std::string::npos);
    EXPECT_EQ(folder.Read("mine.qvltheme").find("var a"), std::string::npos);  // enciphered

    CTheme theme;
    // The name without .qvltheme is found with the extension added.
    ASSERT_TRUE(theme.LoadTheme(folder / "mine"));
    for (const char* name : {"theme.velasc", "lib/a.js", "images/odd.bin"}) {
        std::string strText;
        ASSERT_TRUE(theme.ReadText(name, strText)) << name;
        // Each packed file, the binary one included, must read back byte for byte.
        EXPECT_EQ(strText, folder.Read(std::string("src/") + name)) << name;
    }
}

TEST(ThemePack, AFolderWithoutAMainScriptIsRefused)
{
    CScratchFolder folder;
    folder.Write("src/readme.txt", "no script here");
    size_t nFiles = 0;
    std::string strError;
    // Without theme.velasc the pack fails, the error names the missing script, and no archive file
    // is left.
    EXPECT_FALSE(PackThemeFolder(folder / "src", folder / "x.qvltheme", nFiles, strError));
    EXPECT_NE(strError.find("theme.velasc"), std::string::npos);
    EXPECT_FALSE(plat::FileExists(folder / "x.qvltheme"));
}
