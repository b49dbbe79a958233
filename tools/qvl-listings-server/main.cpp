// qvl-listings-server: serves a content folder as a listings service, and makes that content
// from XMLTV guides when asked to.
//   qvl-listings-server --content DIR [--listen HOST:PORT] [--xmltv SOURCE]... [--refresh MINUTES]
//                       [--region-name NAME] [--lang LANG] [--max-guide-mb MB]
//                       [--guide-timeout MINUTES] [--no-logos] [--static-out FOLDER] [--quiet]
//                       [--clock-offset SECONDS]
// Port 0 (the default) takes any free port. With --xmltv the guides are imported into DIR
// first; the server listens only once that import has finished, imports again every MINUTES
// and on SIGHUP. The address served is printed first ("listening on http://HOST:PORT/"), then
// one line per request and one per import. --static-out writes the static interface as files
// after each import (and at start), for a web server to serve. --clock-offset puts a Date on
// every answer, the server's clock moved by that many seconds (negative: behind), for trying
// a client's clock check; without it the answers carry no Date.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "GuideImport.h"
#include "ListingsServer.h"
#include "platform/File.h"
#include "platform/Process.h"
#include "platform/ProgramOutput.h"

namespace {

// What "--help" prints; the manual page is made from it.
constexpr const char* kHelp =
    "usage: qvl-listings-server --content DIR [OPTIONS]\n"
    "\n"
    "Serves the content folder DIR as a listings service for Quilvo Lite on HOST:PORT: the file\n"
    "list and its files (categories, keywords, channel logos, the region file) and each\n"
    "channel's listings updates. With --xmltv it first imports XMLTV guides into DIR, and then\n"
    "again every --refresh minutes and on SIGHUP; it listens once the first import is over.\n"
    "It prints the address it serves first (\"listening on http://HOST:PORT/\"), then a line per\n"
    "request and per import. Point the program at it with \"qvl update --server HOST:PORT\" or a\n"
    "\"nodial\" file naming HOST:PORT in the program's folder.\n"
    "\n"
    "Options:\n"
    "  --content DIR           the content folder (required)\n"
    "  --listen HOST:PORT      the address to serve (default 127.0.0.1:0, any free port)\n"
    "  --xmltv SOURCE          import a guide: a file (plain or gzip), an http: or https: address,\n"
    "                          or cmd:COMMAND such as cmd:tv_grab_xx; may be given more than once\n"
    "  --refresh MINUTES       import the guides again every MINUTES\n"
    "  --region-name NAME      the name of the region the import makes\n"
    "  --lang LANG             the language to prefer where a guide has several\n"
    "  --max-guide-mb MB       the largest guide accepted\n"
    "  --guide-timeout MINUTES the longest an import may take\n"
    "  --no-logos              make no channel logos\n"
    "  --static-out FOLDER     also write the static interface as files, for a web server\n"
    "  --clock-offset SECONDS  put a Date on every answer, the clock moved by SECONDS\n"
    "  --quiet                 print no line per request\n"
    "  --help                  show this text and exit\n"
    "  --version               show the version and exit\n";

int Usage()
{
    std::fprintf(stderr, "usage: qvl-listings-server --content DIR [--listen HOST:PORT] [--xmltv SOURCE]...\n"
                         "                           [--refresh MINUTES] [--region-name NAME] [--lang LANG]\n"
                         "                           [--max-guide-mb MB] [--guide-timeout MINUTES] [--no-logos]\n"
                         "                           [--static-out FOLDER] [--quiet] [--clock-offset SECONDS]\n"
                         "SOURCE: a guide file (plain or gzip), an http: or https: address, or cmd:COMMAND\n");
    return 2;
}

bool Number(const std::string& text, unsigned long max, unsigned long& out)
{
    try {
        size_t used = 0;
        out = std::stoul(text, &used);
        return used == text.size() && out <= max && text[0] != '-';
    } catch (...) {
        return false;
    }
}

// A whole decimal number of seconds, with an optional sign, within a hundred years.
bool SignedNumber(const std::string& text, long long& out)
{
    try {
        size_t used = 0;
        out = std::stoll(text, &used);
        return used == text.size() && out >= -3155760000LL && out <= 3155760000LL;
    } catch (...) {
        return false;
    }
}

void Say(const std::string& line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// Whether the folder holds anything to serve from an earlier import or by hand.
bool HasContent(const std::string& content)
{
    return !plat::FindFiles(content + "/updates/*.up").empty() || plat::IsDirectory(content + "/files");
}

}  // namespace

int main(int argc, char** argv)
{
    std::string content, host = "127.0.0.1", staticOut;
    int port = 0;
    unsigned long refresh = 0;
    bool bQuiet = false;
    bool bClock = false;
    long long clockOffset = 0;
    GuideImportOptions import;
    if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
        std::fputs(kHelp, stdout);
        return 0;
    }
    if (argc == 2 && std::string(argv[1]) == "--version") {
        std::printf("qvl-listings-server (Quilvo Lite) %s (build %s)\n", QVL_PRODUCT_VERSION, QVL_BUILD_NUMBER);
        return 0;
    }
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--quiet") {
            bQuiet = true;
            continue;
        }
        if (arg == "--no-logos") {
            import.bLogos = false;
            continue;
        }
        if (i + 1 >= argc)
            return Usage();
        const std::string value = argv[++i];
        unsigned long number = 0;
        if (arg == "--content") {
            content = value;
        } else if (arg == "--listen") {
            const size_t colon = value.rfind(':');
            if (colon == std::string::npos || !Number(value.substr(colon + 1), 65535, number))
                return Usage();
            host = value.substr(0, colon);
            port = int(number);
        } else if (arg == "--xmltv") {
            import.sources.push_back(value);
        } else if (arg == "--refresh" && Number(value, 525600, refresh) && refresh > 0) {
        } else if (arg == "--clock-offset") {
            if (!SignedNumber(value, clockOffset))
                return Usage();
            bClock = true;
        } else if (arg == "--static-out") {
            staticOut = value;
        } else if (arg == "--region-name") {
            import.strRegionName = value;
        } else if (arg == "--lang") {
            import.strLang = value;
        } else if (arg == "--max-guide-mb" && Number(value, 1 << 20, number) && number > 0) {
            import.limits.nMaxBytes = uint64_t(number) << 20;
        } else if (arg == "--guide-timeout" && Number(value, 10080, number) && number > 0) {
            import.limits.nTimeoutSeconds = uint32_t(number * 60);
        } else {
            return Usage();
        }
    }
    if (content.empty() || (refresh > 0 && import.sources.empty()))
        return Usage();
    import.strContent = content;

    if (!import.sources.empty()) {
        plat::CatchHangUp();
        const GuideImportReport report = ImportGuides(import);
        Say(report.Line());
        if (!report.bImported && !HasContent(content)) {
            std::fprintf(stderr, "qvl-listings-server: nothing to serve\n");
            return 1;
        }
    }

    CListingsServer server(content, [bQuiet](const std::string& line) {
        if (!bQuiet)
            Say(line);
    });
    if (bClock)
        server.SetClockOffset(clockOffset);
    port = server.Bind(host, port);
    if (port <= 0) {
        std::fprintf(stderr, "qvl-listings-server: cannot listen on %s\n", host.c_str());
        return 1;
    }
    auto writeStatic = [&] {
        std::string error;
        if (!staticOut.empty() && !server.WriteStaticTree(staticOut, error))
            Say("static tree not written: " + error);
    };
    writeStatic();
    Say("listening on http://" + host + ":" + std::to_string(port) + "/");
    if (import.sources.empty())
        return server.Run() ? 0 : 1;

    // Serving on its own thread; this one imports again when it is time or when asked.
    std::atomic<bool> bServing{true};
    std::thread serving([&] {
        server.Run();
        bServing = false;
    });
    auto next = std::chrono::steady_clock::now() + std::chrono::minutes(refresh);
    while (bServing) {
        plat::Sleep(200);
        const bool bHangUp = plat::TakeHangUp();
        if (!bHangUp && (refresh == 0 || std::chrono::steady_clock::now() < next))
            continue;
        const GuideImportReport report = ImportGuides(import);
        Say(report.Line());
        if (report.bImported)
            writeStatic();
        next = std::chrono::steady_clock::now() + std::chrono::minutes(refresh);
    }
    serving.join();
    return 1;
}
