#include "platform/OpenURL.h"

#include <mutex>

#include "platform/WindowBackend.h"
#include "platform/WindowRecords.h"

namespace plat {

namespace {

struct OpenedURLs {
    std::mutex lock;
    std::vector<std::string> urls;  // what the headless screen was asked
};

OpenedURLs& Opened()
{
    static OpenedURLs opened;
    return opened;
}

// The address as a log line shows it: control characters as "?", so an address cannot start a
// line of its own.
std::string LogText(const std::string& url)
{
    std::string text = url;
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = '?';
    return text;
}

}  // namespace

bool OpenURL(const std::string& url)
{
    if (IWindowBackend* backend = GetWindowBackend())
        return backend->OpenURL(url);
    {
        std::lock_guard<std::mutex> hold(Opened().lock);
        Opened().urls.push_back(url);
    }
    detail::HeadlessLog("open URL: " + LogText(url));
    return true;
}

std::vector<std::string> GetOpenedURLs()
{
    std::lock_guard<std::mutex> hold(Opened().lock);
    return Opened().urls;
}

void ClearOpenedURLs()
{
    std::lock_guard<std::mutex> hold(Opened().lock);
    Opened().urls.clear();
}

}  // namespace plat
