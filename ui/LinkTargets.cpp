/*
 * Sorts link targets into web, mail, options-sheet and ignored kinds, and acts on them.
 * FollowDefaultLink classifies first. It then hands web and mail targets to plat::OpenURL and
 * options targets to the opener stored by SetOptionsSheetOpener. The opener is shared state
 * guarded by g_lock. Every refusal or failure ends in a log line with control characters masked.
 */
#include "ui/LinkTargets.h"

#include <mutex>

#include "foundation/Log.h"
#include "platform/OpenURL.h"
#include "platform/PathText.h"
#include "ui/HTMLSection.h"

namespace {

std::mutex g_lock;  // guards the opener
OptionsSheetOpener g_optionsSheetOpener;

// The target as a log line shows it: control characters as "?", so it cannot start a line.
std::string LogText(const std::string& strTarget)
{
    std::string strText = strTarget;
    for (char& c : strText)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = '?';
    return strText;
}

// "options:" followed by decimal digits only; the page saturates and is held to the sheet.
bool ParseOptionsPage(const std::string& strTarget, int& nPage)
{
    // kPrefix is 8, the length of "options:" without its terminating NUL.
    constexpr size_t kPrefix = sizeof("options:") - 1;
    // A bare "options:" has no page and is refused.
    if (strTarget.size() == kPrefix)
        return false;
    int nValue = 0;
    for (size_t i = kPrefix; i < strTarget.size(); ++i) {
        const char c = strTarget[i];
        if (c < '0' || c > '9')
            return false;
        // Once the value reaches the page count it stops growing, so long digit runs cannot
        // overflow, yet every character is still checked as a digit; "options:123" grows to 1,
        // then 12, stays at 12, and clamps to page 4.
        if (nValue < kOptionsSheetPages)
            nValue = nValue * 10 + (c - '0');
    }
    nPage = nValue < kOptionsSheetPages ? nValue : kOptionsSheetPages - 1;
    return true;
}

}  // namespace

LinkTargetKind ClassifyLinkTarget(const std::string& strTarget, int* pnPage)
{
    // A control character rules out every kind before any scheme is checked.
    if (HasControlCharacter(strTarget))
        return LinkTargetKind::Ignored;
    // A web address names its host; a mail address has someone to write to.
    if ((StartsWithFolded(strTarget, "http://") && strTarget.size() > 7) ||
        (StartsWithFolded(strTarget, "https://") && strTarget.size() > 8))
        return LinkTargetKind::Web;
    if (StartsWithFolded(strTarget, "mailto:") && strTarget.size() > 7)
        return LinkTargetKind::Mail;
    int nPage = 0;
    if (StartsWithFolded(strTarget, "options:") && ParseOptionsPage(strTarget, nPage)) {
        if (pnPage)
            *pnPage = nPage;
        return LinkTargetKind::Options;
    }
    return LinkTargetKind::Ignored;
}

bool FollowDefaultLink(const std::string& strTarget)
{
    int nPage = 0;
    switch (ClassifyLinkTarget(strTarget, &nPage)) {
    case LinkTargetKind::Web:
    case LinkTargetKind::Mail:
        if (plat::OpenURL(strTarget))
            return true;
        LogWarning("The desktop did not open the link %s", LogText(strTarget).c_str());
        return false;
    case LinkTargetKind::Options: {
        // The opener is copied under the lock and called after the lock is released, so it may
        // itself call SetOptionsSheetOpener without locking g_lock twice.
        OptionsSheetOpener opener;
        {
            std::lock_guard<std::mutex> hold(g_lock);
            opener = g_optionsSheetOpener;
        }
        if (opener) {
            opener(nPage);
            return true;
        }
        LogInfo("The options sheet is missing: the link to its page %d is ignored", nPage);
        return false;
    }
    case LinkTargetKind::Ignored:
        break;
    }
    LogInfo("Link ignored: only web and mail addresses are opened, not %s", LogText(strTarget).c_str());
    return false;
}

void SetOptionsSheetOpener(OptionsSheetOpener opener)
{
    std::lock_guard<std::mutex> hold(g_lock);
    // Storing an empty function here makes later options links log as missing.
    g_optionsSheetOpener = std::move(opener);
}
