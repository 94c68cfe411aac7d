#pragma once

#include "KSMessageThread.h"
#include "audio/KSMessageThreadQueue.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>
#include <tuple>
#include <type_traits>
#include <utility>

/** The listener list of every observable model object.

    call() delivers one notification to every registered listener, in registration order:
    - on the message thread at once, inside the caller's stack (so inside whatever lock the
      caller holds; a listener may call back into the object);
    - from any other thread by storing one fixed-size record with copies of the arguments
      (decayed to values) in KSMessageThreadQueue, delivered on the message thread (within
      about 10 ms) to the listeners registered at that moment. Posting never allocates,
      never takes a lock and never waits, so the audio thread may notify; copying an
      argument must not allocate either (values, enums, ranges; a juce::String only shares
      its text). Notifications posted from one thread arrive in the order they were raised,
      also across different lists.

    A notification still pending when the list is destroyed is dropped: the record refers to
    the list only weakly. When the queue is full (the message thread stalled for seconds)
    the notification is dropped and counted by the queue.

    Listeners are not owned; a listener removes itself before it is destroyed. add() and
    remove() are for the message thread (or for the owner while it is built or destroyed,
    when nothing is delivered). Removing a listener during a delivery is safe: a removed
    listener that has not been called yet is skipped. A listener added during a delivery is
    first called by the next one.
*/
template <typename ListenerClass>
class KSListenerList
{
public:
    KSListenerList()
        : core (std::make_shared<Core>())
    {
        // The message thread's drain must run before anything is posted.
        if (juce::MessageManager::existsAndIsCurrentThread())
            KSMessageThreadQueue::ensureDrainRunning();
        else
            juce::MessageManager::callAsync ([] { KSMessageThreadQueue::ensureDrainRunning(); });
    }

    ~KSListenerList()
    {
        // A delivery running right now (a listener destroying the owner) stops after the
        // current listener, and posted messages find the core gone.
        core->alive.store (false);
    }

    /** Adds a listener at the end; a null pointer or a listener already in the list is ignored. */
    void add (ListenerClass* listener)
    {
        if (listener != nullptr)
            core->listeners.addIfNotAlreadyThere (listener);
    }

    /** Removes a listener; safe during a delivery. */
    void remove (ListenerClass* listener)
    {
        const auto index = core->listeners.indexOf (listener);

        if (index < 0)
            return;

        core->listeners.remove (index);

        for (auto* it = core->activeIterations; it != nullptr; it = it->next)
        {
            if (index < it->end)
                --it->end;

            if (index < it->index)
                --it->index;
        }
    }

    void clear()
    {
        core->listeners.clear();

        for (auto* it = core->activeIterations; it != nullptr; it = it->next)
            it->index = it->end = 0;
    }

    int size() const noexcept                               { return core->listeners.size(); }
    bool isEmpty() const noexcept                           { return core->listeners.isEmpty(); }
    bool contains (ListenerClass* listener) const noexcept  { return core->listeners.contains (listener); }

    /** Delivers method (args...) to every listener by the rule above. Any thread.
        The method may belong to a base class of the listener interface.
    */
    template <typename Interface, typename... Params, typename... Args>
    void call (void (Interface::*method) (Params...), Args&&... args)
    {
        static_assert (std::is_base_of_v<Interface, ListenerClass>, "not a method of this list's listeners");
        static_assert (sizeof... (Params) == sizeof... (Args), "wrong number of arguments");

        if (KSMessageThread::isCurrentThread())
        {
            auto keepAlive = core;
            deliver (*keepAlive, method, std::forward<Args> (args)...);
            return;
        }

        KSMessageThreadQueue::getInstance().post ([weakCore = std::weak_ptr<Core> (core),
                                                   method,
                                                   copies = std::tuple<std::decay_t<Params>...> (std::forward<Args> (args)...)]
                                                  {
                                                      if (auto c = weakCore.lock())
                                                          std::apply ([&] (const auto&... a) { deliver (*c, method, a...); }, copies);
                                                  });
    }

private:
    /** One delivery in progress; deliveries nest strictly, so they form a stack. */
    struct Iteration
    {
        int index = 0;
        int end = 0;
        Iteration* next = nullptr;
    };

    /** Shared with the posted messages, which hold it weakly. */
    struct Core
    {
        juce::Array<ListenerClass*> listeners;
        Iteration* activeIterations = nullptr;
        std::atomic<bool> alive { true };
    };

    template <typename Method, typename... Args>
    static void deliver (Core& c, Method method, Args&&... args)
    {
        Iteration iteration { 0, c.listeners.size(), c.activeIterations };
        c.activeIterations = &iteration;

        struct Pop
        {
            Core& c;
            Iteration& iteration;
            ~Pop() { c.activeIterations = iteration.next; }
        } pop { c, iteration };

        while (c.alive.load() && iteration.index < iteration.end)
        {
            auto* listener = c.listeners.getUnchecked (iteration.index++);
            (listener->*method) (args...);
        }
    }

    std::shared_ptr<Core> core;

    JUCE_DECLARE_NON_COPYABLE (KSListenerList)
};
