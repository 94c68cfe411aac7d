#include "model/KSPopupController.h"

#include "audio/KSMessageThreadQueue.h"

KSPopupController::KSPopupController()
    : self (std::make_shared<KSPopupController*> (this))
{
    KSMessageThreadQueue::ensureDrainRunning();
}

// Releasing self expires the weak references held by posted calls that have not run yet.
KSPopupController::~KSPopupController() = default;

void KSPopupController::addPopupMessage (KSPopupType type,
                                         const juce::String& text,
                                         const std::function<void (int)>& resultCallback)
{
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        add (type, text, resultCallback);
        return;
    }

    // The hand-over goes through the model's notification ring, so the queuing thread (the
    // audio thread among them: a random preset load that fails inside a generation) never
    // allocates, takes the message queue's lock or waits. Copying the text only counts a
    // reference; copying the callback allocates only for a callable too large for the
    // function's own storage, which the real-time producers never pass (theirs are empty).
    // A popup the user must see is a kept job: a stalled message thread that drops
    // notifications still has room for it.
    std::weak_ptr<KSPopupController*> target = self;

    KSMessageThreadQueue::getInstance().postKept ([target = std::move (target), callback = resultCallback, message = text, type]() mutable
                                              {
                                                  if (const auto controller = target.lock())
                                                      (*controller)->add (type, message, callback); });
}

void KSPopupController::add (KSPopupType type,
                             const juce::String& text,
                             const std::function<void (int)>& resultCallback)
{
    JUCE_ASSERT_MESSAGE_THREAD

    messages.push_back ({ type, text, resultCallback });
    listeners.call ([] (Listener& l)
                    { l.messageAdded(); });
}
