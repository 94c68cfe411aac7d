/*
 * Pins the values of shared look constants and the arithmetic of the small size and layout
 * helpers. The tests are independent of each other and need no window or image store. Lists are
 * checked by length and by a few entries, colours against literal values, and helpers with inputs
 * whose sides differ enough to show which one was used.
 */
#include "ui/look/KSLayout.h"
#include "ui/look/KSLook.h"

#include <gtest/gtest.h>

TEST (KSLookConstants, listsHaveTheirCountsAndStoredOrder)
{
    ASSERT_EQ (KSLook::quantizationStrings.size(), 14);
    EXPECT_EQ (KSLook::quantizationStrings[0], "4/1");
    EXPECT_EQ (KSLook::quantizationStrings[4], "1/2T");
    EXPECT_EQ (KSLook::quantizationStrings[13], "1/64");

    // Besides both ends, two neighbours are checked: "Dubstep" stands before "Disco", so sorting
    // the list alphabetically would fail here.
    ASSERT_EQ (KSLook::presetTags.size(), 68);
    EXPECT_EQ (KSLook::presetTags[0], "-");
    EXPECT_EQ (KSLook::presetTags[18], "Dubstep");
    EXPECT_EQ (KSLook::presetTags[19], "Disco");
    EXPECT_EQ (KSLook::presetTags[67], "World");
}

TEST (KSLookConstants, warningTextsAreTheGenerationFailureTexts)
{
    // The spaces around the line feed belong to the text.
    EXPECT_TRUE (KSLook::warningMessageForEmptySmartList.contains ("magic. \n Mark some"));
    EXPECT_EQ (KSLook::warningMessageForEmptySmartList, juce::String (KSGenerationMessages::emptySmartList));
    EXPECT_EQ (KSLook::warningMessageForRemixwithEmptySequence,
               "it is not possible to remix an empty sequence, add new steps to be able to remix them.");
}

TEST (KSLookConstants, defaultCornerIsATenthOfTheHeight)
{
    // A tenth of 40, not of 200. The upright rectangle below gives 90 / 10 = 9, which rules out
    // the shorter side as well.
    EXPECT_FLOAT_EQ (KSLook::defaultCornerRadius.of (juce::Rectangle<int> (0, 0, 200, 40)), 4.0f);
    EXPECT_FLOAT_EQ (KSLook::defaultCornerRadius.of (juce::Rectangle<float> (0, 0, 10, 90)), 9.0f);
}

TEST (KSLookConstants, relativeSizesPickTheirSide)
{
    struct Case { std::uint32_t dimension; float expected; };
    // Ten percent of a 200 x 40 area: 0 and 3 give 20 from the 200, 1 and 2 give 4 from the 40,
    // and the two higher numbers give 0.
    for (auto c : { Case { 0, 20.0f }, Case { 1, 4.0f }, Case { 2, 4.0f }, Case { 3, 20.0f }, Case { 4, 0.0f }, Case { 99, 0.0f } })
        EXPECT_FLOAT_EQ ((tarn::RelSize { c.dimension, 10.0f }.of (200.0f, 40.0f)), c.expected) << "dimension " << c.dimension;
}

TEST (KSLookConstants, laneColourSetsHaveSixEntriesStartingWithRiffOne)
{
    for (const auto* set : { &KSColours::riffs, &KSColours::riffsActiveUnplayed, &KSColours::riffsHighlight, &KSColours::gategridTimelineActive })
        EXPECT_EQ (set->size(), 6u);

    EXPECT_EQ (KSColours::riffs[0], juce::Colour (0xff59edfd));
    EXPECT_EQ (KSColours::riffs[5], juce::Colour (0xff92abff));
    // Compares the whole lists, entry by entry.
    EXPECT_EQ (KSColours::riffsActiveUnplayed, KSColours::riffs);
    EXPECT_EQ (KSColours::riffsHighlight[0], juce::Colour (0xff345568));
}

TEST (KSLookConstants, copiesTakeTheirSourcesValue)
{
    EXPECT_EQ (KSColours::notes, KSColours::blueControl);
    EXPECT_EQ (KSColours::blueText, KSColours::blueControl);
    // Two constants could also be equal because neither was set yet when one was copied from the
    // other, so the source is checked against a literal too.
    EXPECT_EQ (KSColours::blueControl, juce::Colour (0xff59edfd));
    EXPECT_EQ (KSSequencerPanelColours::thirdRowSelectedText, KSColours::activeAccent);
    EXPECT_EQ (KSSequencerPanelColours::thirdRowSelectedText, juce::Colour (0xff94cdfa));
}

TEST (KSLayout, roundsHalvesToEvenAndClampsSizes)
{
    struct Case { double value; int expected; };
    // A half goes to the even neighbour: 2.5 to 2, 3.5 to 4 and -2.5 to -2. Other values go to the
    // nearest integer.
    for (auto c : { Case { 2.5, 2 }, Case { 3.5, 4 }, Case { -2.5, -2 }, Case { 7.49, 7 }, Case { 7.51, 8 }, Case { 36.0, 36 }, Case { 32.4, 32 } })
        EXPECT_EQ (KSLayout::roundHalfEven (c.value), c.expected) << c.value;

    // Each number is rounded on its own: x 0.5 to 0, y 1.5 to 2, height 2.5 to 2. The negative
    // width becomes 0.
    EXPECT_EQ (KSLayout::toPixels ({ 0.5f, 1.5f, -3.0f, 2.5f }), juce::Rectangle<int> (0, 2, 0, 2));
    // Three come off each side, so the width is 10 - 6 = 4. The height would be 4 - 6 = -2 and is
    // held at 0, while the origin still moves to (3, 3).
    EXPECT_EQ (KSLayout::reduced ({ 0.0f, 0.0f, 10.0f, 4.0f }, 3.0f), juce::Rectangle<float> (3.0f, 3.0f, 4.0f, 0.0f));
}
