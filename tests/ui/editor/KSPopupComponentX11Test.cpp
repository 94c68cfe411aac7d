/*
 * Drives two popups through a host component in a real desktop window and checks which one holds
 * the keyboard focus. Messages enter through the controller, the host shows them as popups, and
 * the message loop runs before each focus check so that window events and queued calls are handled
 * first.
 */
#include "support/KSXDisplay.h"
#include "ui/editor/KSPopupComponent.h"
#include "ui/support/KSScopedImageStore.h"

#include <gtest/gtest.h>

// On a real window the newest popup takes the keyboard focus when it appears, and the one
// below gets it back when the newest closes.
TEST (KSPopupComponentX11, theNewestPopupHoldsTheKeyboardFocus)
{
    KSTEST_REQUIRE_X_DISPLAY();

    kstest::ScopedImageStore images;
    KSPopupController controller;
    juce::Component window;
    window.setBounds (20, 20, 1024, 768);
    window.addToDesktop (0);
    window.setVisible (true);
    window.toFront (true);

    KSPopupComponent host (controller);
    window.addChildComponent (host);
    host.setBounds (window.getLocalBounds());
    host.showOnTop();

    const auto focusIsIn = [] (juce::Component* c)
    {
        // A popup also counts as focused when a component inside it has the focus.
        auto* focused = juce::Component::getCurrentlyFocusedComponent();
        return c != nullptr && focused != nullptr && (focused == c || c->isParentOf (focused));
    };

    controller.addPopupMessage (KSPopupType::presetLoadFailed, "First", {});
    controller.addPopupMessage (KSPopupType::presetDeleteQuestion, "Second", {});
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);

    ASSERT_TRUE (host.isShowing());
    auto* second = host.getTopPopup();
    ASSERT_EQ (second->getType(), KSPopupType::presetDeleteQuestion);
    EXPECT_TRUE (focusIsIn (second));

    // triggerClick only posts the click, so the popup closes during the loop run that follows, not
    // on this line.
    second->noButton->triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    ASSERT_EQ (host.getPopups().size(), 1u);
    EXPECT_TRUE (focusIsIn (host.getTopPopup()));
}
