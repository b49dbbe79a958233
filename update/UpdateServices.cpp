// The accessor of the update services.
#include "update/UpdateServices.h"

#include <atomic>

#include "foundation/Exceptions.h"
#include "foundation/Log.h"

namespace {
// Holds the one IUpdateServices instance that GetUpdateServices returns, set by each constructor
// and cleared by the destructor only if it still points to that object. GetServicesFolder uses it
// to look up folders, returning an empty string when no instance exists or the lookup throws.
std::atomic<IUpdateServices*> g_services{nullptr};
}

IUpdateServices::IUpdateServices()
{
    // The most recently constructed instance replaces any earlier one.
    g_services.store(this);
}

IUpdateServices::~IUpdateServices()
{
    IUpdateServices* self = this;
    // The exchange clears the pointer only when it still holds this object, so destroying an older
    // instance leaves a newer one in place.
    g_services.compare_exchange_strong(self, nullptr);
}

IUpdateServices* GetUpdateServices()
{
    return g_services.load();
}

std::string GetServicesFolder(const char* key)
{
    IUpdateServices* services = GetUpdateServices();
    if (!services)
        return {};
    try {
        return services->GetFolder(key);
    } catch (CBaseException* e) {
        LogWarning("QV Folder %s is not available because %s", key, e->GetText());
        // The exception is deleted here, and the caller sees only an empty path.
        e->Delete();
        return {};
    }
}
