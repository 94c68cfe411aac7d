#include "model/KSPopupController.h"

KSPopupController::KSPopupController()
    : self (std::make_shared<KSPopupController*> (this))
{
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

    std::weak_ptr<KSPopupController*> target = self;

    // Dropped silently when there is no message loop or it is shutting down.
    juce::MessageManager::callAsync ([target, type, text, resultCallback]
                                     {
                                         if (const auto controller = target.lock())
                                             (*controller)->add (type, text, resultCallback); });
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
