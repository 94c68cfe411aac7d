#pragma once

#include <juce_graphics/juce_graphics.h>

/** The colours of the key and scale chooser (KSScalePopup), its custom-scale editor and its
    scale grid (ScaleGrid). Made at start-up; any thread may read them.
*/
namespace KSScaleChooserColours
{
    /** A note switched on in the custom-scale editor, and its name. */
    inline const juce::Colour customScaleActiveColour { 0xff94cdfaU };
    /** The popup's body. */
    inline const juce::Colour dropdownBackgroundColour { 0xff292c3aU };
    /** The popup's border. */
    inline const juce::Colour dropdownStrokeColour { 0xff42475eU };
    /** A button under the mouse. */
    inline const juce::Colour dropdownHoverColour { 0xff373b4eU };
    /** A button's background. */
    inline const juce::Colour scaleOptionBackgroundColour { 0xff323647U };
    /** A button's text while off; the name field's placeholder. */
    inline const juce::Colour dropdownInactiveTextColour { 0xffa2a7c5U };
    /** A button's text while on; the name field's text and caret. */
    inline const juce::Colour selectedScaleTextColour { 0xffc9ccdbU };
    /** A button's background while on. */
    inline const juce::Colour selectedScaleBackgroundColour { 0xff4c526bU };
    /** "SELECT", "SAVE" and "CANCEL". */
    inline const juce::Colour selectButtonBackgroundColour { 0xff383b4fU };
    /** The text of "SELECT". */
    inline const juce::Colour selectButtonTextColour { 0xffc9ccdbU };
    /** A sharp's note button while off, in the custom-scale editor. */
    inline const juce::Colour customScaleSharpOffColour { 0xff40455bU };
    /** The name field's background. */
    inline const juce::Colour nameEditorBackgroundColour { 0xff262835U };
}
