/*
 * Checks where KSDrawableButton places its image and its background: both start from a square as
 * high as the button and centred across its width.
 */
#include "ui/look/KSDrawableButton.h"
#include "ui/support/KSPaintProbe.h"

#include <gtest/gtest.h>

TEST (KSDrawableButton, theImageSitsInASquareSizedByTheMarginOfTheHeight)
{
    struct Case
    {
        int width, height, margin;
        juce::Point<float> offset;
        juce::Rectangle<float> expected;
    };

    // The margin is a percentage of the height, taken off every edge of the square: for 100 x 30
    // with 38 it is 11.4, so x = 35 + 11.4 = 46.4 and the side is 30 - 22.8 = 7.2. From 50 up the
    // side stays 0 instead of turning negative. The offset is a percentage too: 30 of 40 moves x
    // from 12 to 24.
    const Case cases[] = {
        { 100, 30, 38, {}, { 46.4f, 11.4f, 7.2f, 7.2f } },
        { 100, 30, 13, {}, { 38.9f, 3.9f, 22.2f, 22.2f } },
        { 100, 30, 50, {}, { 50.0f, 15.0f, 0.0f, 0.0f } },
        { 100, 30, 60, {}, { 53.0f, 18.0f, 0.0f, 0.0f } },
        { 20, 30, 0, {}, { -5.0f, 0.0f, 30.0f, 30.0f } },                // narrower than high
        { 40, 40, 30, { 30.0f, 0.0f }, { 24.0f, 12.0f, 16.0f, 16.0f } }, // the transport's play button
    };

    for (const auto& c : cases)
    {
        KSDrawableButton button ("b", juce::DrawableButton::ImageStretched);
        button.setSize (c.width, c.height);
        button.imageMarginPercent = c.margin;
        button.imageOffset = c.offset;
        const auto r = button.getImageBounds();

        EXPECT_NEAR (r.getX(), c.expected.getX(), 1e-4f) << c.width << "x" << c.height << " " << c.margin;
        EXPECT_NEAR (r.getY(), c.expected.getY(), 1e-4f);
        EXPECT_NEAR (r.getWidth(), c.expected.getWidth(), 1e-4f);
        EXPECT_NEAR (r.getHeight(), c.expected.getHeight(), 1e-4f);
    }
}

TEST (KSDrawableButton, anOpaqueBackgroundFillsTheCentredSquare)
{
    KSDrawableButton button ("b", juce::DrawableButton::ImageFitted);
    button.setSize (40, 24);
    button.backgroundColour = juce::Colours::red;

    const auto image = kstest::paintToImage (40, 24, [&] (juce::Graphics& g)
                                             { button.paintEntireComponent (g, false); });

    EXPECT_TRUE (kstest::near (image.getPixelAt (20, 12), juce::Colours::red));
    // No image is set, so the painted area is the background alone: x = (40 - 24) / 2 = 8.
    EXPECT_EQ (kstest::paintedBounds (image), juce::Rectangle<int> (8, 0, 24, 24));
}
