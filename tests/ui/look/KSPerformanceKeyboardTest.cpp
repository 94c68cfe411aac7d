#include "WidgetTestSupport.h"

#include "ui/look/KSPerformanceKeyboard.h"
#include "ui/support/KSContactSheet.h"
#include "ui/support/KSHeadlessDesktop.h"
#include "ui/support/KSPaintProbe.h"

#include <gtest/gtest.h>

#include <map>
#include <thread>

namespace
{
using widgettest::mouseAt;

const juce::Colour white { 0xffd0d4e0 };
const juce::Colour black { 0xff101218 };

/** A keyboard 280 x 100 in a window (the framework finds keys under the mouse only in a
    component that is on screen).
*/
struct Keyboard : KSPerformanceKeyboard
{
    explicit Keyboard (const KSKeyboardNotes& playedNotes, int keys = 12)
        : KSPerformanceKeyboard (playedNotes, white, black, keys, 0.666f)
    {
        setBounds (0, 0, 280, 100);
        window.addAndMakeVisible (this);
    }

    ~Keyboard() override { window.removeChildComponent (this); }

    void drawNoteOverlay (int note, juce::Graphics& g, juce::Rectangle<float> area, bool isOver, bool isDown) override
    {
        overlays[note] = { area, isOver, isDown };
        KSPerformanceKeyboard::drawNoteOverlay (note, g, area, isOver, isDown);
    }

    struct Overlay
    {
        juce::Rectangle<float> area;
        bool isOver = false, isDown = false;
    };

    std::map<int, Overlay> overlays;
    kstest::HeadlessDesktopComponent window { 400, 200 };
};

/** The notes on after a press at the point (released again afterwards). */
std::vector<int> notesPressedAt (Keyboard& keyboard, juce::MidiKeyboardState& state, juce::Point<float> p)
{
    keyboard.mouseDown (mouseAt (keyboard, p));
    std::vector<int> on;

    for (int n = 0; n < 128; ++n)
        if (state.isNoteOnForChannels (0xffff, n))
            on.push_back (n);

    keyboard.mouseUp (mouseAt (keyboard, p, juce::ModifierKeys()));
    return on;
}
} // namespace

TEST (KSPerformanceKeyboard, theKeysFillTheWidth)
{
    juce::MidiKeyboardState state;
    const KSKeyboardNotes notes (state);

    Keyboard twelve (notes, 12);
    EXPECT_FLOAT_EQ (twelve.getKeyWidth(), 40.0f);
    EXPECT_EQ (twelve.getRangeStart(), 24);
    EXPECT_EQ (twelve.getRangeEnd(), 36);

    Keyboard twentyFour (notes, 24);
    EXPECT_FLOAT_EQ (twentyFour.getKeyWidth(), 20.0f);

    twelve.setSize (0, 100);
    EXPECT_FLOAT_EQ (twelve.getKeyWidth(), 40.0f); // a zero width leaves the key width
}

TEST (KSPerformanceKeyboard, onlyTheDrawnBodyOfABlackKeyPlaysIt)
{
    juce::MidiKeyboardState state;
    const KSKeyboardNotes notes (state);
    Keyboard keyboard (notes);

    const auto cSharp = keyboard.getRectangleForKey (25);
    const auto body = keyboard.getBlackKeyOuterBounds (cSharp);
    ASSERT_GT (body.getX(), cSharp.getX());
    ASSERT_LT (body.getBottom(), cSharp.getBottom());

    const auto whiteBelow = [&] (float x)
    { return keyboard.getNoteAndVelocityAtPosition ({ x, 95.0f }).note; };

    struct Case
    {
        juce::Point<float> point;
        int note;
    };

    const Case cases[] = {
        { body.getCentre(), 25 },                                                                                  // on the body
        { { cSharp.getX() + 0.2f, 20.0f }, whiteBelow (cSharp.getX() + 0.2f) },                                    // in the gap beside it
        { { body.getCentreX(), (body.getBottom() + cSharp.getBottom()) / 2.0f }, whiteBelow (body.getCentreX()) }, // below it
        { { 279.0f, 95.0f }, 35 },                                                                                 // the last visible key, not the range's end
    };

    for (const auto& c : cases)
        EXPECT_EQ (notesPressedAt (keyboard, state, c.point), std::vector<int> { c.note }) << c.point.toString();

    EXPECT_NE (cases[1].note, 25);
    EXPECT_NE (cases[2].note, 25);

    // Hovering follows the same rule: below the body the white key is the one under the mouse.
    keyboard.mouseMove (mouseAt (keyboard, cases[2].point, juce::ModifierKeys()));
    kstest::paintToImage (280, 100, [&] (juce::Graphics& g)
                          { keyboard.paintEntireComponent (g, false); });
    EXPECT_TRUE (keyboard.overlays.at (cases[2].note).isOver);
    EXPECT_FALSE (keyboard.overlays.at (25).isOver);
}

TEST (KSPerformanceKeyboard, eventsOutsideOrOnAWhiteKeyAreLeftAlone)
{
    juce::MidiKeyboardState state;
    const KSKeyboardNotes notes (state);
    Keyboard keyboard (notes);

    for (const auto p : { juce::Point<float> (-5.0f, 50.0f), { 100.0f, 150.0f }, { 10.0f, 90.0f } })
        EXPECT_EQ (keyboard.eventSnappedToVisibleKey (mouseAt (keyboard, p)).position, p);

    // Off the body, the position moves below the black keys and keeps everything else.
    const auto moved = keyboard.eventSnappedToVisibleKey (mouseAt (keyboard, { 21.0f, 20.0f }, juce::ModifierKeys::rightButtonModifier, 2));
    EXPECT_EQ (moved.position, juce::Point<float> (21.0f, keyboard.getBlackNoteLength() + 1.0f));
    EXPECT_TRUE (moved.mods.isRightButtonDown());
    EXPECT_EQ (moved.getNumberOfClicks(), 2);
}

TEST (KSPerformanceKeyboard, paintsRoundedKeysAndHandsEveryVisibleKeyToTheOverlay)
{
    juce::MidiKeyboardState state;
    const KSKeyboardNotes notes (state);
    Keyboard keyboard (notes);
    state.noteOn (1, 28, 1.0f);

    juce::Image image (juce::Image::ARGB, 280, 100, true);
    {
        juce::Graphics g (image);
        keyboard.paintEntireComponent (g, false);
    }

    EXPECT_EQ (image.getPixelAt (0, 95), juce::Colour (KSPerformanceKeyboard::gapColour)); // margin left of the first key
    EXPECT_EQ (image.getPixelAt (20, 95), white);
    EXPECT_EQ (image.getPixelAt ((int) keyboard.getRectangleForKey (25).getCentreX(), 30), black);

    EXPECT_TRUE (keyboard.overlays.at (28).isDown);
    EXPECT_FALSE (keyboard.overlays.at (26).isDown);
    EXPECT_EQ (keyboard.overlays.at (24).area, juce::Rectangle<float> (1.0f, 0.0f, 38.0f, 100.0f));

    // The range's last note lies past the right edge.
    EXPECT_GE (keyboard.getRectangleForKey (36).getX(), 280.0f);
}

TEST (KSPerformanceKeyboard, showsTheNotesPlayedOnItsStateOnAnyThreadAndPlaysItsOwnPressesThere)
{
    juce::MidiKeyboardState state;
    const KSKeyboardNotes notes (state);
    state.noteOn (2, 26, 1.0f);
    Keyboard keyboard (notes);

    const auto shownDown = [&keyboard] (int note)
    {
        juce::Image image (juce::Image::ARGB, 280, 100, true);
        juce::Graphics g (image);
        keyboard.paintEntireComponent (g, false);
        return keyboard.overlays.at (note).isDown;
    };

    // Held before the keyboard was built, on any channel.
    EXPECT_TRUE (shownDown (26));

    // The audio thread passes incoming notes through the state: a keyboard shown meanwhile
    // never registers with it, yet shows them.
    std::thread audio ([&state]
    {
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 28, (juce::uint8) 100), 0);
        midi.addEvent (juce::MidiMessage::noteOff (2, 26), 1);
        state.processNextMidiBuffer (midi, 0, 64, false);
    });
    audio.join();

    EXPECT_TRUE (shownDown (28));
    EXPECT_FALSE (shownDown (26));

    // The keyboard's own press and release play on the state (and are not played twice when
    // the state's notes are copied back).
    const juce::Point<float> onG (keyboard.getRectangleForKey (31).getCentreX(), 90.0f);
    keyboard.mouseDown (mouseAt (keyboard, onG));
    EXPECT_TRUE (state.isNoteOn (1, 31));
    EXPECT_TRUE (shownDown (31));
    keyboard.mouseUp (mouseAt (keyboard, onG, juce::ModifierKeys()));
    EXPECT_FALSE (state.isNoteOn (1, 31));
    EXPECT_FALSE (shownDown (31));
    EXPECT_TRUE (state.isNoteOn (1, 28));
}

TEST (KSPerformanceKeyboard, contactSheet)
{
    kstest::ContactSheet sheet ("KSPerformanceKeyboard");
    juce::MidiKeyboardState state;
    const KSKeyboardNotes notes (state);
    state.noteOn (1, 28, 1.0f);
    state.noteOn (1, 30, 1.0f);

    struct Highlighting : Keyboard
    {
        using Keyboard::Keyboard;

        void drawNoteOverlay (int note, juce::Graphics& g, juce::Rectangle<float> area, bool, bool isDown) override
        {
            if (isDown)
                g.fillAll (juce::Colour (0xff5c627c));

            if (note % 12 == 0)
            {
                g.setColour (juce::Colour (0xff59edfd));
                g.fillEllipse (area.withSizeKeepingCentre (area.getWidth() * 0.3f, area.getWidth() * 0.3f)
                                   .withY (area.getBottom() - area.getWidth() * 0.5f));
            }
        }
    };

    Highlighting twelve (notes, 12);
    sheet.add ("12 keys, E and F# down, an overlay on C", twelve);

    Highlighting twentyFour (notes, 24);
    twentyFour.setBounds (0, 0, 420, 70);
    sheet.add ("24 keys", twentyFour);

    EXPECT_TRUE (sheet.write().existsAsFile());
}
