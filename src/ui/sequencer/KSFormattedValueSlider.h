#pragma once

#include "ui/look/KSDefaultLAF.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/**
    What the value controls of the sequencer page share: the inner slider that holds a value
    and names it through its owner's value-to-text function, the vertical drag of the
    number-like controls, and the hand-over of the shared text height to a look a control owns.

    Message thread only.
*/
class KSFormattedValueSlider : public juce::Slider
{
public:
    /** A linear horizontal slider without text box, naming its values with the function. */
    explicit KSFormattedValueSlider (std::function<juce::String (int)> textFromValue);
    /** The same over minValue..maxValue in whole steps, starting at 0 limited to that range. */
    KSFormattedValueSlider (int minValue, int maxValue, std::function<juce::String (int)> textFromValue);
    ~KSFormattedValueSlider() override;

    /** The function's text of the value rounded to the nearest integer (halves to even). */
    juce::String getTextFromValue (double value) override;

    /** The event as a horizontal drag: the pointer's rise from the press becomes movement to
        the right of the press position, sideways movement is dropped. Positions are taken in
        whole pixels; every other field of the event is kept.
    */
    static juce::MouseEvent verticalDragAsHorizontal (const juce::MouseEvent& e);

    /** The component's effective look (its own, an ancestor's or the default one) when it is a
        KSDefaultLAF, else null.
    */
    static KSDefaultLAF* findDefaultLook (const juce::Component& component);

    /** Points the owned look at the text height of the component's effective KSDefaultLAF;
        nothing changes when the effective look is another kind.
    */
    static void shareFontMetrics (juce::Component& component, KSDefaultLAF& ownedLook);

private:
    std::function<juce::String (int)> textFromValue;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KSFormattedValueSlider)
};
