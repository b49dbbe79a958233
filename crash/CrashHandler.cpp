// Installing the crash handler, and what it does in a crash. Everything the crash needs is
// made beforehand: the texts in fixed buffers, the stacks, the page file's buffer and the lines
// as statics, so the filter allocates nothing and takes no lock.
#include "crash/CrashHandler.h"

#include <vector>

#include "crash/CrashPage.h"
#include "crash/CrashText.h"
#include "foundation/DeploymentKeys.h"
#include "foundation/Log.h"
#include "platform/CrashSignals.h"
#include "platform/CrashStacks.h"
#include "platform/CrashSymbols.h"
#include "platform/MessageBox.h"
#include "platform/Process.h"
#include "platform/SignalSafe.h"
#include "platform/SignalSafeFile.h"
#include "platform/SystemVersion.h"

namespace {

constexpr char kPageStem[] = "QVLite-Crash";
constexpr char kPageExtension[] = ".html";
constexpr char kPageSubfolder[] = "quilvolite";
constexpr char kDesktopOpener[] = "xdg-open";

CCrashText g_email(kCrashReportContact);
CCrashText g_name("No name set");
CCrashText g_version;
CCrashText g_build;
CCrashText g_systemVersion;
CCrashText g_pageFolder;  // "" while there is none
CCrashText g_opener;  // the desktop's opener of addresses; "" on the headless screen

plat::CrashStacks g_stacks;
plat::FixedText<256> g_reason;
plat::FixedText<2048> g_registers;
plat::SignalSafeFile g_page;
plat::FixedText<2048> g_line;

class CPageFileSink final : public ICrashPageSink {
public:
    void Write(const char* data, size_t size) override { g_page.Write(data, size); }
};

// The filter of the platform's crash signals.
void OnCrash(const plat::CrashContext& crash)
{
    g_reason.Clear();
    crash.DescribeReason(g_reason);
    g_registers.Clear();
    crash.DescribeRegisters(g_registers);
    plat::CaptureCrashStacks(crash, g_stacks);
    plat::DescribeCrashFrames(g_stacks);

    SCrashReport report;
    report.email = g_email.Get();
    report.productName = g_name.Get();
    report.version = g_version.Get();
    report.build = g_build.Get();
    report.systemVersion = g_systemVersion.Get();
    report.reason = g_reason.Text();
    report.registers = g_registers.Text();
    report.stacks = &g_stacks;

    const char* folder = g_pageFolder.Get();
    bool written = false;
    if (folder[0] && g_page.Create(folder, kPageStem, kPageExtension)) {
        CPageFileSink sink;
        WriteCrashPage(sink, report);
        written = g_page.Commit(kCrashPageName);
    }

    g_line.Clear();
    if (written) {
        // Only a completely written page is shown.
        if (g_opener.Get()[0])
            plat::SpawnFromSignalHandler(g_opener.Get(), g_page.Path());
        g_line.Append("We Crashed and a crash page was displayed using page '").Append(g_page.Path()).Append('\'');
    } else {
        g_line.Append("We Crashed and the crash page could not be written into '").Append(folder).Append('\'');
    }
    LogInfoFromSignalHandler(g_line.Text());

    g_line.Clear();
    g_line.Append("Quilvo Lite crashed (").Append(g_reason.Text()).Append(')');
    if (written)
        g_line.Append("; the crash page is '").Append(g_page.Path()).Append('\'');
    g_line.Append('\n');
    plat::WriteToStandardError(g_line.Text());
}

// The page folder: the runtime folder's, else the cache folder's; "" when neither can be made.
std::string PreparePageFolder()
{
    std::vector<std::string> candidates;
    const std::string runtime = plat::GetEnv("XDG_RUNTIME_DIR");
    if (!runtime.empty() && runtime[0] == '/')
        candidates.push_back(runtime);
    const std::string cache = plat::GetEnv("XDG_CACHE_HOME");
    const std::string home = plat::GetEnv("HOME");
    if (!cache.empty() && cache[0] == '/')
        candidates.push_back(cache);
    else if (!home.empty() && home[0] == '/')
        candidates.push_back(home + "/.cache");
    for (std::string folder : candidates) {
        while (folder.size() > 1 && folder.back() == '/')
            folder.pop_back();
        folder += std::string("/") + kPageSubfolder;
        // A path that does not fit is not cut: the page would land somewhere else.
        if (folder.size() + 1 < CCrashText::kCapacity && plat::EnsurePrivateFolder(folder))
            return folder + "/";
    }
    return {};
}

}  // namespace

bool InstallCrashHandler()
{
    LogInfo("Installing crash handler");
    const std::string system = plat::SystemVersionText();
    LogInfo("%s", system.c_str());
    g_systemVersion.Set(system);

    const std::string folder = PreparePageFolder();
    g_pageFolder.Set(folder);
    if (folder.empty())
        LogWarning("No folder for the crash page: a crash will show no page");

    // The page is opened only on the desktop, by the desktop's opener of addresses.
    std::string opener;
    if (plat::CurrentBackend() == plat::Backend::Desktop)
        opener = plat::FindProgramOnPath(kDesktopOpener);
    g_opener.Set(opener.size() + 1 < CCrashText::kCapacity ? opener : std::string());

    if (!plat::InstallCrashSignals(OnCrash)) {
        LogWarning("Failed to SetCrashHandler with good callback");
        return false;
    }
    return true;
}

void SetCrashReportEmail(const std::string& email)
{
    g_email.Set(email);
}

void SetCrashReportApplicationName(const std::string& name)
{
    g_name.Set(name);
}

void SetCrashReportVersion(const std::string& version, const std::string& build)
{
    g_version.Set(version);
    g_build.Set(build);
}

std::string CrashPageFolder()
{
    return g_pageFolder.Get();
}
