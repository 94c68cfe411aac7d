#pragma once

#include <juce_events/juce_events.h>

/** Whether the calling thread is the message thread, as
    juce::MessageManager::existsAndIsCurrentThread() answers.

    JUCE answers that under a mutex of its own, on every call. The model asks it for every
    notification it sends (a listener is called at once on the message thread, and posted
    from any other), so a remix press on the audio thread took that mutex some sixty times.
    A thread that knows it will not change role for a while (the audio callback, for one
    block) opens a ScopedAnswer: JUCE is asked once, and every question on this thread
    while the scope lives gets that answer without the lock.
*/
namespace KSMessageThread
{
    namespace detail
    {
        // Plain values: no constructor runs when a thread first touches them.
        inline thread_local int scopeDepth = 0;
        inline thread_local bool scopedAnswer = false;
    }

    inline bool isCurrentThread() noexcept
    {
        if (detail::scopeDepth > 0)
            return detail::scopedAnswer;

        return juce::MessageManager::existsAndIsCurrentThread();
    }

    /** Asks JUCE once, and answers from that until it ends (the outermost scope asks; scopes
        inside it keep its answer). Lives on one thread, on the stack.
    */
    class ScopedAnswer
    {
    public:
        ScopedAnswer() noexcept
        {
            if (detail::scopeDepth++ == 0)
                detail::scopedAnswer = juce::MessageManager::existsAndIsCurrentThread();
        }

        ~ScopedAnswer() noexcept  { --detail::scopeDepth; }

        ScopedAnswer (const ScopedAnswer&) = delete;
        ScopedAnswer& operator= (const ScopedAnswer&) = delete;
    };
}
