// The programme list popup: making it, its size and layout, and what its links do.
#include "ui/PopupProgrammeList.h"

#include <algorithm>

#include "foundation/Log.h"
#include "platform/OpenURL.h"
#include "ui/HTMLEscape.h"
#include "ui/MeasureContext.h"
#include "ui/PopupServices.h"
#include "ui/ProgrammeLookup.h"

namespace {

// The one programme list popup that exists. It is set after its window is made and cleared when
// closing starts or on destruction.
CPopupProgrammeList* g_pCurrent = nullptr;

// Added to the recommend link's preferred width when sizing the popup.
constexpr int kRecommendExtraWidth = 10;
// Space kept below the recommend link.
constexpr int kBottomGap = 5;

}  // namespace

CPopupProgrammeList::CPopupProgrammeList(const Params& params)
    : CPopupWindow("popup-programme-list", params.strClassName)
{
    m_pBanner = std::make_unique<CHTMLSection>(this, "banner", "banner");
    m_pBanner->SetInsets(0, 0, 0, 0);
    m_pBanner->SetLinkHandler(this);
    m_pBanner->SetHTML(params.strBannerHTML);
    m_pList = std::make_unique<CProgrammeListSection>(this);
    // Only the first kMaxItems are taken, with a warning. Items without a programme are skipped,
    // so the list can hold fewer than were taken.
    const size_t nCount = std::min(params.items.size(), kMaxItems);
    if (params.items.size() > kMaxItems)
        LogWarning("The programme list popup shows the first %zu of %zu programmes", kMaxItems, params.items.size());
    for (size_t i = 0; i < nCount; ++i)
        if (params.items[i].pProgramme)
            m_pList->AddItem(params.items[i]);
    // The link reports kRecommendNotification, which OnChildNotify handles.
    m_pRecommend = std::make_unique<CIconLinkSection>(
        this, "recommend.png", "recommend-hover.png", kRecommendNotification, "Recommend Quilvo Lite to a Friend",
        "<b>Recommend Quilvo Lite to a Friend</b><br>Click to recommend Quilvo Lite to a friend.");
    m_pRecommend->SetName("recommend");
}

CPopupProgrammeList::~CPopupProgrammeList()
{
    if (g_pCurrent == this)
        g_pCurrent = nullptr;
    // Detaches the banner's link handler so it stops pointing at this popup.
    m_pBanner->SetLinkHandler(nullptr);
}

CPopupProgrammeList* CPopupProgrammeList::GetCurrent()
{
    return g_pCurrent;
}

bool IsPopupListShowing()
{
    // True from the time a popup's window is made until it starts closing.
    return CPopupProgrammeList::GetCurrent() != nullptr;
}

CPopupProgrammeList* CPopupProgrammeList::Show(const Params& params)
{
    if (g_pCurrent)
        g_pCurrent->RequestClose();
    auto* pPopup = new CPopupProgrammeList(params);
    const plat::Size size = pPopup->Measure();
    // Falls back to kDefaultDisplayTime (4000 ms) when the setting gives none.
    const uint32_t uDisplayTime =
        GetPopupSettingUInt("gui-popup-programme-list-on-screen-milliseconds", kDefaultDisplayTime);
    if (!pPopup->CreateAndFadeIn(size, params.hwndParent, GetPopupSettingBool("gui-popup-programme-list-topmost", true),
                                 uDisplayTime)) {
        // The popup never became current; on success it owns itself.
        delete pPopup;
        return nullptr;
    }
    g_pCurrent = pPopup;
    return pPopup;
}

plat::Size CPopupProgrammeList::Measure()
{
    CMeasureContext dc(*this);
    const ElementInsets frame = GetElement().GetFrameInsets();
    const int nFrameX = frame.left + frame.right, nFrameY = frame.top + frame.bottom;
    const plat::Rect work = GetTrayWorkArea();
    // For example, a list of 300 and a link of 180 + 10 give 300. The result is then capped to the
    // work area less the frame, at least 1.
    int nWidth = std::max(m_pList->GetPreferredWidth(*dc), m_pRecommend->GetPreferredWidth(*dc) + kRecommendExtraWidth);
    // Too wide for the work area: the items' texts end at the edge of their room.
    nWidth = std::max(std::min(nWidth, work.Width() - nFrameX), 1);
    const int nBanner = HTMLHeight(*m_pBanner, 0, 0, nWidth, kLayoutSize);
    // The height is not capped here; the window placement cuts it, and SetRect shrinks the list.
    const int nHeight = nBanner + m_pList->GetPreferredHeight(*dc) + m_pRecommend->GetPreferredHeight(*dc) + kBottomGap;
    // Taller than the work area: placing it next to the tray cuts it, and the list scrolls.
    return {nWidth + nFrameX, nHeight + nFrameY};
}

void CPopupProgrammeList::SetRect(const plat::Rect& rect)
{
    CPopupWindow::SetRect(rect);
    const plat::Rect content = GetElement().ContentRect(rect);
    CMeasureContext dc(*this);
    const int nBanner =
        std::min(HTMLHeight(*m_pBanner, content.left, content.top, content.Width(), kLayoutSize), content.Height());
    m_pBanner->SetRect({content.left, content.top, content.right, content.top + nBanner});
    const int nRecommendHeight = m_pRecommend->GetPreferredHeight(*dc);
    const int nListTop = content.top + nBanner;
    // For example, content 0..400, banner 50 and link 30 leave 400 - 5 - 30 - 50 = 315 of room. A
    // list preferring 500 then gets 315 and scrolls.
    const int nRoom = std::max(content.bottom - kBottomGap - nRecommendHeight - nListTop, 0);
    const int nListHeight = std::min(m_pList->GetPreferredHeight(*dc), nRoom);
    m_pList->SetRect({content.left, nListTop, content.right, nListTop + nListHeight});
    // The link follows directly under the list, so it stays visible when the list is cut.
    m_pRecommend->PlaceCentredHorizontally(content.left, content.right, nListTop + nListHeight);
}

bool CPopupProgrammeList::OnChildNotify(CSection* pChild, int nCode)
{
    IPopupServices* pServices = GetPopupServices();
    // Handled even without services (true, nothing done), so the click does not reach the base
    // handling.
    if (pChild && pChild == m_pRecommend.get() && nCode == kRecommendNotification) {
        if (pServices)
            pServices->RecommendToFriend();
        return true;
    }
    // Item links are children of an item whose parent is this list; that parent check leaves
    // sections of any other list to the base handling.
    auto* pItem = pChild ? dynamic_cast<CProgrammeItemSection*>(pChild->GetParent()) : nullptr;
    if (pItem && pItem->GetParent() == m_pList.get()) {
        if (nCode == CProgrammeItemSection::kNameNotification && pChild == &pItem->GetNameLink()) {
            plat::OpenURL(MakeProgrammeLookupAddress(*pItem->GetProgramme()));
            return true;
        }
        if (nCode == CProgrammeItemSection::kRecommendNotification && pChild == &pItem->GetRecommend()) {
            if (pServices)
                pServices->RecommendProgramme(pItem->GetProgramme());
            return true;
        }
    }
    return CPopupWindow::OnChildNotify(pChild, nCode);
}

void CPopupProgrammeList::OnContextMenu(CSection* pSection, const plat::Point&)
{
    // Walks up from the clicked section to an item of this list, so any part of an item counts; a
    // click outside items does nothing.
    for (CSection* pAt = pSection; pAt; pAt = pAt->GetParent()) {
        auto* pItem = dynamic_cast<CProgrammeItemSection*>(pAt);
        if (pItem && pItem->GetParent() == m_pList.get()) {
            if (IPopupServices* pServices = GetPopupServices())
                pServices->ProgrammeContextMenu(pItem->GetProgramme());
            return;
        }
    }
}

void CPopupProgrammeList::OnMouseWheel(int nDelta)
{
    // The wheel goes to the list wherever the pointer is over the popup.
    m_pList->OnMouseWheel(nDelta);
}

void CPopupProgrammeList::OnClosing()
{
    // Cleared when closing starts, so IsPopupListShowing answers false while the popup closes.
    if (g_pCurrent == this)
        g_pCurrent = nullptr;
}
