/*
 * Checks the instrument slot and its volume knob: telling clicks from drags, passing gain to the
 * track, opening the browser, the disabled form, layout and looks. Mouse events are built by hand
 * and given straight to the handlers. SlotRig supplies a processor and an editor where the slot
 * needs a parent, and GainRecorder listens on the track to count what the knob causes. Effects
 * that travel through the message queue need a pump before they are checked.
 */
#include "InstrumentTestSupport.h"

#include "ui/look/KSFonts.h"
#include "ui/look/KSLook.h"
#include "ui/look/WidgetTestSupport.h"
#include "ui/support/KSContactSheet.h"

#include <gtest/gtest.h>

using namespace instrumenttest;
using widgettest::mouseAt;

namespace
{
/** Counts the track's gain notifications and remembers the last one. */
struct GainRecorder : KSAudioTrackManager::Listener
{
    void masterGainChanged (float gain) override
    {
        ++calls;
        last = gain;
    }

    int calls = 0;
    // The start value lies below the knob's range of 0 to 1, so a gain that was never reported
    // can't pass for a real one.
    float last = -1.0f;
};

} // namespace

TEST (ClickableVolumeKnob, tellsAPlainClickFromADrag)
{
    struct Case
    {
        const char* what;
        std::vector<juce::Point<float>> path;
        bool clicks;
    };

    const Case cases[] {
        { "press and release in place", {}, true },
        { "3 px wobble", { { 23.0f, 20.0f } }, true },
        { "4 px away and back", { { 24.0f, 20.0f }, { 20.0f, 20.0f } }, false },
        { "a real drag", { { 40.0f, 10.0f } }, false },
    };

    // The "away and back" case ends where it began, so comparing only press and release would call
    // it a click. The 4 px reached on the way must be remembered until the release.
    for (const auto& c : cases)
    {
        ClickableVolumeKnob knob;
        knob.setRange (0.0, 1.0, 0.01);
        knob.setBounds (0, 0, 40, 40);
        int clicks = 0;
        knob.onClick = [&]
        { ++clicks; };

        const auto noButtons = juce::ModifierKeys();
        const juce::Point<float> from { 20.0f, 20.0f };
        knob.mouseDown (mouseAt (knob, from));

        for (auto p : c.path)
            knob.mouseDrag (mouseAt (knob, p, juce::ModifierKeys::leftButtonModifier, 1, false, from));

        // The framework's own drag flag stays clear here, so only the knob's rule decides.
        const auto end = c.path.empty() ? from : c.path.back();
        knob.mouseUp (mouseAt (knob, end, noButtons, 1, false, from));

        EXPECT_EQ (clicks, c.clicks ? 1 : 0) << c.what;
    }
}

TEST (InstrumentSelector, knobGainReachesEveryListenerBeforeTheCallbackReturns)
{
    SlotRig rig;
    GainRecorder other;
    rig.track().addListener (&other);

    // Synchronous notification runs the whole chain inside setValue, from knob to track to
    // listeners, so the counts can be read without pumping.
    rig.slot.getVolumeKnob().setValue (0.3, juce::sendNotificationSync);

    EXPECT_EQ (other.calls, 1);
    EXPECT_FLOAT_EQ (other.last, 0.3f);
    EXPECT_FLOAT_EQ (rig.track().getMasterGain(), 0.3f);
    // The gain is reported as a float, and 0.3f widened to double is about 0.30000001. This exact
    // check shows that the knob did not take that rounded value back.
    EXPECT_DOUBLE_EQ (rig.slot.getVolumeKnob().getValue(), 0.3);
    rig.track().removeListener (&other);
}

TEST (InstrumentSelector, theFirstGainCallbackSnapsTheTracksGain)
{
    struct Case
    {
        float stored;
        int calls;
        float after;
    };

    // 0 gives the knob no change, so no callback; 1.7 is cut to the knob's 1.
    for (const auto c : { Case { 0.0f, 0, 0.0f }, Case { 1.7f, 1, 1.0f }, Case { 0.756f, 1, 0.76f } })
    {
        // Gives messages still queued from the case before a chance to run before this case's
        // processor and recorder exist.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        KSProcessor processor (KSProcessor::Deliverable::plugin, createEmptyMidiDevices());
        auto& track = processor.getManager().getAudioTrackManager();
        // The gain is stored before the recorder is added, so this call is not among those
        // counted.
        track.setMasterGain (c.stored);
        GainRecorder recorder;
        track.addListener (&recorder);

        {
            KSInstrumentSelector slot (processor.getManager(), false);
            // The loop runs so that a callback delivered through the queue arrives before the
            // count is read. In the last case the knob's step of 0.01 turns 0.756 into 0.76, which
            // is written back to the track.
            pump (40);
            EXPECT_EQ (recorder.calls, c.calls) << c.stored;
            EXPECT_NEAR (track.getMasterGain(), c.after, 1.0e-6f) << c.stored;
        }

        // The recorder is declared after the processor and so destroyed first; it must leave the
        // track's list before that.
        track.removeListener (&recorder);
    }
}

TEST (InstrumentSelector, aPressOnTheNameOpensAndClosesTheBrowser)
{
    SlotRig rig;
    auto& label = rig.slot.getNameLabel();
    EXPECT_EQ (label.getText(), rig.track().getCurrentInstrumentDisplayName());

    rig.slot.mouseDown (mouseAt (label, { 5.0f, 5.0f }));
    auto* browser = rig.slot.getPluginBrowser();
    ASSERT_NE (browser, nullptr);
    EXPECT_TRUE (browser->isVisible());
    EXPECT_EQ (browser->getParentComponent(), &rig.editor);
    // The bounds match 70 % of the 1024 x 768 editor with a 15 % margin, rounded: 153.6 to 154,
    // 115.2 to 115, 716.8 to 717 and 537.6 to 538.
    EXPECT_EQ (browser->getBounds(), juce::Rectangle<int> (154, 115, 717, 538));
    EXPECT_EQ (browser->currentSection, KSPluginBrowserPanel::sectionBasicSounds);

    // A press elsewhere on the slot does nothing; on the name it closes the open browser.
    rig.slot.mouseDown (mouseAt (rig.slot, { 1.0f, 1.0f }));
    EXPECT_TRUE (browser->isVisible());
    // Moves away from the default section, so that the reopened browser can be seen to have reset
    // it.
    browser->currentSection = KSPluginBrowserPanel::sectionFavourites;
    rig.slot.mouseDown (mouseAt (label, { 5.0f, 5.0f }));
    EXPECT_FALSE (browser->isVisible());
    EXPECT_FALSE (browser->isCurrentlyModal());

    // The next press opens the same browser with a fresh view.
    rig.slot.mouseDown (mouseAt (label, { 5.0f, 5.0f }));
    EXPECT_EQ (rig.slot.getPluginBrowser(), browser);
    EXPECT_TRUE (browser->isVisible());
    EXPECT_EQ (browser->currentSection, KSPluginBrowserPanel::sectionBasicSounds);
    rig.slot.showPluginBrowser();
}

TEST (InstrumentSelector, withAnInternalInstrumentTheButtonAndTheKnobShowNothing)
{
    SlotRig rig;
    rig.slot.getInstrumentButton().triggerClick();
    // The button's click is only posted, so it has to be handled here before the missing window
    // means anything.
    pump();
    widgettest::click (rig.slot.getVolumeKnob(), { 10.0f, 10.0f });
    rig.slot.showPluginWindow();
    EXPECT_EQ (rig.slot.getPluginWindow(), nullptr);
}

TEST (InstrumentSelector, theAudioUnitFormIsGreyAndDeafToTheMouse)
{
    const widgettest::ScopedWrapperType audioUnit (juce::AudioProcessor::wrapperType_AudioUnit);
    KSProcessor processor (KSProcessor::Deliverable::audioUnit, createEmptyMidiDevices());
    // No disabled flag is passed, so the grey form comes from the constructor's default under the
    // wrapper type set above.
    KSInstrumentSelector slot (processor.getManager());
    slot.setBounds (0, 0, 190, 60);

    EXPECT_FLOAT_EQ (slot.getAlpha(), 0.4f);
    EXPECT_FALSE (slot.isEnabled());
    bool self = true, children = true;
    slot.getInterceptsMouseClicks (self, children);
    EXPECT_FALSE (self);
    EXPECT_FALSE (children);
    EXPECT_EQ (slot.getComponentAt (slot.getNameLabel().getBounds().getCentre()), nullptr);
    EXPECT_EQ (slot.getComponentAt (slot.getVolumeKnob().getBounds().getCentre()), nullptr);

    KSProcessor plugin (KSProcessor::Deliverable::plugin, createEmptyMidiDevices());
    const widgettest::ScopedWrapperType vst3 (juce::AudioProcessor::wrapperType_VST3);
    KSInstrumentSelector other (plugin.getManager());
    EXPECT_FLOAT_EQ (other.getAlpha(), 1.0f);
    EXPECT_TRUE (other.isEnabled());
}

TEST (InstrumentSelector, layoutFollowsTheSlotAndTheTopLevelSize)
{
    SlotRig rig;
    // The editor is resized first because the slot's layout also depends on the top-level size;
    // setting the slot's bounds then lays it out at the new scale.
    rig.editor.setSize (2048, 1536);
    rig.slot.setBounds (0, 0, 400, 100);

    // pad 15, scale 15: the button at 45, the knob 45 from the right edge; 22.5 rounds to even.
    EXPECT_EQ (rig.slot.getInstrumentButton().getBounds(), juce::Rectangle<int> (45, 22, 55, 55));
    // The knob's side is the height less the pad above and below, 100 - 2 x 15 = 70, and its left
    // edge is 400 - 45 - 70 = 285.
    EXPECT_EQ (rig.slot.getVolumeKnob().getBounds(), juce::Rectangle<int> (285, 15, 70, 70));
    // The name fills the gap between button and knob with 15 px kept free on both sides: it starts
    // at 45 + 55 + 15 = 115 and is 285 - 15 - 115 = 155 wide.
    EXPECT_EQ (rig.slot.getNameLabel().getBounds(), juce::Rectangle<int> (115, 0, 155, 100));
    EXPECT_FLOAT_EQ (rig.slot.getNameLabel().getFont().getHeight(), KSFonts::nexaBold (42.0f, 0.1f).getHeight());
}

TEST (InstrumentSelector, contactSheet)
{
    kstest::ContactSheet sheet ("KSInstrumentSelector");
    const auto addWithBackground = [&] (const juce::String& caption, juce::Component& slot)
    {
        // The slot's size in a 2048 x 1536 editor; twice that at 2x.
        sheet.add (caption, 369, 50, [&slot] (juce::Graphics& g, int w, int h)
                   {
                       g.fillAll (KSColours::controlBackground);
                       // The parent is scaled before the slot, so the layout sees matching sizes:
                       // a width of 738 gives a 4096 x 3072 editor. The slot therefore needs a
                       // parent here.
                       slot.getParentComponent()->setSize (2048 * w / 369, 1536 * w / 369);
                       slot.setBounds (0, 0, w, h);
                       slot.paintEntireComponent (g, false); });
    };

    {
        SlotRig rig;
        addWithBackground ("internal instrument (Basic Saw)", rig.slot);
        rig.track().setInternalInstrument (KSAudioTrackManager::InternalInstrument::none);
        addWithBackground ("no instrument", rig.slot);
        rig.slot.getInstrumentButton().setState (juce::Button::buttonOver);
        addWithBackground ("button hovered", rig.slot);
        // The hover state was forced without a mouse, so it is cleared by hand to keep it out of
        // the next picture.
        rig.slot.getInstrumentButton().setState (juce::Button::buttonNormal);

        const auto description = fixtureDescription();
        rig.track().setInstrumentPlugin (description);
        // The name is read without pumping, so the label must already be updated when
        // setInstrumentPlugin returns.
        EXPECT_EQ (rig.slot.getNameLabel().getText(), "Ostrel Test Sine");
        rig.slot.getVolumeKnob().setValue (0.2, juce::sendNotificationSync);
        addWithBackground ("hosted plug-in, volume 0.2", rig.slot);
    }

    {
        // The flag alone selects the disabled form here; the rig's processor is still the plug-in
        // kind.
        SlotRig rig (true);
        addWithBackground ("Audio Unit (disabled, 40 %)", rig.slot);
    }

    const auto file = sheet.write();
    EXPECT_TRUE (file.existsAsFile());
}
