/*
 * Shows notes held elsewhere on a piano of rounded keys and plays the mouse's presses back to
 * their state. Notes travel two ways through the private view state: a 30 Hz timer and each paint
 * copy held notes in, while the base's mouse handling changes the view state first and its
 * listener passes the change on. The copyingNotes flag tells the two apart, so a copied note is
 * not played again. Mouse events are moved before the base sees them, by the same black-key
 * rectangle that painting uses.
 */
#include "ui/look/KSPerformanceKeyboard.h"

#include "ui/look/KSLayout.h"

namespace
{
juce::Rectangle<float> roundedToPixels (juce::Rectangle<float> r) noexcept
{
    return KSLayout::toPixels (r).toFloat();
}

/** The margin beside every key, from the key area's width. */
float keyMargin (float width) noexcept { return juce::jlimit (0.75f, 1.5f, 0.018f * width); }

// Works on the semitone above C: note 61 gives 61 % 12 = 1, a black key. A negative note matches
// no case and counts as white, so callers rule out "no note" first.
bool isBlackKey (int note) noexcept
{
    switch (note % 12)
    {
        case 1:
        case 3:
        case 6:
        case 8:
        case 10:
            return true;
        default:
            return false;
    }
}
} // namespace

//==============================================================================
KSPerformanceKeyboard::KSPerformanceKeyboard (const KSKeyboardNotes& playedNotes, juce::Colour whiteKey, juce::Colour blackKey, int numKeys, float blackKeyLengthProportion)
    : juce::MidiKeyboardComponent (viewState, horizontalKeyboard)
    , whiteKeyColour (whiteKey)
    , blackKeyColour (blackKey)
    , numberOfKeys (numKeys)
    , notes (playedNotes)
{
    // Both ends are inclusive: 24 keys give notes 24 to 48, and the last C starts at the right
    // edge, just past the 14 white keys that fill the width.
    setAvailableRange (lowestNote, juce::jmin (lowestNote + numberOfKeys, 127));
    updateKeyWidth();
    setBlackNoteLengthProportion (blackKeyLengthProportion);
    setBlackNoteWidthProportion (0.8f);
    // The base fills its whole background with its white-note colour, so this colour shows
    // wherever the drawn key shapes leave a gap.
    setColour (whiteNoteColourId, juce::Colour (gapColour));
    setColour (shadowColourId, juce::Colours::transparentBlack);
    setColour (keySeparatorLineColourId, juce::Colours::transparentBlack);
    setScrollButtonsVisible (false);

    // Copies once before the timer runs, so notes already held show from the start.
    refreshKeysFromPlayedState();
    refreshTimer.startTimerHz (30);
}

KSPerformanceKeyboard::~KSPerformanceKeyboard() = default;

//==============================================================================
KSPerformanceKeyboard::PressForwarder::PressForwarder (KSPerformanceKeyboard& k) : keyboard (k)
{
    keyboard.viewState.addListener (this);
}

KSPerformanceKeyboard::PressForwarder::~PressForwarder()
{
    // Members are destroyed before the base classes, so the view state still exists here.
    keyboard.viewState.removeListener (this);
}

void KSPerformanceKeyboard::PressForwarder::handleNoteOn (juce::MidiKeyboardState*, int midiChannel, int midiNoteNumber, float velocity)
{
    // The view state calls its listeners synchronously, so the flag is still set while
    // copyPlayedNotes writes; without this check every copied note would be played a second time.
    if (! keyboard.copyingNotes)
        keyboard.getPlayedState().noteOn (midiChannel, midiNoteNumber, velocity);
}

void KSPerformanceKeyboard::PressForwarder::handleNoteOff (juce::MidiKeyboardState*, int midiChannel, int midiNoteNumber, float velocity)
{
    if (! keyboard.copyingNotes)
        keyboard.getPlayedState().noteOff (midiChannel, midiNoteNumber, velocity);
}

void KSPerformanceKeyboard::refreshKeysFromPlayedState()
{
    if (copyPlayedNotes())
        repaint();
}

bool KSPerformanceKeyboard::copyPlayedNotes()
{
    // The count first: a change after it is read shows as a new count next time.
    const auto count = notes.getChangeCount();

    // copiedOnce forces the first copy, since a real count of 0 would equal the initial
    // copiedChangeCount.
    if (copiedOnce && count == copiedChangeCount)
        return false;

    copiedOnce = true;
    copiedChangeCount = count;

    // Restores the flag on leaving the scope, so later presses are forwarded again.
    const juce::ScopedValueSetter<bool> copying (copyingNotes, true);
    bool changed = false;

    for (int note = 0; note < 128; ++note)
    {
        const auto played = notes.getChannels (note);

        for (int channel = 1; channel <= 16; ++channel)
        {
            // Bit channel - 1 stands for a channel: channel 10 is bit 9, mask 0x200.
            const auto on = (played & (1u << (channel - 1))) != 0;

            // Writes differences only, so a new count with the same keys held causes no repaint.
            if (on == viewState.isNoteOn (channel, note))
                continue;

            if (on)
                viewState.noteOn (channel, note, 1.0f);
            else
                viewState.noteOff (channel, note, 0.0f);

            changed = true;
        }
    }

    return changed;
}

void KSPerformanceKeyboard::paint (juce::Graphics& g)
{
    // Drawn with the notes held right now.
    copyPlayedNotes();
    juce::MidiKeyboardComponent::paint (g);
}

void KSPerformanceKeyboard::resized()
{
    juce::MidiKeyboardComponent::resized();
    updateKeyWidth();
}

// setKeyWidth lays out again through resized() when the width differs; that second pass computes
// the same width, which ends the recursion. A width of 700 with 24 keys gives 14 white keys of 50
// each.
void KSPerformanceKeyboard::updateKeyWidth()
{
    // The white keys in numberOfKeys semitones: 7 per octave.
    if (getWidth() > 0)
        setKeyWidth ((float) getWidth() / ((float) numberOfKeys / 12.0f * 7.0f));
}

//==============================================================================
juce::Rectangle<float> KSPerformanceKeyboard::getBlackKeyOuterBounds (juce::Rectangle<float> area) const
{
    // For a key area 20 wide and 100 high, the margin of 0.36 is raised to 0.75, the lift of 5.5
    // is capped at 4 and the height is cut to 80.
    const auto m = keyMargin (area.getWidth());
    const auto lift = juce::jlimit (2.0f, 4.0f, 0.055f * area.getHeight());
    const auto cut = area.withHeight (juce::jmax (0.0f, 0.8f * area.getHeight()));
    return roundedToPixels (KSLayout::reduced (cut, m).translated (0.0f, -lift));
}

juce::MouseEvent KSPerformanceKeyboard::eventSnappedToVisibleKey (const juce::MouseEvent& e)
{
    // Positions outside the keyboard, such as a drag that has left it, go to the base as they are.
    if (! contains (e.position))
        return e;

    const auto note = getNoteAndVelocityAtPosition (e.position).note;

    if (note < 0 || ! isBlackKey (note))
        return e;

    if (getBlackKeyOuterBounds (getRectangleForKey (note)).contains (e.position))
        return e;

    // Keeps x, so the white key under the pointer is hit. One pixel below the base's black keys is
    // enough: a black length of 70 in a height of 100 gives y = 71, and the limit keeps y inside
    // the component.
    const auto y = juce::jlimit (0.0f, (float) getHeight() - 1.0f, getBlackNoteLength() + 1.0f);
    return e.withNewPosition (juce::Point<float> (e.position.x, y));
}

// All four handlers snap alike, so a hover, press, drag or release at one point resolves to the
// same key.
void KSPerformanceKeyboard::mouseMove (const juce::MouseEvent& e) { juce::MidiKeyboardComponent::mouseMove (eventSnappedToVisibleKey (e)); }
void KSPerformanceKeyboard::mouseDown (const juce::MouseEvent& e) { juce::MidiKeyboardComponent::mouseDown (eventSnappedToVisibleKey (e)); }
void KSPerformanceKeyboard::mouseDrag (const juce::MouseEvent& e) { juce::MidiKeyboardComponent::mouseDrag (eventSnappedToVisibleKey (e)); }
void KSPerformanceKeyboard::mouseUp (const juce::MouseEvent& e) { juce::MidiKeyboardComponent::mouseUp (eventSnappedToVisibleKey (e)); }

//==============================================================================
void KSPerformanceKeyboard::drawNoteOverlay (int, juce::Graphics&, juce::Rectangle<float>, bool, bool) {}

void KSPerformanceKeyboard::drawWhiteNote (int note, juce::Graphics& g, juce::Rectangle<float> area, bool isDown, bool isOver, juce::Colour, juce::Colour)
{
    const auto r = juce::jmax ((float) getHeight() * 3.0f / 100.0f, 1.5f);
    const auto m = keyMargin (area.getWidth());
    const auto key = roundedToPixels ({ area.getX() + m, area.getY(), juce::jmax (area.getWidth() - 2.0f * m, 0.0f), area.getHeight() });

    juce::Path shape;
    shape.addRoundedRectangle (key, r);

    const juce::Graphics::ScopedSaveState saved (g);
    // The clip keeps a derived class's overlay inside the rounded key; the saved state lifts it
    // again before the next key is drawn.
    g.reduceClipRegion (shape);
    g.setColour (whiteKeyColour);
    g.fillPath (shape);
    // The overlay takes isOver before isDown, the reverse of this method's own order.
    drawNoteOverlay (note, g, key, isOver, isDown);
}

void KSPerformanceKeyboard::drawBlackNote (int note, juce::Graphics& g, juce::Rectangle<float> area, bool isDown, bool isOver, juce::Colour)
{
    const auto m = keyMargin (area.getWidth());
    const auto outer = getBlackKeyOuterBounds (area);
    // Leaves a rim of 1 + m in the gap colour around the body. The outer corner adds the same
    // amount to r, which keeps the two curves parallel.
    const auto inner = KSLayout::reduced (outer, 1.0f + m);
    const auto r = juce::jmax ((float) getHeight() * 4.5f / 100.0f, 2.25f);

    const auto bottomRounded = [] (juce::Rectangle<float> rect, float corner)
    {
        juce::Path p;
        p.addRoundedRectangle (rect.getX(), rect.getY(), rect.getWidth(), rect.getHeight(), corner, corner, false, false, true, true);
        return p;
    };

    const juce::Graphics::ScopedSaveState saved (g);
    g.setColour (juce::Colour (gapColour));
    g.fillPath (bottomRounded (outer, 1.0f + m + r));

    const auto body = bottomRounded (inner, r);
    // Clips only after the rim is filled, as the rim lies outside the body.
    g.reduceClipRegion (body);
    g.setColour (blackKeyColour);
    g.fillPath (body);
    drawNoteOverlay (note, g, inner, isOver, isDown);
}
