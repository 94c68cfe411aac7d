/*
 * Checks the live bend that a lane gives out for its current step. The base class gives none,
 * while a lane from Rig gives one of length 1 at currentStep, with an amount from the dice's bend
 * range and a shape from the selected ones. The values are drawn, so the test gathers many and
 * compares sets.
 */
#include "KSSequencerTestSupport.h"

#include <gtest/gtest.h>

#include <set>

using namespace KSSequencerTest;

namespace
{
    /** The base lane, which has no live effect. */
    struct BareLane : public KSSequencerBase
    {
        BareLane() : KSSequencerBase (0) {}
        using KSSequencerBase::getBendMessageForCurrentEffect;
    };
}

TEST (KSSequencerBendEffect, theBaseLaneHasNoLiveBend)
{
    BareLane lane;
    EXPECT_FALSE (lane.getBendMessageForCurrentEffect().has_value());
}

TEST (KSSequencerBendEffect, aLiveBendCoversTheCurrentStepWithADrawnAmountAndASelectedShape)
{
    struct Case
    {
        juce::Range<int> bendRange;
        std::vector<int> shapes;
        std::set<int> expectedAmounts;
        std::set<int> expectedShapes;
    };

    // juce::Range raises an end that lies below its start, so { 7, 2 } becomes 7 to 7 and 7 is the
    // one amount expected. With no shape selected, the index falls back to 0.
    const std::vector<Case> cases {
        { { 1, 3 }, { 0 }, { 1, 2, 3 }, { 0 } },           // the dice's defaults
        { { 5, 5 }, { 4, 9, 12 }, { 5 }, { 4, 9, 12 } },   // one amount, several shapes
        { { 7, 2 }, {}, { 7 }, { 0 } },                    // an empty range and no shape selected
    };

    for (const auto& c : cases)
    {
        Rig rig;
        auto& lane = rig.lane();
        lane.getDice().setBendRange (c.bendRange);
        KSBendShapeSet shapes;

        for (auto s : c.shapes)
            shapes.set (static_cast<std::size_t> (s));

        lane.getDice().setSelectedBendShapes (shapes);

        std::set<int> amounts, drawnShapes;

        // 300 rounds take currentStep through 0 to 127 more than twice and give each expected
        // value many chances to turn up. The set comparison also fails on a value that should not
        // be drawn.
        for (int i = 0; i < 300; ++i)
        {
            lane.currentStep = static_cast<std::uint8_t> (i % 128);
            const auto bend = lane.getBendMessageForCurrentEffect();
            ASSERT_TRUE (bend.has_value());
            EXPECT_EQ (bend->step, i % 128);
            EXPECT_EQ (bend->length, 1);
            amounts.insert (bend->amount);
            drawnShapes.insert (bend->shapeIndex);
        }

        EXPECT_EQ (amounts, c.expectedAmounts) << c.bendRange.getStart() << "-" << c.bendRange.getEnd();
        EXPECT_EQ (drawnShapes, c.expectedShapes) << c.bendRange.getStart() << "-" << c.bendRange.getEnd();
    }
}

TEST (KSSequencerBendEffect, aLiveBendLeavesTheLanesBendsAlone)
{
    Rig rig;
    auto& lane = rig.lane();
    lane.getBends() = { { 2, 2, 6, 3 } };
    lane.currentStep = 2;

    ASSERT_TRUE (lane.getBendMessageForCurrentEffect().has_value());
    EXPECT_EQ (lane.getBends(), (KSBendList { { 2, 2, 6, 3 } }));
}
