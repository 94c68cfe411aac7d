#pragma once

#include "model/KSPopupType.h"

#include <juce_events/juce_events.h>

#include <deque>
#include <functional>
#include <memory>

/**
    The queue of popup messages that the model and its parts raise for the user (a failed
    preset load, a missing instrument, a question before deleting a preset). The editor's popup
    host takes them from the front and shows one popup per message; messages raised while no
    editor is open wait for the next editor.

    Producers may call addPopupMessage() on any thread. The queue and the listener list are
    only touched on the message thread, so they need no lock. Create and destroy the controller
    on the message thread: a message posted from another thread that is still pending when the
    controller is destroyed is dropped, never delivered to the destroyed controller.
*/
class KSPopupController
{
public:
    /** One popup to show. */
    struct Message
    {
        KSPopupType type;
        juce::String text;                        ///< shown with the popup's lead text; may be empty
        std::function<void (int)> resultCallback; ///< called with the user's answer; may be empty
    };

    /** A popup host: told on the message thread each time a message has been queued. */
    class Listener
    {
    public:
        virtual ~Listener() = default;

        /** The message is already at the back of messages when this is called. */
        virtual void messageAdded() = 0;
    };

    KSPopupController();
    ~KSPopupController();

    /** Queues a message. On the message thread it is appended and announced before this
        returns; from any other thread the appending is posted to the message thread with
        copies of the text and the callback through KSMessageThreadQueue, so the caller never
        waits, locks or (with an empty or small callback) allocates, and the message arrives
        0-10 ms later. It is lost when the ring is full. Any thread, the audio thread included.
    */
    void addPopupMessage (KSPopupType type,
                          const juce::String& text,
                          const std::function<void (int)>& resultCallback);

    /** Appends a message and tells the listeners. Message thread only. */
    void add (KSPopupType type,
              const juce::String& text,
              const std::function<void (int)>& resultCallback);

    /** Messages not yet taken by a popup host, oldest first. The host takes them from the
        front until the queue is empty. Message thread only.
    */
    std::deque<Message> messages;

    /** The popup hosts. Message thread only. */
    juce::ListenerList<Listener> listeners;

private:
    /** Posted calls hold a weak reference to this, so they can tell whether the controller
        still exists when the message thread runs them.
    */
    std::shared_ptr<KSPopupController*> self;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KSPopupController)
};
