#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The colours of the settings page, shared by the page, its look and its rows. */
namespace KSSettingsPalette
{
inline const juce::Colour body { 0xff22242fU };           ///< page body, section bodies
inline const juce::Colour header { 0xff2a2d3bU };         ///< section headers, tabs, scroll-bar thumbs
inline const juce::Colour text { 0xffc9ccdbU };
inline const juce::Colour dimmedText { 0xffa2a7c5U };
inline const juce::Colour current { 0xff94cdfaU };        ///< the chosen or current item
inline const juce::Colour highlightedRow { 0xff373b4eU }; ///< the menu row under the pointer
inline const juce::Colour rim { 0xff4c526bU };            ///< the kind button and the input indicators

/** A menu item's area less one pixel on every side, never negative. */
inline juce::Rectangle<float> reducedItemArea (const juce::Rectangle<int>& area)
{
    const auto a = area.toFloat();
    return { a.getX() + 1.0f, a.getY() + 1.0f, juce::jmax (0.0f, a.getWidth() - 2.0f), juce::jmax (0.0f, a.getHeight() - 2.0f) };
}

/** A combo-box menu item of the settings page: the row under the pointer filled, inset by a
    pixel, and its text centred with a margin of min (5, 5 %), in light blue for the current
    item; fontPercent of the item's height. Separators, ticks, arrows and icons are not drawn.
*/
void drawMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isActive, bool isHighlighted,
                   bool isTicked, const juce::String& itemText, float fontPercent);

/** A one-line text in the nexaBold face, fitted into area, never squeezed. */
void drawLabel (juce::Graphics& g, const juce::String& labelText, juce::Rectangle<int> area, float fontHeight,
                juce::Colour colour, juce::Justification justification = juce::Justification::centred);
} // namespace KSSettingsPalette
