#pragma once

#include "audio/KSKeyboardNotes.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <cstdint>

/** The keyboard's own message-thread state, built before the keyboard's JUCE base (which
    registers with the state it is given inside its constructor).
*/
struct KSPerformanceKeyboardViewState
{
    juce::MidiKeyboardState viewState;
};

/**
    The on-screen piano keyboard of the performance panel: a horizontal MIDI keyboard on a
    state its owner supplies, showing a fixed number of keys that always fill its width, with
    white and black keys drawn as rounded shapes in two owner-chosen colours.

    Mouse positions are snapped so that only the drawn body of a black key counts as that
    key: a press beside the body, or in the strip below it, plays the white key under the
    pointer. Derived keyboards paint per-key content through drawNoteOverlay. No note names,
    separator lines, shadow or scroll buttons.

    The keyboard never registers with the played state, which the audio thread calls: JUCE's
    keyboard registers with its state inside its own constructor, so the audio thread could
    call a keyboard that is still being built or already being torn down. It is drawn from a
    state of its own (the view state, message thread only): its presses and releases are
    played on the notes' state, and the notes held there (KSKeyboardNotes, whatever thread
    played them) are copied into the view state on a timer and before every paint.

    Message thread only. The notes (and their state) must outlive the keyboard.
*/
class KSPerformanceKeyboard : private KSPerformanceKeyboardViewState,
                              public juce::MidiKeyboardComponent
{
public:
    static constexpr int lowestNote = 24;
    /** The colour of the gaps between and around the keys and of the black keys' rims. */
    static constexpr juce::uint32 gapColour = 0xff323647;

    /** numKeys: the keys shown across the width (12 or 24). blackKeyLengthProportion: the
        black keys' length as a share of the height.
    */
    KSPerformanceKeyboard (const KSKeyboardNotes& notes, juce::Colour whiteKeyColour, juce::Colour blackKeyColour, int numKeys, float blackKeyLengthProportion);
    ~KSPerformanceKeyboard() override;

    /** The state the keyboard plays its notes on (the notes' state). */
    juce::MidiKeyboardState& getPlayedState() const noexcept  { return notes.getState(); }

    /** Copies the notes held on the played state into the view state; nothing when they
        have not changed since the last copy.
    */
    void refreshKeysFromPlayedState();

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
    void paint (juce::Graphics&) override;

protected:
    void drawWhiteNote (int note, juce::Graphics&, juce::Rectangle<float> area, bool isDown, bool isOver, juce::Colour lineColour, juce::Colour textColour) override;
    void drawBlackNote (int note, juce::Graphics&, juce::Rectangle<float> area, bool isDown, bool isOver, juce::Colour noteFillColour) override;

private:
    /** Plays the view state's presses and releases (the keyboard's own) on the played state. */
    struct PressForwarder final : juce::MidiKeyboardState::Listener
    {
        explicit PressForwarder (KSPerformanceKeyboard& k);
        ~PressForwarder() override;

        void handleNoteOn (juce::MidiKeyboardState*, int midiChannel, int midiNoteNumber, float velocity) override;
        void handleNoteOff (juce::MidiKeyboardState*, int midiChannel, int midiNoteNumber, float velocity) override;

        KSPerformanceKeyboard& keyboard;
    };

    struct RefreshTimer final : juce::Timer
    {
        explicit RefreshTimer (KSPerformanceKeyboard& k) : keyboard (k) {}
        void timerCallback() override  { keyboard.refreshKeysFromPlayedState(); }

        KSPerformanceKeyboard& keyboard;
    };

    void updateKeyWidth();
    /** The body of refreshKeysFromPlayedState(); true when a key changed. */
    bool copyPlayedNotes();

    /** True while refreshKeysFromPlayedState() writes the view state (not a press). */
    bool copyingNotes = false;
    std::uint32_t copiedChangeCount = 0;
    bool copiedOnce = false;
    PressForwarder forwarder { *this };
    RefreshTimer refreshTimer { *this };

    juce::Colour whiteKeyColour;
    juce::Colour blackKeyColour;
    int numberOfKeys;
    const KSKeyboardNotes& notes;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KSPerformanceKeyboard)
};
