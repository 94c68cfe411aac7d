/*
 * Checks KSWindowBorder's colour conversion and its attribute request without changing a real
 * window. A recording setter takes the place of the system call, so a test can read back the
 * handle, attribute, value and size asked for, or see that nothing was asked.
 */
#include "ui/look/KSLook.h"
#include "ui/windows/KSWindowBorder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{
struct RecordingSetter final : KSWindowBorder::AttributeSetter
{
    struct Call
    {
        void* handle;
        std::uint32_t attribute;
        std::uint32_t value;
        std::uint32_t size;
    };
    std::vector<Call> calls;

    void setWindowAttribute (void* handle, std::uint32_t attribute, const void* value, std::uint32_t size) override
    {
        std::uint32_t v = 0;
        // Copies at most the four bytes that v holds, so a larger size cannot overrun it; the true
        // size is still recorded.
        std::memcpy (&v, value, std::min<std::uint32_t> (size, sizeof (v)));
        calls.push_back ({ handle, attribute, v, size });
    }
};
} // namespace

TEST (KSWindowBorder, convertsArgbToAWindowsColourValueDroppingAlpha)
{
    struct Case
    {
        std::uint32_t argb, colourRef;
    };
    // Red and blue change places and the top byte becomes zero: 0xff1c1d25 has red 1c, green 1d
    // and blue 25, which gives 0x00251d1c.
    for (const auto& c : { Case { 0xff1c1d25u, 0x00251d1cu }, Case { 0x00ff0000u, 0x000000ffu }, Case { 0x8000ff00u, 0x0000ff00u }, Case { 0xff0000ffu, 0x00ff0000u }, Case { 0xffffffffu, 0x00ffffffu }, Case { 0x00000000u, 0x00000000u } })
        EXPECT_EQ (KSWindowBorder::toColourRef (c.argb), c.colourRef) << std::hex << c.argb;

    EXPECT_EQ (KSWindowBorder::toColourRef (KSColours::editorBackground.getARGB()), 0x00251d1cu);
}

TEST (KSWindowBorder, asksForTheBorderAttributeWithTheFourByteColourOfTheHandle)
{
    RecordingSetter setter;
    // Any distinct non-null address will do as the handle, since the recorder stores it and never
    // reads through it.
    int window = 0;
    KSWindowBorder::applyToHandle (&window, KSColours::editorBackground, setter);

    ASSERT_EQ (setter.calls.size(), 1u);
    EXPECT_EQ (setter.calls[0].handle, &window);
    EXPECT_EQ (setter.calls[0].attribute, 34u);
    EXPECT_EQ (setter.calls[0].value, 0x00251d1cu);
    EXPECT_EQ (setter.calls[0].size, 4u);
}

TEST (KSWindowBorder, doesNothingWithoutANativeWindow)
{
    RecordingSetter setter;
    KSWindowBorder::applyToHandle (nullptr, KSColours::editorBackground, setter);

    // Neither on the desktop nor inside a component that is.
    juce::Component parent, window;
    parent.addAndMakeVisible (window);
    KSWindowBorder::apply (window, KSColours::editorBackground, setter);
    KSWindowBorder::apply (parent, KSColours::editorBackground, setter);

    EXPECT_TRUE (setter.calls.empty());
}
