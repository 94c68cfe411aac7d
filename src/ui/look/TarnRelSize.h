#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstdint>

namespace tarn
{
/**
    A length relative to a component's bounds: a percentage of one of its sides. Corner sizes,
    margins and font heights of the shared widgets are given this way, so they follow the
    component's size in every layout. Passed by value.
*/
struct RelSize
{
    enum Dimension : std::uint32_t
    {
        width = 0,
        height = 1,
        smallerSide = 2,
        largerSide = 3
    };

    std::uint32_t dimension = height;
    float percent = 0.0f;

    /** The chosen side of a w x h area times percent / 100; 0 for a dimension other than 0-3. */
    constexpr float of (float w, float h) const noexcept
    {
        switch (dimension)
        {
            case width:       return w * percent / 100.0f;
            case height:      return h * percent / 100.0f;
            case smallerSide: return (w < h ? w : h) * percent / 100.0f;
            case largerSide:  return (w < h ? h : w) * percent / 100.0f;
            default:          return 0.0f;
        }
    }

    template <typename ValueType>
    constexpr float of (juce::Rectangle<ValueType> area) const noexcept
    {
        return of ((float) area.getWidth(), (float) area.getHeight());
    }
};
} // namespace tarn
