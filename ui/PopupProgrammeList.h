// The programme list popup: a banner, the programmes (at most kMaxItems) and a link to
// recommend the program, shown next to the tray for the configured time. At most one exists;
// showing another closes it. A list taller than the work area is cut to it and scrolls.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "ui/HTMLSection.h"
#include "ui/IconLinkSection.h"
#include "ui/PopupWindow.h"
#include "ui/ProgrammeListSection.h"

class CPopupProgrammeList : public CPopupWindow {
public:
    static constexpr size_t kMaxItems = 500;
    static constexpr int kRecommendNotification = 19671125;  // the "recommend" link below the list
    static constexpr int kLayoutSize = 1000;
    static constexpr uint32_t kDefaultDisplayTime = 4000;

    // What the script side hands over (showPopupProgrammeList).
    struct Params {
        plat::HWND hwndParent = 0;
        std::string strBannerHTML;
        std::vector<PopupProgrammeItem> items;  // in order; items past kMaxItems are left out
        std::string strClassName;
    };

    // Closes the programme list popup there is, makes the new one and fades it in; null when
    // its window cannot be made. The popup owns itself.
    static CPopupProgrammeList* Show(const Params& params);
    using CWindowSection::Show;  // the window's show command
    // The programme list popup that exists now (none while it is closing).
    static CPopupProgrammeList* GetCurrent();

    // Banner at the top, the list below it (at least as wide as the content rectangle, cut to
    // the room left), the recommend link centred below the list.
    void SetRect(const plat::Rect& rect) override;
    // The name link opens the programme's lookup page, the recommend picture and link ask the
    // services; each closes nothing and runs after the click has been handled.
    bool OnChildNotify(CSection* pChild, int nCode) override;
    // A right click anywhere on an item asks the services for the programme's menu.
    void OnContextMenu(CSection* pSection, const plat::Point& pt) override;
    // The wheel anywhere over the popup scrolls the list.
    void OnMouseWheel(int nDelta) override;

    CHTMLSection& GetBanner() { return *m_pBanner; }
    CProgrammeListSection& GetList() { return *m_pList; }
    CIconLinkSection& GetRecommendLink() { return *m_pRecommend; }

protected:
    bool PausesUnderPointer() const override { return true; }
    std::string GetTitleLines() const override { return m_pBanner->GetPlainText(); }
    void OnClosing() override;

private:
    explicit CPopupProgrammeList(const Params& params);
    ~CPopupProgrammeList() override;
    plat::Size Measure();

    std::unique_ptr<CHTMLSection> m_pBanner;
    std::unique_ptr<CProgrammeListSection> m_pList;
    std::unique_ptr<CIconLinkSection> m_pRecommend;
};

// Whether a programme list popup exists (isPopupListShowing).
bool IsPopupListShowing();
