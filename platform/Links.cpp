// Web addresses: the desktop backend opens them; the headless screen writes them to its log.
#include "platform/Links.h"

#include "platform/WindowBackend.h"
#include "platform/WindowRecords.h"

namespace plat {

bool OpenURL(const std::string& url)
{
    if (IWindowBackend* backend = GetWindowBackend())
        return backend->OpenURL(url);
    detail::HeadlessLog("open URL: " + url);
    return true;
}

}  // namespace plat
