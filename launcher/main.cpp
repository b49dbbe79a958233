// QuilvoLite, the launcher: loads libquilvolite.so from its own folder and hands the run to it.
#include <cstdio>
#include <string>

#include "app/ShowQuilvoLiteInterface.h"
#include "platform/Library.h"
#include "platform/MessageBox.h"
#include "platform/Names.h"
#include "platform/Process.h"

namespace {

// What "quilvolite --help" prints; the manual page is made from it, with its files and related
// commands from packaging/man/quilvolite.h2m.
constexpr const char* kHelp =
    "usage: quilvolite [--help | --version]\n"
    "\n"
    "Quilvo Lite, a television listings guide in the system tray: what is on now and next on\n"
    "your channels, programme details, searches, favourites and reminders, in skinned popups\n"
    "by the tray icon. The listings come from a listings server over HTTP (qvl-listings-server\n"
    "serves XMLTV guides) and are kept in a local database for the channels of your region.\n"
    "Only one copy runs per user; starting a second one does nothing.\n"
    "\n"
    "Options:\n"
    "  --help     show this text and exit\n"
    "  --version  show the version and build number and exit\n"
    "\n"
    "Environment:\n"
    "  QVL_PLATFORM=headless  run without a display (as it does when there is none)\n"
    "  XDG_DATA_HOME          where the user's data lives\n";

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::string(argv[1]) == "--version") {
        std::printf("Quilvo Lite %s (build %s)\n", QVL_PRODUCT_VERSION, QVL_BUILD_NUMBER);
        return 0;
    }
    if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
        std::fputs(kHelp, stdout);
        return 0;
    }
    std::string path = plat::ExecutableFolder() + plat::kMainLibraryName;
    void* library = plat::LoadLibrary(path);
    if (!library) {
        std::fprintf(stderr, "QuilvoLite: %s\n", plat::LastLibraryError().c_str());
        plat::MessageBox(0, std::string("Sorry, Quilvo Lite failed to load ") + plat::kMainLibraryName,
                         "Quilvo Lite Error", plat::MB_OK);
        return 0;
    }
    auto show =
        reinterpret_cast<ShowQuilvoLiteInterfaceFunction>(plat::GetProcAddress(library, kShowQuilvoLiteInterfaceName));
    if (show) {
        std::string commandLine;
        for (int i = 1; i < argc; ++i)
            commandLine += (i > 1 ? " " : "") + std::string(argv[i]);
        show(0, nullptr, commandLine.c_str(), 1);
    }
    // The library stays loaded: the process ends here, and unloading it first would unload the
    // toolkit libraries it brought in while their exit-time clean-up still refers to them.
    return 0;
}
