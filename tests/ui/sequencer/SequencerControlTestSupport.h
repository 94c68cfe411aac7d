#pragma once

#include "ui/look/WidgetTestSupport.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace seqtest
{
using widgettest::mouseAt;

/** A press at from, one drag event at each of the points, and the release at the last one. */
inline void drag (juce::Component& c, juce::Point<float> from, std::vector<juce::Point<float>> through, bool release = true)
{
    c.mouseDown (mouseAt (c, from));

    for (auto p : through)
        c.mouseDrag (mouseAt (c, p, juce::ModifierKeys::leftButtonModifier, 1, true, from));

    if (release)
        c.mouseUp (mouseAt (c, through.empty() ? from : through.back(), juce::ModifierKeys(), 1, ! through.empty(), from));
}

/** One wheel event over the point. */
inline void wheel (juce::Component& c, juce::Point<float> at, float deltaY, float deltaX = 0.0f)
{
    juce::MouseWheelDetails details;
    details.deltaX = deltaX;
    details.deltaY = deltaY;
    details.isReversed = false;
    details.isSmooth = false;
    details.isInertial = false;
    c.mouseWheelMove (mouseAt (c, at, juce::ModifierKeys()), details);
}

/** The component and its children painted as the framework would, over transparency. */
inline juce::Image paint (juce::Component& c)
{
    juce::Image image (juce::Image::ARGB, juce::jmax (1, c.getWidth()), juce::jmax (1, c.getHeight()), true);
    juce::Graphics g (image);
    c.paintEntireComponent (g, false);
    return image;
}

/** Sharps, middle C (60) in octave 3. */
inline juce::String noteName (int note)
{
    static const char* const names[] { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    return juce::String (names[((note % 12) + 12) % 12]) + juce::String (note / 12 - 2);
}

inline juce::String percent (int value)
{
    return juce::String (value) + "%";
}
} // namespace seqtest
