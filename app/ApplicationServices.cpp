// The accessor and the services every application answers alike.
#include "app/ApplicationServices.h"

#include "foundation/Exceptions.h"
#include "foundation/Log.h"
#include "listings/DateTime.h"
#include "listings/ProgrammeDBManager.h"

namespace {
// This is atomic, so GetApplicationServices can read it from any thread.
std::atomic<CApplicationServices*> g_services{nullptr};
}

CApplicationServices* GetApplicationServices()
{
    return g_services.load();
}

CApplicationServices::CApplicationServices()
{
    // The most recently constructed instance replaces any earlier registration.
    g_services.store(this);
}

CApplicationServices::~CApplicationServices()
{
    CApplicationServices* self = this;
    // The accessor is cleared only while it still points at this object, so destroying an older
    // instance leaves a newer registration in place.
    g_services.compare_exchange_strong(self, nullptr);
}

void CApplicationServices::PostToMainWindow(uint32_t message, plat::WPARAM wParam, plat::LPARAM lParam)
{
    const plat::HWND hwnd = m_hMainWindow.load();
    // IsWindow drops messages meant for a window destroyed after its handle was stored.
    if (hwnd && plat::IsWindow(hwnd))
        plat::PostMessage(hwnd, message, wParam, lParam);
}

CProgrammeDBFlat* CApplicationServices::GetProgrammeDatabase()
{
    return CProgrammeDBManager::Instance().GetDatabase();
}

void CApplicationServices::OnListingsProcessFinished()
{
    CProgrammeDBFlat* pDatabase = GetProgrammeDatabase();
    // With no database open there is no span to log.
    if (!pDatabase)
        return;
    uint32_t uFirst = 0, uLast = 0;
    pDatabase->GetListingsBounds(uFirst, uLast);
    LogInfo("Listings run from %s to %s", CDateTime(uFirst).GetDateTimeText().c_str(),
            CDateTime(uLast).GetDateTimeText().c_str());
}

bool CApplicationServices::IsUpdating() const
{
    return m_bUpdating.load();
}

void CApplicationServices::SetUpdating(bool updating)
{
    m_bUpdating.store(updating);
}

void CApplicationServices::SetMainWindowHandle(plat::HWND hwnd)
{
    m_hMainWindow.store(hwnd);
}

plat::HWND CApplicationServices::GetMainWindowHandle() const
{
    return m_hMainWindow.load();
}
