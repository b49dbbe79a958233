// Events and threads. All events share one lock and one condition, so WaitAny can wait on
// any set of them; the program has few events and they change rarely.
#include "platform/Sync.h"

#include "platform/MessageQueue.h"
#include "platform/Process.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <pthread.h>
#include <sys/eventfd.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace plat {

struct Event::Shared {
    bool set = false;
};

namespace {

std::mutex g_eventLock;
std::condition_variable g_eventChanged;

// Waits on g_eventChanged (locked) until ready() holds or the time is up.
template <class Ready>
bool WaitLocked(std::unique_lock<std::mutex>& lock, uint32_t milliseconds, Ready ready)
{
    if (milliseconds == kInfinite) {
        g_eventChanged.wait(lock, ready);
        return true;
    }
    return g_eventChanged.wait_for(lock, std::chrono::milliseconds(milliseconds), ready);
}

}  // namespace

Event::Event(bool manualReset, bool initiallySet) : m_shared(std::make_shared<Shared>()), m_manual(manualReset)
{
    m_shared->set = initiallySet;
}

Event::~Event() = default;

void Event::Set()
{
    {
        std::lock_guard<std::mutex> lock(g_eventLock);
        m_shared->set = true;
    }
    g_eventChanged.notify_all();
}

void Event::Reset()
{
    std::lock_guard<std::mutex> lock(g_eventLock);
    m_shared->set = false;
}

bool Event::IsSet() const
{
    std::lock_guard<std::mutex> lock(g_eventLock);
    return m_shared->set;
}

bool Event::Wait(uint32_t milliseconds)
{
    return WaitAny({this}, milliseconds) == 0;
}

int WaitAny(std::initializer_list<Event*> events, uint32_t milliseconds)
{
    std::unique_lock<std::mutex> lock(g_eventLock);
    int found = kWaitTimeout;
    WaitLocked(lock, milliseconds, [&] {
        int index = 0;
        for (Event* e : events) {
            if (e->m_shared->set) {
                found = index;
                if (!e->m_manual)
                    e->m_shared->set = false;
                return true;
            }
            ++index;
        }
        return false;
    });
    return found;
}

// A thread's state outlives the Thread object when a timed join gives up on it.
struct Thread::State {
    std::function<void()> body;
    int doneFd = eventfd(0, EFD_CLOEXEC);  // readable once the body has returned
    ~State()
    {
        if (doneFd >= 0)
            close(doneFd);
    }
};

Thread::Thread(std::function<void()> body) : m_state(std::make_shared<State>())
{
    m_state->body = std::move(body);
    std::promise<uint32_t> started;
    std::future<uint32_t> id = started.get_future();
    m_thread = std::thread([state = m_state, started = std::move(started)]() mutable {
        started.set_value(GetCurrentThreadId());
        state->body();
        state->body = nullptr;
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t n = write(state->doneFd, &one, sizeof one);
    });
    m_id = id.get();
}

Thread::~Thread()
{
    Join();
}

Thread::Thread(Thread&& other) noexcept
    : m_state(std::move(other.m_state)), m_thread(std::move(other.m_thread)), m_id(other.m_id)
{
    other.m_id = 0;
}

Thread& Thread::operator=(Thread&& other) noexcept
{
    if (this != &other) {
        Join();
        m_state = std::move(other.m_state);
        m_thread = std::move(other.m_thread);
        m_id = other.m_id;
        other.m_id = 0;
    }
    return *this;
}

bool Thread::Joinable() const
{
    return m_thread.joinable();
}

void Thread::Join()
{
    JoinFor(kInfinite);
}

bool Thread::JoinFor(uint32_t milliseconds)
{
    if (!m_thread.joinable())
        return true;
    if (m_state->doneFd < 0) {  // no descriptor to wait on: a plain join
        m_thread.join();
        return true;
    }
    // A thread with windows keeps answering messages sent to it while it waits: the thread
    // being joined may be waiting on one of them.
    if (!detail::WaitReadableAnsweringSentMessages(m_state->doneFd, milliseconds)) {
        m_thread.detach();
        return false;
    }
    m_thread.join();
    return true;
}

namespace {

// One ShareAcrossCores call's items, shared out from a counter.
struct SharedItems {
    size_t count = 0;
    const std::function<void(size_t)>* work = nullptr;
    size_t helpersWanted = 0;  // how many helpers may join
    size_t helpersJoined = 0;  // under the pool's lock
    std::atomic<size_t> next{0};

    void Take()
    {
        for (size_t i = next.fetch_add(1, std::memory_order_relaxed); i < count;
             i = next.fetch_add(1, std::memory_order_relaxed))
            (*work)(i);
    }
};

// The helper threads of ShareAcrossCores, one for each further core, started on first use and
// kept for the life of the process, waiting between calls: a call wakes them rather than
// starting and ending threads of its own, which cost more. One call at a time uses them; a call
// made while they are busy (from another thread, or from inside an item) starts threads of its
// own as before. The pool is never destroyed: its threads are detached and wait on its
// condition when the process exits. A child made by fork has none of them and starts none (a
// child of a process with threads should not: their locks were copied in whatever state they
// were in), so its calls run their items alone.
class CoreHelpers {
public:
    // The pool of this process; null when no helper thread could be started.
    static CoreHelpers* Get()
    {
        std::call_once(s_atForkOnce, [] {
            pthread_atfork(nullptr, nullptr, [] {
                s_pool.store(nullptr);
                s_forkedChild.store(true);
            });
        });
        CoreHelpers* pool = s_pool.load(std::memory_order_acquire);
        if (pool)
            return pool;
        std::lock_guard<std::mutex> guard(s_creating);
        pool = s_pool.load(std::memory_order_acquire);
        if (!pool) {
            pool = new CoreHelpers;  // never deleted: see above
            if (pool->m_nThreads == 0) {
                delete pool;  // no thread uses it; tried again on the next call
                return nullptr;
            }
            s_pool.store(pool, std::memory_order_release);
        }
        return pool;
    }

    // Runs the items with up to helpersWanted helpers and the calling thread; false (nothing run)
    // when the helpers are busy with another call.
    bool Run(SharedItems& items)
    {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            if (m_pItems)
                return false;
            m_pItems = &items;
            ++m_uGeneration;
        }
        m_wake.notify_all();
        items.Take();
        std::unique_lock<std::mutex> lock(m_lock);
        m_pItems = nullptr;  // no helper joins from now on
        m_done.wait(lock, [this] { return m_nInside == 0; });
        return true;
    }

    size_t Threads() const { return m_nThreads; }
    // True in a child made by fork after the pool started.
    static bool InForkedChild() { return s_forkedChild.load(std::memory_order_relaxed); }

private:
    CoreHelpers()
    {
        const size_t cores = std::max<size_t>(1, std::thread::hardware_concurrency());
        for (size_t t = 1; t < cores; ++t) {
            try {
                std::thread(&CoreHelpers::Serve, this).detach();
                ++m_nThreads;
            } catch (const std::system_error&) {
                break;  // fewer helpers
            }
        }
    }

    void Serve()
    {
        uint64_t seen = 0;
        std::unique_lock<std::mutex> lock(m_lock);
        for (;;) {
            m_wake.wait(lock, [&] { return m_pItems && m_uGeneration != seen; });
            seen = m_uGeneration;
            SharedItems* items = m_pItems;
            if (items->helpersJoined == items->helpersWanted)
                continue;
            ++items->helpersJoined;
            ++m_nInside;
            lock.unlock();
            items->Take();
            lock.lock();
            if (--m_nInside == 0)
                m_done.notify_all();
        }
    }

    std::mutex m_lock;
    std::condition_variable m_wake;  // a call's items are there to take
    std::condition_variable m_done;  // the last helper inside a call has left it
    SharedItems* m_pItems = nullptr;  // the call being served
    uint64_t m_uGeneration = 0;  // counts the calls, so a helper joins each at most once
    size_t m_nInside = 0;  // helpers taking the current call's items
    size_t m_nThreads = 0;

    static inline std::atomic<CoreHelpers*> s_pool{nullptr};
    static inline std::mutex s_creating;
    static inline std::once_flag s_atForkOnce;
    static inline std::atomic<bool> s_forkedChild{false};
};

}  // namespace

void ShareAcrossCores(size_t count, const std::function<void(size_t)>& work, size_t minPerThread)
{
    const size_t cores = std::max<size_t>(1, std::thread::hardware_concurrency());
    const size_t threads = std::min(cores, count / std::max<size_t>(1, minPerThread));
    SharedItems items;
    items.count = count;
    items.work = &work;
    if (threads <= 1 || CoreHelpers::InForkedChild()) {
        items.Take();
        return;
    }
    if (CoreHelpers* pool = CoreHelpers::Get()) {
        items.helpersWanted = std::min(threads - 1, pool->Threads());
        if (pool->Run(items))
            return;
    }
    // The helpers are busy (or none could be started): threads for this call alone.
    std::vector<std::thread> helpers;
    try {
        for (size_t t = 1; t < threads; ++t)
            helpers.emplace_back([&items] { items.Take(); });
    } catch (const std::system_error&) {
        // Fewer helpers (or none): the calling thread takes what they would have.
    }
    items.Take();
    for (std::thread& helper : helpers)
        helper.join();
}

}  // namespace plat
