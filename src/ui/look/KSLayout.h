#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cmath>

/**
    The rounding rule of the proportional layout: positions and sizes computed as fractions of a
    component's size are handed to the framework rounded to the nearest integer, halves to even,
    with sizes clamped at 0.
*/
namespace KSLayout
{
/** Nearest integer, halves to even (2.5 -> 2, 3.5 -> 4). */
inline int roundHalfEven (double value) noexcept
{
    const auto down = std::floor (value);
    const auto fraction = value - down;
    auto result = fraction > 0.5 || (fraction == 0.5 && std::fmod (down, 2.0) != 0.0) ? down + 1.0 : down;
    return (int) result;
}

/** A float rectangle as framework pixels: each edge value rounded, sizes at least 0. */
inline juce::Rectangle<int> toPixels (juce::Rectangle<float> area) noexcept
{
    return { roundHalfEven (area.getX()), roundHalfEven (area.getY()),
             juce::jmax (0, roundHalfEven (area.getWidth())), juce::jmax (0, roundHalfEven (area.getHeight())) };
}

/** The area moved in by amount on every side, its width and height clamped at 0. */
inline juce::Rectangle<float> reduced (juce::Rectangle<float> area, float amount) noexcept
{
    return { area.getX() + amount, area.getY() + amount,
             juce::jmax (0.0f, area.getWidth() - 2.0f * amount), juce::jmax (0.0f, area.getHeight() - 2.0f * amount) };
}
} // namespace KSLayout
