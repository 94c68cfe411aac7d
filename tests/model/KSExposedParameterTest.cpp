/*
 * Checks how a parameter translates between the host's 0 to 1 value, the model's own value and the
 * text shown to the user. A FakeModel stands behind each parameter: setValue() ends in its setter,
 * and getValue() asks its getter whether the model still agrees with the host's last value. If it
 * does, that value is reported unchanged, otherwise a value computed from the model. Ranged
 * parameters round to evenly spaced points, while enumerations and choices cut 0 to 1 into equal
 * bands. Text uses the same mappings in both directions.
 */
#include "model/KSExposedParameter.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <vector>

namespace
{
    /** A model value of type T that the parameter's setter and getter reach, recording every
        value the setter was given.
    */
    template <typename T>
    struct FakeModel
    {
        explicit FakeModel (T initial) : value (initial) {}

        // Both lambdas capture this, so the model must stay in place and outlive the parameter.
        // The tests declare it first, which destroys it last.
        std::function<void (T)> setter()  { return [this] (T v) { value = v; written.push_back (v); }; }
        // Counts its calls, which lets a test see that construction reads the model.
        std::function<T()> getter()       { return [this] { ++reads; return value; }; }

        T value;
        std::vector<T> written;
        int reads = 0;
    };

    // Both ends belong to the range, and the default is given in model units: 20 on 0 to 100
    // becomes 0.2.
    std::unique_ptr<KSExposedParameter> makeRanged (FakeModel<std::uint8_t>& model, std::uint8_t low, std::uint8_t high,
                                                    std::uint8_t defaultValue = 0)
    {
        return KSExposedParameter::createRangedParameter ("Ranged", defaultValue, { low, high }, model.setter(), model.getter());
    }

    // The position of a label is the model's value, so "E" stands for 4.
    const juce::StringArray keyLabels { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    const juce::StringArray quantizationLabels { "4/1", "2/1", "1/1", "1/2", "1/2T", "1/4", "1/4T",
                                                 "1/8", "1/8T", "1/16", "1/16T", "1/32", "1/32T", "1/64" };

    enum class Mode : std::uint8_t { infinity = 0, disintegration = 1, grow = 2 };
    // Must be in the same order as modeLabels, because one band index picks both the value and its
    // text.
    const std::array<Mode, 3> modes { Mode::infinity, Mode::disintegration, Mode::grow };
    const std::array<juce::String, 3> modeLabels { "Infinity", "Disintegration", "Grow" };
}

//==============================================================================
TEST (KSExposedParameter, anOnOffParameterSwitchesAboveOneHalfAndReadsOnlyOnAsOn)
{
    FakeModel<bool> model (false);
    auto p = KSExposedParameter::createBoolParameter ("Riff 1 Solo", true, model.setter(), model.getter(), true);

    EXPECT_EQ (p->getNumSteps(), 2);
    EXPECT_TRUE (p->isDiscrete());
    // Two discrete steps, yet the parameter does not call itself a boolean.
    EXPECT_FALSE (p->isBoolean());
    EXPECT_TRUE (p->isMetaParameter());
    EXPECT_FLOAT_EQ (p->getDefaultValue(), 1.0f);
    EXPECT_EQ (p->getLabel(), juce::String());

    // Exactly one half still means off; the next call is a hair above it and switches on.
    p->setValue (0.5f);
    EXPECT_FALSE (model.value);
    p->setValue (0.5000001f);
    EXPECT_TRUE (model.value);

    EXPECT_EQ (p->getText (0.5f, 10), "OFF");
    EXPECT_EQ (p->getText (0.5000001f, 10), "ON");

    for (const auto* text : { "ON", "on", "oN" })
        EXPECT_FLOAT_EQ (p->getValueForText (text), 1.0f) << text;

    // Only upper and lower case are ignored. The trailing space in "ON " is not trimmed, so it
    // reads as off.
    for (const auto* text : { "yes", "1", "", "ON " })
        EXPECT_FLOAT_EQ (p->getValueForText (text), 0.0f) << text;

    auto notMeta = KSExposedParameter::createBoolParameter ("Link", false, model.setter(), model.getter(), false);
    EXPECT_FALSE (notMeta->isMetaParameter());
    EXPECT_FLOAT_EQ (notMeta->getDefaultValue(), 0.0f);
}

TEST (KSExposedParameter, theHostsValueIsReportedBackUntilTheModelChanges)
{
    FakeModel<bool> model (true);
    auto p = KSExposedParameter::createBoolParameter ("Solo", false, model.setter(), model.getter(), false);

    // Construction reads the model once, so the parameter starts in step with it.
    EXPECT_EQ (model.reads, 1);
    EXPECT_FLOAT_EQ (p->getValue(), 1.0f);

    // 0.7 switches the model on, which it already was, so the two agree and 0.7 itself comes back
    // instead of 1.0.
    p->setValue (0.7f);
    EXPECT_FLOAT_EQ (p->getValue(), 0.7f);

    model.value = false;
    // The model now disagrees with the 0.7, so its own value is reported, and a second read gives
    // the same answer.
    EXPECT_FLOAT_EQ (p->getValue(), 0.0f);
    EXPECT_FLOAT_EQ (p->getValue(), 0.0f);

    // The model turning on again reports the canonical form, not the host's old 0.7.
    model.value = true;
    EXPECT_FLOAT_EQ (p->getValue(), 1.0f);
}

TEST (KSExposedParameter, aRangedParameterRoundsHalfUpAndReportsItsSteps)
{
    FakeModel<std::uint8_t> percent (0);
    auto p = makeRanged (percent, 0, 100, 20);

    // Both ends count: 100 - 0 + 1.
    EXPECT_EQ (p->getNumSteps(), 101);
    EXPECT_FALSE (p->isMetaParameter());
    EXPECT_FLOAT_EQ (p->getDefaultValue(), 0.2f);

    // 0.125 * 100 is 12.5, which goes up to 13; rounding to even would give 12.
    p->setValue (0.125f);
    EXPECT_EQ (percent.value, 13);
    EXPECT_EQ (p->getText (0.125f, 3), "13");
    EXPECT_FLOAT_EQ (p->getValueForText ("13"), 0.13f);
    // 0.125 still stands for 13, so the host gets its own value back and not 0.13.
    EXPECT_FLOAT_EQ (p->getValue(), 0.125f);

    percent.value = 40;
    EXPECT_FLOAT_EQ (p->getValue(), 0.4f);

    FakeModel<std::uint8_t> riff (1);
    auto r = makeRanged (riff, 1, 6, 1);
    EXPECT_EQ (r->getNumSteps(), 6);
    // The default of 1 is the low end, and (1 - 1) / 5 is 0.
    EXPECT_FLOAT_EQ (r->getDefaultValue(), 0.0f);

    // The value is 1 + v * 5, rounded: 0.5 gives 3.5 and so 4, 0.3 gives 2.5 and so 3, 0.29 gives
    // 2.45 and so 2.
    const struct { float v; int expected; } cases[] { { 0.5f, 4 }, { 0.0f, 1 }, { 1.0f, 6 }, { 0.3f, 3 }, { 0.29f, 2 } };

    for (const auto& c : cases)
    {
        r->setValue (c.v);
        EXPECT_EQ (riff.value, c.expected) << c.v;
        EXPECT_EQ (r->getText (c.v, 10), juce::String (c.expected)) << c.v;
    }
}

TEST (KSExposedParameter, typedNumbersOutsideTheRangeAreTakenAsTheNearestEnd)
{
    FakeModel<std::uint8_t> percent (0);
    auto p = makeRanged (percent, 0, 100);
    FakeModel<std::uint8_t> riff (1);
    auto r = makeRanged (riff, 1, 6);

    // Keeping only the low 8 bits read "300" as 44 and "0" on 1-6 as -0.2.
    const struct { KSExposedParameter* parameter; const char* text; float expected; } cases[] {
        { p.get(), "300", 1.0f },
        { p.get(), "256", 1.0f },
        { p.get(), "99999999999999999999", 1.0f },
        { p.get(), "-5", 0.0f },
        { p.get(), "  +7", 0.07f },
        { p.get(), "42%", 0.42f },
        { p.get(), "12.9", 0.12f },
        { p.get(), "abc", 0.0f },
        { r.get(), "0", 0.0f },
        { r.get(), "", 0.0f },
        { r.get(), "7", 1.0f },
        { r.get(), "3", 0.4f },
    };

    // The leading whole number counts, so "42%" is 42 and "12.9" is 12, not 13. Text without a
    // number counts as 0, which on 1 to 6 is raised to 1 and reads as 0.0. Inside that range "3"
    // becomes (3 - 1) / 5 = 0.4.
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (c.parameter->getValueForText (c.text), c.expected) << c.text;
}

TEST (KSExposedParameter, aHostValueOutsideZeroToOneStillNamesAValueInTheRange)
{
    FakeModel<std::uint8_t> percent (50);
    auto p = makeRanged (percent, 0, 100);

    p->setValue (3.0f);
    EXPECT_EQ (percent.value, 100);
    p->setValue (-1.0f);
    EXPECT_EQ (percent.value, 0);
    // Not a number compares false with everything, so an ordinary range check can let it through,
    // and converting it to an integer is undefined. It has to end at the low end.
    p->setValue (std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ (percent.value, 0);
    EXPECT_EQ (p->getText (2.0f, 8), "100");

    FakeModel<std::uint8_t> key (1);
    auto choice = KSExposedParameter::createChoiceParameter ("Scale Root", 0, keyLabels, key.setter(), key.getter());
    // Choices are limited by index, so anything above 1 names the last of the twelve labels, at
    // 11.
    choice->setValue (5.0f);
    EXPECT_EQ (key.value, 11);
    choice->setValue (-0.5f);
    EXPECT_EQ (key.value, 0);
    EXPECT_EQ (choice->getText (std::numeric_limits<float>::quiet_NaN(), 2), "C");
}

TEST (KSExposedParameter, anEnumerationSplitsZeroToOneIntoEqualBandsAndReportsTheirMiddles)
{
    FakeModel<Mode> model (Mode::infinity);
    auto p = KSExposedParameter::createEnumParameter<Mode, 3> ("Riff 1 Infinity Mode", 1, modes, modeLabels,
                                                               model.setter(), model.getter());

    EXPECT_EQ (p->getNumSteps(), 3);
    // A default is reported as the start of its band, index 1 of 3, not as the middle.
    EXPECT_FLOAT_EQ (p->getDefaultValue(), 1.0f / 3.0f);

    // This and 0.33333334f are neighbouring floats on either side of the first band's edge, so the
    // edge itself belongs to the second band.
    p->setValue (0.3333333f);
    EXPECT_EQ (model.value, Mode::infinity);
    p->setValue (0.33333334f);
    EXPECT_EQ (model.value, Mode::disintegration);
    EXPECT_EQ (p->getText (0.9f, 20), "Grow");

    const auto grow = p->getValueForText ("grow");
    // Text also reads as the start of a band, here 2/3, and setting that value must lead back to
    // the same mode.
    EXPECT_FLOAT_EQ (grow, 0.6666667f);
    p->setValue (grow);
    EXPECT_EQ (model.value, Mode::grow);
    EXPECT_FLOAT_EQ (p->getValueForText ("Infinity "), 0.0f);

    const struct { Mode value; float reported; } middles[] {
        { Mode::infinity, 1.0f / 6.0f }, { Mode::disintegration, 0.5f }, { Mode::grow, 5.0f / 6.0f }
    };

    for (const auto& m : middles)
    {
        p->setValue (0.99f);   // away from every middle, and a mismatch for the first two
        model.value = m.value;
        // 0.99 already lies in the last band, so for grow nothing disagrees and the host's value
        // stays. The other two report their middles.
        EXPECT_FLOAT_EQ (p->getValue(), m.value == Mode::grow ? 0.99f : m.reported);
    }

    // A model value that the list does not hold reports past the last band.
    FakeModel<std::uint8_t> raw (40);
    auto odd = KSExposedParameter::createEnumParameter<std::uint8_t, 3> ("Odd", 0, { 10, 20, 30 }, modeLabels,
                                                                         raw.setter(), raw.getter());
    // A value that is not found counts as index 3, one past the end, so (3 + 0.5) / 3 comes out
    // above 1.
    EXPECT_FLOAT_EQ (odd->getValue(), 3.5f / 3.0f);
}

TEST (KSExposedParameter, aChoiceOfTwelveClampsOneToTheLastLabel)
{
    FakeModel<std::uint8_t> key (0);
    auto p = KSExposedParameter::createChoiceParameter ("Riff 1 Scale Root", 0, keyLabels, key.setter(), key.getter());

    EXPECT_EQ (p->getNumSteps(), 12);
    // 1.0 * 12 gives index 12, which does not exist, so it is held at 11.
    p->setValue (1.0f);
    EXPECT_EQ (key.value, 11);
    EXPECT_EQ (p->getText (1.0f, 2), "B");

    key.value = 4;
    // The middle of band 4 is 4.5 / 12 = 0.375, and 0.375 * 12 falls back into band 4, so the text
    // below is "E".
    EXPECT_FLOAT_EQ (p->getValue(), 4.5f / 12.0f);
    EXPECT_EQ (p->getText (p->getValue(), 2), "E");
}

TEST (KSExposedParameter, aChoiceOfFourteenStartsAtItsDefaultAndEveryLabelReadsAsItsOwnIndex)
{
    FakeModel<std::uint8_t> q (9);
    auto p = KSExposedParameter::createChoiceParameter ("Riff 1 Quantization", 9, quantizationLabels, q.setter(), q.getter());

    EXPECT_EQ (p->getNumSteps(), 14);
    // Index 9 of 14 bands starts at 9 / 14.
    EXPECT_FLOAT_EQ (p->getDefaultValue(), 0.6428572f);
    EXPECT_EQ (p->getText (p->getDefaultValue(), 8), "1/16");

    // The start of the eighth band (7/14 = 0.5) falls into the seventh in single precision;
    // the value a label reads as always stands for that label.
    for (int k = 0; k < quantizationLabels.size(); ++k)
    {
        // Lower case turns "1/2T" into "1/2t", which must still find its label.
        const auto v = p->getValueForText (quantizationLabels[k].toLowerCase());
        EXPECT_EQ (p->getText (v, 8), quantizationLabels[k]);
        p->setValue (v);
        EXPECT_EQ (q.value, k);
    }

    // Unknown text gives 0.0, the same as the first label, so the result alone does not tell the
    // two apart.
    EXPECT_FLOAT_EQ (p->getValueForText ("1/128"), 0.0f);
    EXPECT_EQ (p->getText (1.0f, 8), "1/64");
}

TEST (KSExposedParameter, theNameIsNeverShortened)
{
    FakeModel<bool> model (false);
    auto p = KSExposedParameter::createBoolParameter ("Riff 6 Density Bypass", false, model.setter(), model.getter(), false);

    // The requested length, 4 or even 0, is ignored and the full 21 characters come back.
    EXPECT_EQ (p->getName (4), "Riff 6 Density Bypass");
    EXPECT_EQ (p->getName (0), "Riff 6 Density Bypass");
}
