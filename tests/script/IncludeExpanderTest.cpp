// The include expander on its own: texts come from a table instead of files, and every line of
// an expansion is mapped back to the file and line it came from.
#include "script/IncludeExpander.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

// Include texts by the name as the loader is asked for it; records every request.
struct CTableLoader {
    // Texts are keyed by the name the loader receives. The cases show that name already has its
    // backslashes turned into slashes.
    std::map<std::string, std::string> texts;
    // Every call is recorded, whether or not a text is found.
    std::vector<std::pair<std::string, std::string>> requests;  // name, including path

    // The lambda captures this, so the table must outlive any expander that holds the loader. A
    // missing name answers false and leaves strText as it was.
    CIncludeExpander::Loader Loader()
    {
        return [this](const std::string& strName, const std::string& strIncludingPath, std::string& strText) {
            requests.emplace_back(strName, strIncludingPath);
            auto it = texts.find(strName);
            if (it == texts.end())
                return false;
            strText = it->second;
            return true;
        };
    }
};

// The indexes of the expanded lines whose whole text is the probe.
std::vector<long> LinesReading(const std::string& strExpanded, const std::string& strProbe)
{
    // Walks the indexes upward until MapExpandedLine empties the file name, which it does past the
    // last line. The name starts as "?" so that only an actual mapping can clear it.
    std::vector<long> found;
    for (long nIndex = 0;; ++nIndex) {
        std::string strFile = "?", strLineText;
        int nLine = 0;
        MapExpandedLine(strExpanded, 0, nIndex, strFile, nLine, strLineText);
        if (strFile.empty())
            return found;  // past the last line
        if (strLineText == strProbe)
            found.push_back(nIndex);
    }
}

// A probe names a line and the file and line it must map back to.
struct Probe {
    const char* pszText;  // a line that occurs once in all the files
    const char* pszFile;  // where it must map to
    int nLine;
};

struct MappingCase {
    const char* pszName;
    const char* pszMainPath;
    std::string strMain;
    std::map<std::string, std::string> includes;
    std::vector<Probe> probes;
};

}  // namespace

// One case shows that a backslash name is asked of the loader with slashes, as "lib/util.js". Its
// lines then map to the last component in the including file's folder, "/themes/t/util.js".
TEST(IncludeExpander, EveryLineMapsBackToItsFileAndLine)
{
    const MappingCase kCases[] = {
        {"includes nested three deep, with lines after each include",
         "main.js",
         "m1\n#include \"outer.js\"\nm3\n",
         {{"outer.js", "o1\n#include \"inner.js\"\no3\no4\n"},
          {"inner.js", "i1\ni2\n#include \"leaf.js\"\ni4\n"},
          {"leaf.js", "l1\n"}},
         {{"m1", "main.js", 1},
          {"m3", "main.js", 3},
          {"o1", "outer.js", 1},
          {"o3", "outer.js", 3},
          {"o4", "outer.js", 4},
          {"i2", "inner.js", 2},
          {"i4", "inner.js", 4},
          {"l1", "leaf.js", 1}}},
        {"directives indented by blanks, two in a row, the same file twice",
         "/themes/t/main.js",
         " \t#include \"a.js\"\n  #include \"b.js\"\n\nafter\n#include \"a.js\"\nlast\n",
         {{"a.js", "a1\n"}, {"b.js", "b1\nb2\n"}},
         {{"b2", "/themes/t/b.js", 2}, {"after", "/themes/t/main.js", 4}, {"last", "/themes/t/main.js", 6}}},
        {"every line end the engine knows",
         "main.js",
         "m1\r\n#include \"crlf.js\"\rm3\xE2\x80\xA8m4\xE2\x80\xA9m5\n#include \"cr.js\"\nm7",
         {{"crlf.js", "c1\r\nc2\r\n"}, {"cr.js", "r1\rr2\r"}},
         {{"m1", "main.js", 1},
          {"c2", "crlf.js", 2},
          {"m3", "main.js", 3},
          {"m4", "main.js", 4},
          {"m5", "main.js", 5},
          {"r2", "cr.js", 2},
          {"m7", "main.js", 7}}},
        {"an #include that is not a directive stays a line of its file",
         "main.js",
         "m1\nvar b = 2; #include \"x.js\"\n#include x.js\nm4\n",
         {},
         {{"var b = 2; #include \"x.js\"", "main.js", 2}, {"#include x.js", "main.js", 3}, {"m4", "main.js", 4}}},
        {"backslash names: the last component in the including file's folder",
         "/themes/t/main.js",
         "#include \"lib\\util.js\"\nm2\n",
         {{"lib/util.js", "u1\n#include \"..\\deeper\\more.js\"\nu3\n"}, {"../deeper/more.js", "d1\n"}},
         {{"u1", "/themes/t/util.js", 1},
          {"u3", "/themes/t/util.js", 3},
          {"d1", "/themes/t/more.js", 1},
          {"m2", "/themes/t/main.js", 2}}},
    };
    for (const MappingCase& c : kCases) {
        SCOPED_TRACE(c.pszName);
        // Each case gets a fresh table and expander, so requests and errors never carry over
        // between cases.
        CTableLoader table{c.includes, {}};
        CIncludeExpander expander(table.Loader());
        std::string strExpanded;
        ASSERT_TRUE(expander.Expand(c.strMain, c.pszMainPath, strExpanded)) << expander.GetError();
        // A successful expansion must also leave the error text empty.
        EXPECT_EQ(expander.GetError(), "");
        for (const Probe& probe : c.probes) {
            SCOPED_TRACE(probe.pszText);
            // Exactly one line may read as the probe. Text that is included twice, such as a1, is
            // therefore never used as a probe.
            const std::vector<long> found = LinesReading(strExpanded, probe.pszText);
            ASSERT_EQ(found.size(), 1u) << strExpanded;
            // "unset" shows whether MapExpandedLine actually wrote a file name.
            std::string strFile = "unset", strLineText;
            int nLine = 0;
            MapExpandedLine(strExpanded, 0, found[0], strFile, nLine, strLineText);
            EXPECT_EQ(strFile, probe.pszFile);
            EXPECT_EQ(nLine, probe.nLine);
            EXPECT_EQ(strLineText, probe.pszText);
        }
    }
}

// Maps one expanded line with different offsets, then maps indexes before and after the text.
TEST(IncludeExpander, LineOffsetAndLinesOutsideTheText)
{
    CTableLoader table{{{"inc.js", "i1\ni2\n"}}, {}};
    CIncludeExpander expander(table.Loader());
    std::string strExpanded;
    ASSERT_TRUE(expander.Expand("m1\n#include \"inc.js\"\nm3\n", "main.js", strExpanded));
    const long nIndex = LinesReading(strExpanded, "i2").at(0);

    // Within the text the offset changes nothing.
    for (int nOffset : {0, 5}) {
        SCOPED_TRACE(nOffset);
        std::string strFile, strLineText;
        int nLine = 0;
        MapExpandedLine(strExpanded, nOffset, nIndex, strFile, nLine, strLineText);
        EXPECT_EQ(strFile, "inc.js");
        EXPECT_EQ(nLine, 2);
        EXPECT_EQ(strLineText, "i2");
    }

    // Outside the text: no file, the line counted from the offset, the line text left alone.
    for (long nOutside : {-1L, 1000L}) {
        SCOPED_TRACE(nOutside);
        std::string strFile = "engine.js", strLineText = "as reported";
        int nLine = 0;
        MapExpandedLine(strExpanded, 2, nOutside, strFile, nLine, strLineText);
        EXPECT_EQ(strFile, "");
        EXPECT_EQ(nLine, nOutside - 2 + 1);
        EXPECT_EQ(strLineText, "as reported");
    }
}

// Each failing case must return false with an error that names the include and the file that
// includes it, and must leave the output alone. Succeeding cases must leave no error.
TEST(IncludeExpander, FailuresNameTheIncludeAndItsIncluder)
{
    // main.js includes f0.js, which includes f1.js, and so on up to f<last>.js.
    auto chain = [](int nLast) {
        std::map<std::string, std::string> texts;
        for (int i = 0; i < nLast; ++i)
            texts["f" + std::to_string(i) + ".js"] = "#include \"f" + std::to_string(i + 1) + ".js\"\n";
        texts["f" + std::to_string(nLast) + ".js"] = "deepest\n";
        return texts;
    };
    struct Case {
        const char* pszName;
        std::string strMain;
        std::map<std::string, std::string> includes;
        std::string strError;  // empty: the expansion succeeds
    };
    const Case kCases[] = {
        {"missing include",
         "#include \"absent.js\"\n",
         {},
         "Failed to find include file 'absent.js' included in 'main.js'"},
        {"missing include of an include",
         "#include \"a.js\"\n",
         {{"a.js", "ok\n#include \"sub\\gone.js\"\n"}},
         "Failed to find include file 'sub/gone.js' included in 'a.js'"},
        {"name without its closing quote",
         "#include \"open.js\nmore\n",
         {{"open.js", ""}},
         "Failed to find include file 'open.js' included in 'main.js'"},
        {"file that includes itself",
         "#include \"main.js\"\n",
         {{"main.js", ""}},
         "Include file 'main.js' included in 'main.js' is already being included"},
        {"itself by another folder's name",
         "#include \"elsewhere\\main.js\"\n",
         {{"elsewhere/main.js", ""}},
         "Include file 'elsewhere/main.js' included in 'main.js' is already being included"},
        {"cycle of includes",
         "#include \"a.js\"\n",
         {{"a.js", "#include \"b.js\"\n"}, {"b.js", "#include \"a.js\"\n"}},
         "Include file 'a.js' included in 'b.js' is already being included"},
        {"includes nested 17 deep", "#include \"f0.js\"\n", chain(16),
         "Include file 'f16.js' included in 'f15.js' is nested more than 16 levels deep"},
        {"includes nested 16 deep", "#include \"f0.js\"\n", chain(15), ""},
        {"a file included twice, one after the other, is no cycle",
         "#include \"a.js\"\n#include \"a.js\"\n",
         {{"a.js", "a\n"}},
         ""},
        {"name with format directives",
         "#include \"%n%s.js\"\n",
         {},
         "Failed to find include file '%n%s.js' included in 'main.js'"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.pszName);
        CTableLoader table{c.includes, {}};
        CIncludeExpander expander(table.Loader());
        // Presetting the output shows that a failed expansion leaves it untouched.
        std::string strExpanded = "untouched";
        const bool bExpanded = expander.Expand(c.strMain, "main.js", strExpanded);
        // Success is expected exactly when the case names no error.
        EXPECT_EQ(bExpanded, c.strError.empty());
        EXPECT_EQ(expander.GetError(), c.strError);
        if (!bExpanded) {
            EXPECT_EQ(strExpanded, "untouched");
        }
    }
}

// The loader gets the name with slashes and the including file's resolved path. deep.js is asked
// for from "/t/inc.js", not from "/t/sub/inc.js", because IncludedPath keeps only the last
// component in the includer's folder. An includer with no folder yields the bare name.
TEST(IncludeExpander, LoaderIsAskedForTheNameAsWrittenFromTheIncludingPath)
{
    CTableLoader table{{{"sub/inc.js", "#include \"deep.js\"\n"}, {"deep.js", "d\n"}}, {}};
    CIncludeExpander expander(table.Loader());
    std::string strExpanded;
    ASSERT_TRUE(expander.Expand("#include \"sub\\inc.js\"\n", "/t/main.js", strExpanded));
    const std::vector<std::pair<std::string, std::string>> kExpected = {{"sub/inc.js", "/t/main.js"},
                                                                        {"deep.js", "/t/inc.js"}};
    EXPECT_EQ(table.requests, kExpected);
    EXPECT_EQ(IncludedPath("sub/inc.js", "/t/main.js"), "/t/inc.js");
    EXPECT_EQ(IncludedPath("inc.js", "main.js"), "inc.js");

    // A failure does not stay behind for the next expansion.
    EXPECT_FALSE(expander.Expand("#include \"none.js\"\n", "main.js", strExpanded));
    EXPECT_NE(expander.GetError(), "");
    ASSERT_TRUE(expander.Expand("plain\n", "main.js", strExpanded));
    EXPECT_EQ(expander.GetError(), "");
}
