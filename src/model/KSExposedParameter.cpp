/*
 * Presents model values to a plugin host as normalised numbers from 0 to 1. Each factory builds a
 * binding from a setter, a getter and a pair of conversions. The two closures made from them share
 * the last normalised value, so the host reads back the exact number it wrote for as long as the
 * model still holds what that number stands for. Changes that start in the model go the other way
 * through pushCurrentValueToHost(), which reports at once on the message thread and otherwise
 * raises a request on a queue.
 */
#include "model/KSExposedParameter.h"

#include "KSMessageThread.h"

#include <atomic>
#include <cmath>
#include <cstdint>

namespace
{
    /** The normalised value that setValue and getValue of one binding share: the host's last
        value, or the one last reported. Both the host's and the model's threads reach it.
    */
    class SharedValue
    {
    public:
        // Relaxed order is enough because the float is the whole message: no other data is
        // published through it.
        float load() const noexcept         { return value.load (std::memory_order_relaxed); }
        void store (float v) noexcept       { value.store (v, std::memory_order_relaxed); }

    private:
        std::atomic<float> value { 0.0f };
    };

    /** Builds the shared getValue: when the model still holds the value that the last
        normalised value stands for, that value is reported unchanged; otherwise the model
        value's own normalised form replaces it.
    */
    template <typename ModelValue, typename StandsFor, typename Normalise, typename Getter>
    std::function<float()> makeGetValue (std::shared_ptr<SharedValue> last, StandsFor standsFor,
                                         Normalise normalise, Getter getter)
    {
        return [last = std::move (last), standsFor, normalise, getter = std::move (getter)]
        {
            // The comparison is made in model units, which keeps the host's number stable. A
            // switch last set to 0.7 stands for on, so while the model is on, 0.7 comes back and
            // not 1.0. Once the model goes off, 0.0 is reported and stored. Reading can therefore
            // write the shared value.
            const ModelValue current = getter();
            const auto lastValue = last->load();

            if (standsFor (lastValue) == current)
                return lastValue;

            const auto reported = normalise (current);
            last->store (reported);
            return reported;
        };
    }

    template <typename ModelValue, typename StandsFor, typename Setter>
    std::function<void (float)> makeSetValue (std::shared_ptr<SharedValue> last, StandsFor standsFor, Setter setter)
    {
        return [last = std::move (last), standsFor, setter = std::move (setter)] (float v)
        {
            // Stored before the setter runs: a getValue() reached from inside the setter must
            // compare against the new number. With the old one still in place, the host's value
            // would be replaced by the model value's normalised form.
            last->store (v);
            setter (static_cast<ModelValue> (standsFor (v)));
        };
    }

    /** The leading decimal integer of a text: leading white space and one sign are skipped,
        no digits give 0. Saturates far outside every 8-bit range instead of overflowing.
    */
    std::int64_t leadingInteger (const juce::String& text) noexcept
    {
        auto p = text.getCharPointer();

        while (juce::CharacterFunctions::isWhitespace (*p))
            ++p;

        bool negative = false;

        if (*p == '-' || *p == '+')
        {
            negative = *p == '-';
            ++p;
        }

        constexpr std::int64_t saturation = 1000000;
        std::int64_t value = 0;

        // The limit is tested before each multiplication, so the value reaches 9999999 at most and
        // further digits are passed over. Reading ends at the first character that is not a digit,
        // the terminator included: "-12 x" gives -12.
        for (; juce::CharacterFunctions::isDigit (*p); ++p)
            if (value < saturation)
                value = value * 10 + (*p - '0');

        return negative ? -value : value;
    }
}

//==============================================================================
KSExposedParameter::KSExposedParameter (KSExposedParameterBinding parameterBinding)
    : binding (std::move (parameterBinding))
{
}

namespace
{
    /** The parameter whose setValue() runs on this thread (null: none). */
    thread_local const KSExposedParameter* parameterBeingSet = nullptr;
}

float KSExposedParameter::getValue() const                          { return binding.getValue(); }

void KSExposedParameter::setValue (float newValue)
{
    // Saved and put back because a setter may set another parameter on the same thread. When that
    // inner call returns, the outer parameter is marked again instead of none.
    const auto* const outer = parameterBeingSet;
    parameterBeingSet = this;
    binding.setValue (newValue);
    parameterBeingSet = outer;
}

// The mark is kept per thread, so another thread asking during setValue() gets false. pushNow()
// goes through setValue() as well, so the answer is also true while that call runs, not just for
// values coming from the host.
bool KSExposedParameter::isApplyingHostValue() const noexcept
{
    return parameterBeingSet == this;
}

// Gestures and listener calls are kept to the message thread. On another thread no value is read
// here; only the request is raised.
void KSExposedParameter::pushCurrentValueToHost()
{
    if (KSMessageThread::isCurrentThread())
        pushNow();
    else
        KSMessageThreadQueue::getInstance().raise (hostPush);
}

void KSExposedParameter::pushNow()
{
    // Read once, before the gesture opens, so that the setter and the listeners are given the same
    // number even if the model changes meanwhile.
    const auto value = getValue();

    beginChangeGesture();
    setValue (value);   // the model's setter finds its value unchanged, so this ends here
    sendValueChangedMessageToListeners (value);
    endChangeGesture();
}

float KSExposedParameter::getDefaultValue() const                   { return binding.defaultValue; }
juce::String KSExposedParameter::getName (int) const                { return binding.name; }
juce::String KSExposedParameter::getLabel() const                   { return {}; }
int KSExposedParameter::getNumSteps() const                         { return binding.numSteps; }
bool KSExposedParameter::isDiscrete() const                         { return binding.isDiscrete; }
bool KSExposedParameter::isMetaParameter() const                    { return binding.isMetaParameter; }

juce::String KSExposedParameter::getText (float normalisedValue, int maximumStringLength) const
{
    return binding.getText (normalisedValue, maximumStringLength);
}

float KSExposedParameter::getValueForText (const juce::String& text) const
{
    return binding.getValueForText (text);
}

//==============================================================================
std::unique_ptr<KSExposedParameter> KSExposedParameter::createBoolParameter (const juce::String& name,
                                                                             bool defaultValue,
                                                                             std::function<void (bool)> setter,
                                                                             std::function<bool()> getter,
                                                                             bool isMeta)
{
    // Exactly 0.5 is off, and so is NaN, for which the comparison is false.
    const auto standsFor = [] (float v) { return v > 0.5f; };
    const auto normalise = [] (bool on) { return on ? 1.0f : 0.0f; };
    // Both closures hold this through a shared_ptr, so it outlives this function and moves with
    // the binding.
    auto last = std::make_shared<SharedValue>();

    KSExposedParameterBinding b;
    b.name = name;
    b.numSteps = 2;
    b.isDiscrete = true;
    b.defaultValue = defaultValue ? 1.0f : 0.0f;
    b.isMetaParameter = isMeta;
    b.setValue = makeSetValue<bool> (last, standsFor, std::move (setter));
    b.getValue = makeGetValue<bool> (last, standsFor, normalise, std::move (getter));
    b.getText = [standsFor] (float v, int) { return juce::String (standsFor (v) ? "ON" : "OFF"); };
    // Text other than "ON", in either case, gives off, including an empty one.
    b.getValueForText = [] (const juce::String& text) { return text.equalsIgnoreCase ("ON") ? 1.0f : 0.0f; };

    // Called for its side effect: it brings the shared value, which starts at 0.0, in line with
    // the model. If the model is on, 1.0 is stored here. The getter must therefore be callable
    // while the parameter is being built.
    b.getValue();
    return std::make_unique<KSExposedParameter> (std::move (b));
}

std::unique_ptr<KSExposedParameter> KSExposedParameter::createRangedParameter (const juce::String& name,
                                                                               std::uint8_t defaultValue,
                                                                               std::pair<std::uint8_t, std::uint8_t> range,
                                                                               std::function<void (std::uint8_t)> setter,
                                                                               std::function<std::uint8_t()> getter)
{
    // The range needs low below high, because their difference is the divisor in both normalising
    // conversions.
    const auto [low, high] = range;
    jassert (low < high);

    const auto span = static_cast<float> (high - low);

    // In double precision, half away from zero. A value outside 0 to 1 (which no host should
    // give) is kept within the range, so it never names a value the model cannot take and
    // the conversion to 8 bits stays defined; within 0 to 1 the result is always in range.
    const auto standsFor = [low = low, high = high] (float v)
    {
        // With a range of 1 to 16, 0.5 gives 1 + 15 * 0.5 = 8.5, which rounds to 9. The normalised
        // form of 9 is 8 / 15, about 0.533, yet the host keeps reading 0.5 while the model stays
        // at 9.
        const auto x = std::round (static_cast<double> (low) + static_cast<double> (high - low) * static_cast<double> (v));

        if (! (x >= low))   // also catches NaN
            return low;

        if (x > high)
            return high;

        return static_cast<std::uint8_t> (x);
    };

    const auto normalise = [low = low, span] (std::uint8_t x)
    {
        return static_cast<float> (static_cast<int> (x) - static_cast<int> (low)) / span;
    };

    auto last = std::make_shared<SharedValue>();

    KSExposedParameterBinding b;
    b.name = name;
    // Both ends count, so 1 to 16 has 16 steps. The sum is done in int, so 0 to 255 gives 256
    // without wrapping.
    b.numSteps = high - low + 1;
    b.isDiscrete = true;
    b.defaultValue = normalise (defaultValue);
    b.isMetaParameter = false;
    b.setValue = makeSetValue<std::uint8_t> (last, standsFor, std::move (setter));
    b.getValue = makeGetValue<std::uint8_t> (last, standsFor, normalise, std::move (getter));
    b.getText = [standsFor] (float v, int) { return juce::String (static_cast<int> (standsFor (v))); };

    // A typed number outside the range is taken as the nearest end of the range.
    b.getValueForText = [low = low, high = high, span] (const juce::String& text)
    {
        // For a range of 1 to 16, "200" becomes 16 and gives 1.0. Text without a number reads as
        // 0, which becomes 1 and gives 0.0.
        const auto n = juce::jlimit<std::int64_t> (low, high, leadingInteger (text));
        return static_cast<float> (n - low) / span;
    };

    b.getValue();
    return std::make_unique<KSExposedParameter> (std::move (b));
}

std::unique_ptr<KSExposedParameter> KSExposedParameter::createChoiceParameter (const juce::String& name,
                                                                               std::uint8_t defaultValue,
                                                                               const juce::StringArray& labels,
                                                                               std::function<void (std::uint8_t)> setter,
                                                                               std::function<std::uint8_t()> getter)
{
    // Adapts an 8-bit model value to the index form. The index is narrowed on its way to the
    // setter, so the labels must number at most 256 for each to reach the model as itself.
    return createIndexed (name, defaultValue, labels,
                          [setter = std::move (setter)] (std::size_t index) { setter (static_cast<std::uint8_t> (index)); },
                          [getter = std::move (getter)] { return static_cast<std::size_t> (getter()); },
                          TextValue::middleOfBand);
}

// Splits 0 to 1 into one equal band per label. A number anywhere in a band stands for its index,
// and an index is reported as the middle of its band, away from the edges where rounding could tip
// it into a neighbour. With four labels the step is 0.25: 0.6 lies at position 2.4 and stands for
// index 2, whose own normalised form is 0.625.
std::unique_ptr<KSExposedParameter> KSExposedParameter::createIndexed (const juce::String& name,
                                                                       std::size_t defaultIndex,
                                                                       const juce::StringArray& labels,
                                                                       std::function<void (std::size_t)> setIndex,
                                                                       std::function<std::size_t()> getIndex,
                                                                       TextValue textValue)
{
    const auto count = static_cast<std::size_t> (labels.size());
    jassert (count > 0);

    // Every product and quotient here is single precision, as hosts see the bands.
    const float step = 1.0f / static_cast<float> (count);

    // trunc (v / step), kept within 0 to count - 1 before it is converted (NaN gives 0).
    const auto standsFor = [step, count] (float v) -> std::size_t
    {
        const float position = v / step;

        if (! (position >= 1.0f))
            return 0;

        // Needed for the top of the range: with four labels, 1.0 lies at position 4, one past the
        // last index, and is kept at 3. With a single label this returns 0.
        if (position >= static_cast<float> (count - 1))
            return count - 1;

        return static_cast<std::size_t> (position);
    };

    const auto normalise = [step] (std::size_t index)
    {
        return static_cast<float> (index) * step + step / 2.0f;
    };

    auto last = std::make_shared<SharedValue>();

    KSExposedParameterBinding b;
    b.name = name;
    b.numSteps = static_cast<int> (count);
    b.isDiscrete = true;
    // The default is the start of its band, not the middle that normalise gives: index 2 of four
    // is 0.5 here and 0.625 there.
    b.defaultValue = static_cast<float> (defaultIndex) * step;
    b.isMetaParameter = false;
    b.setValue = makeSetValue<std::size_t> (last, standsFor, std::move (setIndex));
    b.getValue = makeGetValue<std::size_t> (last, standsFor, normalise, std::move (getIndex));
    b.getText = [labels, standsFor] (float v, int) { return labels[static_cast<int> (standsFor (v))]; };
    // The whole label must match, ignoring case, and the first match wins when labels repeat.
    // Unknown text gives 0.0, which stands for index 0. The caller's textValue decides which point
    // of the band is returned.
    b.getValueForText = [labels, step, normalise, textValue] (const juce::String& text)
    {
        for (int k = 0; k < labels.size(); ++k)
            if (labels[k].equalsIgnoreCase (text))
                return textValue == TextValue::startOfBand ? static_cast<float> (k) * step
                                                           : normalise (static_cast<std::size_t> (k));

        return 0.0f;
    };

    // Brings the shared value in line with the model, as in the other factories. A model at index
    // 0 already agrees with the initial 0.0, so 0.0 is reported and not the middle of the first
    // band.
    b.getValue();
    return std::make_unique<KSExposedParameter> (std::move (b));
}
