#include "support/KSXDisplay.h"
#include "ui/editor/KSBottomPanel.h"
#include "ui/editor/KSControlPanel.h"
#include "ui/look/WidgetTestSupport.h"
#include "ui/support/KSScopedImageStore.h"

#include <gtest/gtest.h>

// The control and performance panels in a real window, with mouse events sent through the
// window's peer, so the framework's own dispatch (mouse listeners, drags over keys, the
// release reaching the pressed component wherever it happens) is what the panels see.
namespace
{
struct Window
{
    Window()
    {
        window.setBounds (20, 20, 1024, 768);
        window.addToDesktop (0);
        window.setVisible (true);
        window.addAndMakeVisible (control);
        control.setBounds (0, 0, 1024, 140);
        window.addAndMakeVisible (bottom);
        bottom.setBounds (0, 600, 1024, 160);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    }

    /** A mouse event at a position in the window, with the buttons given. */
    void send (juce::Point<int> p, juce::ModifierKeys mods)
    {
        time += 20;
        window.getPeer()->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, p.toFloat(), mods,
                                            juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, time);
    }

    void press (juce::Point<int> p)   { send (p, juce::ModifierKeys::leftButtonModifier); }
    void drag (juce::Point<int> p)    { send (p, juce::ModifierKeys::leftButtonModifier); }
    void release (juce::Point<int> p) { send (p, juce::ModifierKeys()); }

    juce::Point<int> centreOf (juce::Component& c)
    {
        return window.getLocalPoint (&c, c.getLocalBounds().getCentre());
    }

    juce::Point<int> onKey (KSPerformanceKeyboard& k, int note)
    {
        const auto r = k.getRectangleForKey (note);
        return window.getLocalPoint (&k, juce::Point<float> (r.getCentreX(), r.getBottom() - 4.0f)).roundToInt();
    }

    kstest::ScopedImageStore images;
    widgettest::ProcessorRig processor;
    juce::Component window;
    KSControlPanel control { processor.model() };
    KSBottomPanel bottom { processor.model() };
    juce::int64 time = juce::Time::currentTimeMillis();
};
} // namespace

TEST (KSPanelsX11, instantReleasedOutsideTheButtonStillRestoresTheLanes)
{
    KSTEST_REQUIRE_X_DISPLAY();
    Window w;
    auto& model = w.processor.model();

    w.press (w.centreOf (*w.control.instantButton));
    EXPECT_TRUE (model.getSequencer (0)->isTemporarilyRandom());

    w.drag ({ 900, 400 });
    w.release ({ 900, 400 });

    for (std::uint8_t i = 0; i < 6; ++i)
        EXPECT_FALSE (model.getSequencer (i)->isTemporarilyRandom()) << "lane " << (int) i;
}

TEST (KSPanelsX11, keyGesturesThroughTheWindow)
{
    KSTEST_REQUIRE_X_DISPLAY();
    Window w;
    auto& pm = w.processor.model().getPerformanceManager();
    auto& riffs = w.bottom.getRiffsBlock().keyboard;
    auto& remixes = w.bottom.getRemixesBlock().keyboard;
    const auto root = w.bottom.getRemixesBlock().getRoot();

    // Riffs: C stays silent, E presses its note on channel 1 until released.
    w.press (w.onKey (riffs, 36));
    EXPECT_FALSE (pm.getKeyboardState().isNoteOn (1, 36));
    w.release (w.onKey (riffs, 36));
    w.press (w.onKey (riffs, 40));
    EXPECT_TRUE (pm.getKeyboardState().isNoteOn (1, 40));
    w.release (w.onKey (riffs, 40));
    EXPECT_FALSE (pm.getKeyboardState().isNoteOn (1, 40));

    // Remixes, no mode: a drag across keys plays them one after another; the first press
    // stores into the empty slot.
    w.press (w.onKey (remixes, root));
    EXPECT_TRUE (pm.isRemixActive (0));
    EXPECT_EQ (remixes.heldKey, root);
    w.drag (w.onKey (remixes, root + 2));
    EXPECT_EQ (remixes.heldKey, root + 2);
    EXPECT_TRUE (pm.getRemixKeys()[2]);
    EXPECT_FALSE (pm.getRemixKeys()[0]);
    w.release ({ 500, 300 });
    EXPECT_EQ (remixes.heldKey, -1);
    EXPECT_FALSE (pm.getRemixKeys()[2]);

    // CLEAR: a drag over the stored keys erases each.
    auto& header = w.bottom.getRemixesBlock().header;
    header.eraseButton.setToggleState (true, juce::dontSendNotification);
    w.press (w.onKey (remixes, root + 4));
    w.drag (w.onKey (remixes, root));
    w.drag (w.onKey (remixes, root + 2));
    w.release (w.onKey (remixes, root + 2));
    EXPECT_FALSE (pm.isRemixActive (0));
    EXPECT_FALSE (pm.isRemixActive (2));
}
