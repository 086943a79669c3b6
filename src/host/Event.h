#pragma once

#include <functional>
#include <map>

namespace host {

// An event of a host object: handlers subscribe and are called in subscription order.
template <typename... Args>
class Event
{
public:
    using Handler = std::function<void(Args...)>;

    int subscribe(Handler handler)
    {
        m_handlers.emplace(++m_lastId, std::move(handler));
        return m_lastId;
    }
    void unsubscribe(int id) { m_handlers.erase(id); }
    bool hasSubscribers() const { return !m_handlers.empty(); }

    // A handler may unsubscribe while the event is raised: the handlers are copied first.
    void raise(Args... args) const
    {
        const auto handlers = m_handlers;
        for (const auto &entry : handlers)
            entry.second(args...);
    }

private:
    std::map<int, Handler> m_handlers;
    int m_lastId = 0;
};

}   // namespace host
