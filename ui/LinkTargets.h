// Link targets as the default link handling sees them, after a link's owner and its "#"
// anchors have had their turn. Markup may hold programme texts from the listings servers, so a
// link never starts a local program, opens a file or reaches a network share: only web and mail
// addresses go to the desktop's URL opener, "options:N" to the options sheet, and the rest is
// logged and ignored.
#pragma once
#include <functional>
#include <string>

// What a target is to the default handling.
enum class LinkTargetKind {
    Web,  // "http://" or "https://" and a host
    Mail,  // "mailto:" and an address
    Options,  // "options:" and decimal digits: a page of the options sheet
    Ignored,  // anything else: other schemes, file and network paths, malformed targets
};

// The pages of the options sheet, numbered from 0.
inline constexpr int kOptionsSheetPages = 5;

// The kind of a target; for Options, pnPage receives the page (clamped to the sheet's pages).
// Schemes are compared without regard to case; a target holding a control character is
// Ignored.
LinkTargetKind ClassifyLinkTarget(const std::string& strTarget, int* pnPage = nullptr);

// The default handling itself is FollowDefaultLink of ui/HTMLSection.h: web and mail addresses
// go to plat::OpenURL, "options:N" opens the sheet on that page through the opener set below
// (logged as missing while there is none), and anything else is logged as ignored.

// The options sheet's opener, given the page; the sheet installs it (an empty one removes it).
using OptionsSheetOpener = std::function<void(int nPage)>;
void SetOptionsSheetOpener(OptionsSheetOpener opener);
