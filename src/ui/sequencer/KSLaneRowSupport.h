#pragma once

#include "model/sequencer/KSMidiCommandList.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

/**
    What the two controllers of a lane row share: the row's lane colour, the recoloured icons,
    the design scale, the text of their text buttons and their MIDI-learn commands.

    The MIDI-learn commands are kept as data: each controller lists its controls with the
    command each one learns (getMidiLearnTargets), and the page registers a learn box for
    every entry in that order. Message thread only.
*/
namespace KSLaneRow
{
    /** activeAccent for lane index 0, the lane's riff colour for lanes 1-5. */
    juce::Colour laneColour (std::uint8_t laneIndex);

    /** A copy of the stored drawable with the three inactive greys (0xff9398b7, 0xff9397b7,
        0xff9499b8) replaced by colour; null when the image store holds no such name.
    */
    std::unique_ptr<juce::Drawable> createRecolouredIcon (const juce::String& imageName, juce::Colour colour);

    /** min (width / 2048, height / 1536) of the component's outermost ancestor. */
    float designScale (const juce::Component& component);

    /** Three columns and two rows of one fraction each, 1-pixel gaps, default alignment. */
    juce::Grid makeThreeByTwoGrid();

    /** The text of a row's text button: nexaBold at heightPercent of the button's height,
        on colour while pressed or on, otherwise the button's off text colour; centred on
        one line, never squeezed.
    */
    void drawButtonText (juce::Graphics&, juce::TextButton&, float heightPercent, bool isDown, juce::Colour onColour);

    /** The lane controls that learn a MIDI command, in the order the boxes are registered. */
    enum class Control : std::uint8_t
    {
        select, solo, mute, regenerate, remix,
        speedHalf, speedDouble, exportRiff, octave, lock, clear
    };

    inline constexpr std::size_t numControls = 11;

    /** The listed command of a control for lane index 0-5 ("riff-<lane + 1>-mute", ...). */
    const KSMidiCommand& midiLearnCommand (Control control, std::uint8_t laneIndex);

    /** One learn box to register: the command and the control it sits over. */
    struct MidiLearnTarget
    {
        const KSMidiCommand* command = nullptr;
        juce::Component* target = nullptr;
    };
}
