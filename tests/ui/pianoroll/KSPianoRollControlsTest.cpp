/*
 * These tests check the piano-roll controls by driving them directly and reading back their
 * bounds, flags, values and painted pixels. Layout cases place plain components in an
 * InfinityContainer whose parent has a known size, because the spacing is worked out from that
 * parent's size. Mouse cases take one of two routes: handlers called with made-up events, or a
 * PeerMouse on a headless window where a button must really count as held. Repeat timing is
 * checked once against the clock and otherwise by calling the timer tick by hand. The last test
 * draws samples onto a contact sheet for viewing.
 */
#include "PianoRollControlsTestSupport.h"

#include "ui/look/KSLook.h"
#include "ui/look/KSImages.h"
#include "ui/pianoroll/KSPianoRollControls.h"
#include "ui/pianoroll/KSPianoRollLooks.h"
#include "ui/support/KSScopedImageStore.h"
#include "ui/support/KSContactSheet.h"

#include <gtest/gtest.h>

#include <string>

#include <vector>

// The infinity box, the loop-count slider, the "-"/"+" pill and the zoom repeat button.

using rolltest::mouseAt;

namespace
{
// Owns the container, its parent and four stand-alone children. The children are not attached
// here, so each test chooses which setters to call and in which order.
struct ContainerRig
{
    explicit ContainerRig (int topWidth = 1024, int topHeight = 768)
    {
        // The size is fixed before the container is added, since the container's scale depends on
        // it: 1024 x 768 gives an inset of 2 px.
        top.setSize (topWidth, topHeight);
        top.addAndMakeVisible (container);

        for (auto* c : { &toggle, &dec, &inc, &value })
            c->setSize (1, 1);
    }

    juce::Component top;
    InfinityContainer container { KSColours::controlPanelModeSelectorBackground };
    juce::Component toggle, dec, inc, value;
};

// Keeps the deltas in order and also writes one character per callback, so nesting can be compared
// as text: a single click reads "[v]", and a change outside the brackets would show up as "v[]".
struct ChangeRecorder : KSIncDecButtons::Listener
{
    void incDecValueChanged (KSIncDecButtons*, int delta) override  { deltas.push_back (delta); events += "v"; }
    void incDecDragStarted (KSIncDecButtons*) override               { events += "["; }
    void incDecDragStopped (KSIncDecButtons*) override               { events += "]"; }
    std::vector<int> deltas;
    std::string events;
};
} // namespace

//==============================================================================
TEST (InfinityContainer, laysOutTheRowWithTheEditorsScaleAndKeepsEveryChildInsideAtTinySizes)
{
    ContainerRig r;
    r.container.setToggle (&r.toggle);
    r.container.setDecrement (&r.dec);
    r.container.setIncrement (&r.inc);
    r.container.setValueComponent (&r.value);
    r.container.setBounds (0, 0, 200, 40);

    // s = min (768 / 1536, 1024 / 2048) x 4 = 2 px; w' = 196, h' = 36.
    EXPECT_EQ (r.toggle.getBounds(), juce::Rectangle<int> (juce::roundToInt (0.1f * 40 + 2.0f) + 2, 2 - 7, 82, 36 + 14));
    // The rest starts at 84 (+ g = 3), 108 wide; b = min (24, 22) = 22.
    EXPECT_EQ (r.dec.getBounds(), juce::Rectangle<int> (87, 2, 22, 36));
    // The span for the buttons and value runs from 87 to 195, so "+" is right-aligned in it: 195 -
    // 22 = 173.
    EXPECT_EQ (r.inc.getBounds(), juce::Rectangle<int> (87 + 22 + 86 - 22, 2, 22, 36));
    // The value fills what the buttons leave, with 2 px to each: 87 + 22 + 2 = 111, and 173 - 2 -
    // 111 = 60.
    EXPECT_EQ (r.value.getBounds(), juce::Rectangle<int> (111, 2, 60, 36));
    EXPECT_TRUE (r.dec.isVisible());
    // Both flags start as the opposite of the expected result, so the check passes only if the
    // call really writes them.
    bool valueSelf = true, valueChildren = true;
    r.value.getInterceptsMouseClicks (valueSelf, valueChildren);
    EXPECT_FALSE (valueSelf || valueChildren);

    // The parent is unchanged, so the inset is still 2 px on each side and 4 - 2 x 2 = 0 is left.
    // Widths must stop at zero, not go negative or stick out of the box.
    r.container.setBounds (0, 0, 4, 4);

    for (auto* c : { &r.toggle, &r.dec, &r.inc, &r.value })
        EXPECT_EQ (c->getWidth(), 0);
}

TEST (InfinityContainer, valueDragModeHidesTheButtonsAndGivesTheValueTheClicks)
{
    ContainerRig r;
    r.container.setToggle (&r.toggle);
    r.container.setValueComponent (&r.value);
    r.container.setDecrement (&r.dec);
    r.container.setIncrement (&r.inc);
    r.container.setBounds (0, 0, 200, 40);
    // Taken after the normal layout, to show later that hiding the button leaves its bounds alone.
    const auto decBefore = r.dec.getBounds();

    r.container.setValueDragMode (true);

    EXPECT_FALSE (r.dec.isVisible());
    EXPECT_FALSE (r.inc.isVisible());
    EXPECT_EQ (r.dec.getBounds(), decBefore);   // given no new bounds
    bool self = false, children = false;
    r.value.getInterceptsMouseClicks (self, children);
    EXPECT_TRUE (self && children);
    // With the buttons gone the value takes the whole span from 87 to 195, less 2 px at each end:
    // x = 89, width 104.
    EXPECT_EQ (r.value.getBounds(), juce::Rectangle<int> (89, 2, 104, 36));

    // A button set later stays hidden in this mode.
    juce::Component late;
    // Replaces the decrement button while the mode is on, so the setter has to apply the current
    // mode and not just store the pointer.
    r.container.setDecrement (&late);
    EXPECT_FALSE (late.isVisible());

    r.container.setValueDragMode (false);
    r.value.getInterceptsMouseClicks (self, children);
    EXPECT_FALSE (self || children);
    EXPECT_TRUE (r.inc.isVisible());
}

//==============================================================================
TEST (InfinityStepsSlider, turnsVerticalMotionIntoValueAndIgnoresSidewaysMotion)
{
    InfinityStepsSlider slider;
    slider.setSliderStyle (juce::Slider::LinearHorizontal);
    slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    slider.setRange (1.0, 16.0, 1.0);
    // With snapping on, a juce::Slider moves its value to the pointer at the press, which would
    // hide whether the drag itself changed anything.
    slider.setSliderSnapsToMousePosition (false);
    slider.setBounds (0, 0, 60, 30);
    slider.setValue (8.0);

    const juce::Point<float> down (30.0f, 15.0f);
    // One whole gesture of press, a single drag and release, starting from the same centre point.
    // The press point is passed along with the later events so that they carry the distance moved.
    const auto dragTo = [&] (juce::Point<float> p)
    {
        slider.mouseDown (mouseAt (slider, down));
        slider.mouseDrag (mouseAt (slider, p, juce::ModifierKeys::leftButtonModifier, 1, true, down));
        slider.mouseUp (mouseAt (slider, p, juce::ModifierKeys(), 1, true, down));
    };

    // Moves 25 px to the right at the same height, so there is no vertical distance to turn into a
    // value.
    dragTo ({ 55.0f, 15.0f });
    EXPECT_EQ (slider.getValue(), 8.0);

    // Screen y grows downwards, so going from 15 to -5 is 20 px up and must raise the value.
    dragTo ({ 30.0f, -5.0f });
    const auto raised = slider.getValue();
    EXPECT_GT (raised, 8.0);

    // Starts again from 8 so that the downward drag is judged alone, not against the raised value.
    slider.setValue (8.0);
    dragTo ({ 30.0f, 35.0f });
    EXPECT_LT (slider.getValue(), 8.0);

    // Disabled: nothing moves.
    slider.setValue (8.0);
    slider.setEnabled (false);
    dragTo ({ 30.0f, -5.0f });
    EXPECT_EQ (slider.getValue(), 8.0);
}

TEST (InfinityStepsSlider, showsTheRoundedValueAndNoTrack)
{
    InfinityStepsSlider slider;
    // An interval of 0 turns off stepping, so the slider really holds 3.6 and the "4" can come
    // only from the text conversion.
    slider.setRange (1.0, 16.0, 0.0);
    slider.setBounds (0, 0, 60, 30);
    slider.setValue (3.6);
    EXPECT_EQ (slider.getTextFromValue (3.6), "4");

    // Only the text's colour is drawn: no track or thumb colours.
    const auto image = rolltest::paint (slider);
    EXPECT_GT (kstest::countPixels (image, juce::Colour (0xffc9ccdbU), {}, 8), 10);
    // The slider is 30 px tall, so a painted height of at most 20 rules out a background or
    // anything else that fills it.
    EXPECT_LE (kstest::paintedBounds (image).getHeight(), 20);
}

//==============================================================================
TEST (KSIncDecButtons, formsOnePillAndSendsMinusAndPlusOneToItsListeners)
{
    KSIncDecButtons buttons;
    ChangeRecorder recorder;
    buttons.addListener (&recorder);
    buttons.setBounds (0, 0, 100, 20);
    buttons.setTooltip ("tip");

    // m = 1: each button 48 wide, the "+" 1 px right of the "-".
    EXPECT_EQ (buttons.getDecrementButton().getBounds(), juce::Rectangle<int> (1, 0, 48, 20));
    // The two buttons cover x = 1 to 48 and x = 50 to 97, which leaves column 49 as the gap; the
    // corner pixels tested below come from these numbers.
    EXPECT_EQ (buttons.getIncrementButton().getBounds(), juce::Rectangle<int> (50, 0, 48, 20));
    EXPECT_EQ (buttons.getIncrementButton().getTooltip(), "tip");

    // Triggered at the press.
    const auto press = [] (juce::Component& button) { button.mouseDown (mouseAt (button, { 5.0f, 5.0f })); };
    // No release follows either press, so both deltas must have been sent by mouseDown itself.
    press (buttons.getIncrementButton());
    press (buttons.getDecrementButton());
    EXPECT_EQ (recorder.deltas, (std::vector<int> { 1, -1 }));

    // The pill: the outer corners are round, the inner ones square.
    const auto image = rolltest::paint (buttons);
    const auto fill = KSColours::controlPanelModeSelectorBackground;
    EXPECT_FALSE (kstest::near (kstest::pixel (image, 1, 0), fill));
    EXPECT_TRUE (kstest::near (kstest::pixel (image, 48, 0), fill));
    EXPECT_TRUE (kstest::near (kstest::pixel (image, 50, 0), fill));
    EXPECT_FALSE (kstest::near (kstest::pixel (image, 97, 19), fill));
    // The recorder is declared after the buttons and so is destroyed first; it has to be
    // unregistered while it still exists.
    buttons.removeListener (&recorder);
}

TEST (KSIncDecButtons, heldPlusRepeatsAfter500MsThenEvery100MsWithoutSpeedingUpBetweenPressAndRelease)
{
    kstest::HeadlessDesktopComponent window (200, 40);
    KSIncDecButtons buttons;
    ChangeRecorder recorder;
    buttons.addListener (&recorder);
    window.addAndMakeVisible (buttons);
    buttons.setBounds (0, 0, 100, 20);

    rolltest::PeerMouse mouse (window);
    // Window coordinates; x = 70 lies inside the "+" button, which spans 50 to 97.
    const juce::Point<float> plus (70.0f, 10.0f);
    const auto start = juce::Time::getMillisecondCounter();
    mouse.press (plus);
    EXPECT_EQ (recorder.deltas.size(), 1u);

    // The time the press itself took is subtracted, so the hold lasts about 1050 ms in total. It
    // is then measured again, because the loop can overrun.
    rolltest::runMessageLoop (1050 - static_cast<int> (juce::Time::getMillisecondCounter() - start));
    const auto elapsed = static_cast<int> (juce::Time::getMillisecondCounter() - start);
    mouse.release (plus);

    // One at the press, one at 500 ms, then one per 100 ms (the framework's timers may fire a
    // little early, and catch up after a late tick).
    const auto expected = 2 + (elapsed - 500) / 100;
    // At 1050 ms the formula gives 2 + 550 / 100 = 7 in whole numbers, so 4 to 9 changes pass. A
    // repeat that sped up would go over the upper limit.
    EXPECT_LE (static_cast<int> (recorder.deltas.size()), expected + 2);
    EXPECT_GE (static_cast<int> (recorder.deltas.size()), 4);

    for (auto d : recorder.deltas)
        EXPECT_EQ (d, 1);

    const auto afterRelease = recorder.deltas.size();
    // 250 ms is long enough for two more repeats at 100 ms, so a timer left running would be
    // noticed.
    rolltest::runMessageLoop (250);
    EXPECT_EQ (recorder.deltas.size(), afterRelease);

    // The press comes before the first change and the release after the last, once each.
    EXPECT_EQ (recorder.events, "[" + std::string (recorder.deltas.size(), 'v') + "]");

    // A click from the host's side (the button flashes down for a moment) is bracketed too.
    recorder.events.clear();
    // triggerClick only posts a message, so nothing is recorded until the message loop runs on the
    // next line.
    buttons.getDecrementButton().triggerClick();
    rolltest::runMessageLoop (250);
    EXPECT_EQ (recorder.events, "[v]");
    buttons.removeListener (&recorder);
}

//==============================================================================
TEST (RepeatTextButton, aQuickReleaseGivesTheClickOnlyAndAHeldPressRepeatsOffTheButtonUntilRelease)
{
    kstest::HeadlessDesktopComponent window (200, 100);
    RepeatTextButton button ("+");
    button.setTriggeredOnMouseDown (true);
    int clicks = 0, repeats = 0;
    button.onClick = [&] { ++clicks; };
    button.onRepeat = [&] { ++repeats; };
    window.addAndMakeVisible (button);
    button.setBounds (10, 10, 40, 20);

    rolltest::PeerMouse mouse (window);
    mouse.press ({ 20.0f, 20.0f });
    EXPECT_EQ (clicks, 1);
    EXPECT_TRUE (button.isTimerRunning());
    EXPECT_EQ (button.getTimerInterval(), RepeatTextButton::firstRepeatMs);
    mouse.release ({ 20.0f, 20.0f });
    EXPECT_FALSE (button.isTimerRunning());
    EXPECT_EQ (repeats, 0);
    // The release must not add a second click, since the press has already given one.
    EXPECT_EQ (clicks, 1);

    // Held: the first repeat then every 45 ms, also with the pointer off the button.
    mouse.press ({ 20.0f, 20.0f });
    // Calling the tick by hand avoids waiting for the first delay. It must also switch the timer
    // from the first interval to the shorter one.
    button.timerCallback();
    EXPECT_EQ (repeats, 1);
    EXPECT_EQ (button.getTimerInterval(), RepeatTextButton::repeatIntervalMs);
    // The button covers x 10 to 50 and y 10 to 30, so this point is well outside it while the
    // mouse button stays down.
    mouse.dragTo ({ 150.0f, 80.0f });
    EXPECT_TRUE (button.isTimerRunning());
    button.timerCallback();
    button.timerCallback();
    EXPECT_EQ (repeats, 3);
    mouse.release ({ 150.0f, 80.0f });
    EXPECT_FALSE (button.isTimerRunning());

    // Disabled while held: the next tick stops the timer without a repeat.
    mouse.press ({ 20.0f, 20.0f });
    // Disabling the parent is enough, because a JUCE component counts as disabled when one of its
    // parents is.
    window.setEnabled (false);
    button.timerCallback();
    EXPECT_FALSE (button.isTimerRunning());
    EXPECT_EQ (repeats, 3);
    window.setEnabled (true);
    mouse.release ({ 20.0f, 20.0f });
}

TEST (RepeatTextButton, aTickWithoutAHeldButtonStopsTheRepeats)
{
    RepeatTextButton button ("-");
    int repeats = 0;
    button.onRepeat = [&] { ++repeats; };
    button.setBounds (0, 0, 40, 20);

    // A press delivered without the window system: no mouse button is really held.
    button.mouseDown (mouseAt (button, { 5.0f, 5.0f }));
    button.timerCallback();
    EXPECT_EQ (repeats, 0);
    EXPECT_FALSE (button.isTimerRunning());
}

//==============================================================================
TEST (PianoRollControlsContactSheet, writesTheInfinityBoxThePillAndTheSlider)
{
    kstest::ContactSheet sheet ("PianoRollControls");

    // The same parent size as in the layout tests, so the box is drawn with the 2 px inset checked
    // there.
    juce::Component top;
    top.setSize (1024, 768);
    InfinityContainer box (KSColours::controlPanelModeSelectorBackground);
    top.addAndMakeVisible (box);
    kstest::ScopedImageStore store;
    InfinityButtonLAF toggleLook (KSColours::activeAccent, KSColours::pianoRollInactiveText);
    juce::DrawableButton toggle ("infinity", juce::DrawableButton::ImageFitted);
    toggle.setImages (KSImages::images().at ("infinityInactive").get());
    toggle.setLookAndFeel (&toggleLook);
    toggle.setToggleState (true, juce::dontSendNotification);

    // As the panel configures its loop-count sliders.
    const auto configure = [] (InfinityStepsSlider& s)
    {
        s.setSliderStyle (juce::Slider::LinearHorizontal);
        s.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        s.setSliderSnapsToMousePosition (false);
    };

    InfinityStepsSlider steps;
    configure (steps);
    steps.setRange (1.0, 16.0, 1.0);
    steps.setValue (4.0);
    box.setToggle (&toggle);
    box.setValueComponent (&steps);
    // No decrement or increment button was set on this box, so the mode also has to work without
    // them.
    box.setValueDragMode (true);
    box.setBounds (0, 0, 120, 30);
    sheet.add ("InfinityContainer, value drag mode, 4 loops", box);

    KSIncDecButtons pill;
    pill.setBounds (0, 0, 80, 24);
    sheet.add ("KSIncDecButtons", pill);

    InfinityStepsSlider slider;
    configure (slider);
    slider.setRange (1.0, 16.0, 0.0);
    slider.setValue (3.6);
    slider.setBounds (0, 0, 50, 30);
    sheet.add ("InfinityStepsSlider 3.6", slider);

    RepeatTextButton zoom ("+");
    // Declared after the button that uses it and therefore destroyed before it, which is why the
    // button's look is cleared at the end of the test.
    RoundButtonLAF zoomLook;
    zoom.setLookAndFeel (&zoomLook);
    zoom.setColour (juce::TextButton::buttonColourId, KSColours::headerBackground);
    zoom.setColour (juce::TextButton::textColourOffId, KSColours::pianoRollInactiveText);
    zoom.setBounds (0, 0, 28, 28);
    sheet.add ("RepeatTextButton (zoom +)", zoom);

    // Only the existence of the written sheet is checked; the pictures are not compared with
    // anything.
    EXPECT_TRUE (sheet.write().existsAsFile());
    zoom.setLookAndFeel (nullptr);
    toggle.setLookAndFeel (nullptr);
}
