#pragma once

#include "ui/look/WidgetTestSupport.h"
#include "ui/sequencer/SequencerControlTestSupport.h"
#include "ui/support/KSHeadlessDesktop.h"
#include "ui/support/KSPaintProbe.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace rolltest
{
using widgettest::mouseAt;

using seqtest::paint;

/** Mouse input through a window's peer, as the window system delivers it: the framework's
    mouse source then knows the button is held (what repeats and drags ask).
*/
struct PeerMouse
{
    explicit PeerMouse (juce::Component& topLevel) : window (topLevel) {}

    void send (juce::Point<float> positionInWindow, juce::ModifierKeys mods)
    {
        auto* peer = window.getPeer();
        jassert (peer != nullptr);
        time += 20;
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, positionInWindow, mods,
                                juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, time);
    }

    void move (juce::Point<float> p)     { send (p, juce::ModifierKeys()); }
    void press (juce::Point<float> p)    { move (p); send (p, juce::ModifierKeys::leftButtonModifier); }
    void dragTo (juce::Point<float> p)   { send (p, juce::ModifierKeys::leftButtonModifier); }
    void release (juce::Point<float> p)  { send (p, juce::ModifierKeys()); }

    juce::Component& window;
    juce::int64 time = juce::Time::currentTimeMillis();
};

inline void runMessageLoop (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}
} // namespace rolltest
