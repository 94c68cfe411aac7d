/*
 * Checks the fixed tables of KSGlobal against values written down separately. The scales are
 * compared row by row with a text file, then looked up by id at both ends of the valid range and
 * just beyond them. The bend curves are sampled at chosen points between 0 and 1.
 */
#include "model/sequencer/KSGlobal.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

TEST (KSGlobal, theFactoryScalesMatchTheStoredTableEntryForEntry)
{
    const auto file = juce::File (OSTREL_TEST_DATA_DIR).getChildFile ("factory-scales.txt");
    juce::StringArray lines;
    file.readLines (lines);
    lines.removeEmptyStrings();

    // Counts scales, not lines, since lines starting with # are skipped. It is the index into the
    // table and, plus one, the expected id.
    std::size_t row = 0;

    for (const auto& line : lines)
    {
        if (line.startsWith ("#"))
            continue;

        const auto fields = juce::StringArray::fromTokens (line, "|", "");
        ASSERT_EQ (fields.size(), 3) << line;
        // An ASSERT, because the test must stop before row is used as an index past the end.
        ASSERT_LT (row, KSGlobal::factoryScales.size());

        std::set<std::uint8_t> semitones;
        for (const auto& s : juce::StringArray::fromTokens (fields[2], " ", ""))
            semitones.insert ((std::uint8_t) s.getIntValue());

        const auto& scale = KSGlobal::factoryScales[row];
        EXPECT_EQ (scale.id, fields[0].getIntValue()) << line;
        EXPECT_EQ (scale.id, row + 1) << line;
        EXPECT_EQ (scale.name, fields[1]) << line;
        EXPECT_EQ (scale.notes, semitones) << line;
        ++row;
    }

    // Also catches a file that could not be read: without lines the loop checks nothing and row
    // stays 0.
    EXPECT_EQ (row, 67u);
}

TEST (KSGlobal, theOddFactoryEntriesAreKeptAsTheyAre)
{
    EXPECT_EQ (KSGlobal::findFactoryScale (50)->notes, (std::set<std::uint8_t> { 0, 4, 7, 8 }));
    EXPECT_EQ (KSGlobal::findFactoryScale (51)->notes, (std::set<std::uint8_t> { 0, 3, 7, 8 }));
    EXPECT_EQ (KSGlobal::findFactoryScale (58)->notes.size(), 6u);
    EXPECT_EQ (KSGlobal::findFactoryScale (KSGlobal::defaultScaleType)->name, "Minor");
}

TEST (KSGlobal, onlyIdsOneToSixtySevenNameFactoryScales)
{
    EXPECT_EQ (KSGlobal::findFactoryScale (0), nullptr);
    EXPECT_EQ (KSGlobal::findFactoryScale (68), nullptr);
    EXPECT_EQ (KSGlobal::findFactoryScale (1)->name, "Chromatic");
    EXPECT_EQ (KSGlobal::findFactoryScale (67)->name, "Epacrian");
}

TEST (KSGlobal, bendShapesStartEndAndRestWhereTheirCurvesSay)
{
    struct Case { std::size_t shape; float t; float expected; };
    const Case cases[] = {
        { 0, 0.0f, 0.5f }, { 0, 1.0f, 0.0f },
        { 1, 0.0f, 0.5f }, { 1, 1.0f, 1.0f },
        { 2, 0.0f, 0.5f }, { 2, 1.0f, 0.0f },
        { 3, 0.0f, 0.5f }, { 3, 1.0f, 1.0f },
        { 4, 0.0f, 0.5f }, { 4, 0.5f, 0.0f },
        { 5, 0.0f, 0.5f }, { 5, 0.5f, 1.0f },
        { 6, 0.25f, 1.0f }, { 7, 0.125f, 1.0f }, { 8, 0.25f, 0.0f }, { 9, 0.0625f, 1.0f },
        { 10, 1.0f / 6.0f, 1.0f }, { 10, 0.5f, 0.5f },
        { 11, 1.0f / 6.0f, 0.0f }, { 11, 0.5f, 0.5f },
        { 12, 0.0f, 0.5f }, { 12, 1.0f, 0.0f },
    };

    // The tolerance is needed because points such as 1/6 have no exact float value.
    for (const auto& c : cases)
        EXPECT_NEAR (KSGlobal::bendShapes[c.shape].curve (c.t), c.expected, 1.0e-5f) << "shape " << c.shape << " t " << c.t;

    for (std::size_t i = 0; i < KSGlobal::numBendShapes; ++i)
        EXPECT_EQ (KSGlobal::bendShapes[i].perStep, i >= 7 && i <= 9) << i;

    // Shape 10 reaches 1.0 and shape 11 reaches 0.0 at t = 1/6, each on one side of 0.5, so 0.5 is
    // the lower bound of one and the upper bound of the other.
    EXPECT_EQ (KSGlobal::bendShapes[10].lowest, 0.5f);
    EXPECT_EQ (KSGlobal::bendShapes[11].highest, 0.5f);
}
