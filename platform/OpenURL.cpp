#include "platform/OpenURL.h"

#include <mutex>

#include "platform/WindowRecords.h"

namespace plat {

namespace {

struct OpenerState {
    std::mutex lock;
    URLOpener opener;
    std::vector<std::string> opened;   // headless: what was asked
};

OpenerState& State()
{
    static OpenerState state;
    return state;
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

void SetURLOpener(URLOpener opener)
{
    std::lock_guard<std::mutex> hold(State().lock);
    State().opener = std::move(opener);
}

bool OpenURL(const std::string& url)
{
    URLOpener opener;
    {
        std::lock_guard<std::mutex> hold(State().lock);
        opener = State().opener;
        if (!opener)
            State().opened.push_back(url);
    }
    if (opener)
        return opener(url);
    detail::HeadlessLog("open URL " + LogText(url));
    return true;
}

std::vector<std::string> GetOpenedURLs()
{
    std::lock_guard<std::mutex> hold(State().lock);
    return State().opened;
}

void ClearOpenedURLs()
{
    std::lock_guard<std::mutex> hold(State().lock);
    State().opened.clear();
}

}  // namespace plat
