#pragma once

#include <juce_audio_utils/juce_audio_utils.h>

/**
    The on-screen piano keyboard of the performance panel: a horizontal MIDI keyboard on a
    state its owner supplies, showing a fixed number of keys that always fill its width, with
    white and black keys drawn as rounded shapes in two owner-chosen colours.

    Mouse positions are snapped so that only the drawn body of a black key counts as that
    key: a press beside the body, or in the strip below it, plays the white key under the
    pointer. Derived keyboards paint per-key content through drawNoteOverlay. No note names,
    separator lines, shadow or scroll buttons.

    Message thread only. The state must outlive the keyboard.
*/
class KSPerformanceKeyboard : public juce::MidiKeyboardComponent
{
public:
    static constexpr int lowestNote = 24;
    /** The colour of the gaps between and around the keys and of the black keys' rims. */
    static constexpr juce::uint32 gapColour = 0xff323647;

    /** numKeys: the keys shown across the width (12 or 24). blackKeyLengthProportion: the
        black keys' length as a share of the height.
    */
    KSPerformanceKeyboard (juce::MidiKeyboardState& keyboardState, juce::Colour whiteKeyColour, juce::Colour blackKeyColour, int numKeys, float blackKeyLengthProportion);

    int getNumKeys() const noexcept { return numberOfKeys; }

    /** The event unchanged, or a copy moved below the black keys when it lies on a black key
        but outside that key's drawn body (so the white key under it takes the gesture).
    */
    juce::MouseEvent eventSnappedToVisibleKey (const juce::MouseEvent& e);

    /** The drawn body of a black key (its outer rectangle) for the base's key area. */
    juce::Rectangle<float> getBlackKeyOuterBounds (juce::Rectangle<float> keyArea) const;

    /** Paints a key's own content, inside the key's visible shape; area is that shape's
        rectangle, isOver true while hovered, isDown while the note is on. Does nothing here.
    */
    virtual void drawNoteOverlay (int note, juce::Graphics& g, juce::Rectangle<float> area, bool isOver, bool isDown);

    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void resized() override;

protected:
    void drawWhiteNote (int note, juce::Graphics&, juce::Rectangle<float> area, bool isDown, bool isOver, juce::Colour lineColour, juce::Colour textColour) override;
    void drawBlackNote (int note, juce::Graphics&, juce::Rectangle<float> area, bool isDown, bool isOver, juce::Colour noteFillColour) override;

private:
    void updateKeyWidth();

    juce::Colour whiteKeyColour;
    juce::Colour blackKeyColour;
    int numberOfKeys;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KSPerformanceKeyboard)
};
