#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/**
    Fades of whole components through the desktop's component animator, for the editor (the
    header items around the styles page) and the style panel.

    - fadeIn: nothing for a null component or one already visible at full opacity; otherwise
      the component starts at alpha 0, is made visible and reaches alpha 1 after ms.
    - fadeOut: when ms > 0 and the component is showing, it is animated to alpha 0 over ms
      (through a proxy image when useProxy is true: only then is the fade seen, since the
      component itself is hidden at once); in every case it is hidden at once.

    Message thread only.
*/
struct KSAnimator
{
    KSAnimator() = delete;

    static void fadeIn (juce::Component* component, int ms, bool useProxy);
    static void fadeOut (juce::Component* component, int ms, bool useProxy);
};
