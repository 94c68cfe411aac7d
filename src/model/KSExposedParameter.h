#pragma once

#include "audio/KSMessageThreadQueue.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

//==============================================================================
/** Everything a KSExposedParameter reports and does: what the host asks for, and the four
    conversions between the host's normalised value (0 to 1) and the model.

    The factories of KSExposedParameter fill it; setValue and getValue share one normalised
    value (the last one the host gave or the parameter reported), so that the parameter
    reports the host's own value back for as long as the model still holds what it stands
    for.
*/
struct KSExposedParameterBinding
{
    juce::String name;
    int numSteps = 2;
    bool isDiscrete = true;
    float defaultValue = 0.0f;
    bool isMetaParameter = false;

    /** Writes a normalised value into the model (through the model's own setter). */
    std::function<void (float)> setValue;
    /** Reads the model as a normalised value. */
    std::function<float()> getValue;
    /** The text of a normalised value; the maximum length is passed on, not applied. */
    std::function<juce::String (float, int)> getText;
    /** The normalised value of a text. */
    std::function<float (const juce::String&)> getValueForText;
};

//==============================================================================
/** The one kind of automation parameter the program registers with a host.

    It takes all its behaviour from its binding (copied at construction); the factories below
    build bindings for the four kinds of model value that are exposed: on/off, ranged
    integer, enumeration and choice list. A parameter knows nothing of the model beyond the
    setter and getter it is given.

    Threads: the host calls getValue, setValue and the text functions on any of its threads,
    and the model calls getValue and setValue from its setters (message, audio or host
    thread). The parameter takes no lock and its getValue and setValue allocate nothing; the
    model's setter and getter take whatever locks they need. Only the text conversions build
    strings.

    Lifetime: the processor owns a registered parameter and deletes it after the model, so
    the setter and getter (which refer to the model) are not called once the model is gone.
*/
class KSExposedParameter : public juce::AudioProcessorParameter
{
public:
    explicit KSExposedParameter (KSExposedParameterBinding parameterBinding);

    //==============================================================================
    float getValue() const override;
    /** The host's way in: the value goes to the model's setter. While it runs,
        isApplyingHostValue() is true on this thread, so that the model does not push the
        host's own change back (a gesture would read as the user's hand to a host in touch
        or latch mode and overwrite the automation it plays).
    */
    void setValue (float newValue) override;

    /** True while setValue() of this parameter runs on the calling thread. */
    bool isApplyingHostValue() const noexcept;

    /** Tells the host the parameter's current value inside one change gesture, always on
        the message thread. The model changes its values from several threads (the audio
        thread's MIDI commands and remix keys, the message thread, the host's threads), and
        JUCE's gesture calls are neither real-time safe (they lock the parameter's listeners)
        nor safe from two threads at once. On the message thread the push is made at once;
        from any other thread it is handed over as the parameter's own never-dropped signal
        (KSMessageThreadQueue::Signal), which pushes the value the model holds when it runs:
        any number of requests before it give one gesture with the latest value. Gestures
        never overlap and nobody waits. Allocates nothing.
    */
    void pushCurrentValueToHost();

    /** Message thread: forgets a push handed over and not made yet (the model it would read
        is going away).
    */
    void cancelPendingPush() noexcept  { hostPush.withdraw(); }
    float getDefaultValue() const override;
    /** The whole name, whatever the maximum length. */
    juce::String getName (int maximumStringLength) const override;
    juce::String getLabel() const override;
    int getNumSteps() const override;
    bool isDiscrete() const override;
    juce::String getText (float normalisedValue, int maximumStringLength) const override;
    float getValueForText (const juce::String& text) const override;
    bool isMetaParameter() const override;

    //==============================================================================
    // Factories. Each builds one parameter (which the caller owns until it hands it to the
    // processor) and reads the model once through the getter, so the parameter starts in
    // step with the model. The setter is called with the model value that a host's value
    // stands for; it is expected to do nothing when that value is already stored.

    /** On/off: 2 steps, on above 0.5 (0.5 itself is off); reports 1.0 for on and 0.0 for
        off. Texts "ON" and "OFF"; only "ON" (in any case) reads as on.
    */
    static std::unique_ptr<KSExposedParameter> createBoolParameter (const juce::String& name,
                                                                    bool defaultValue,
                                                                    std::function<void (bool)> setter,
                                                                    std::function<bool()> getter,
                                                                    bool isMeta);

    /** An integer from range.first to range.second (first below second): one step per value;
        a normalised v stands for round (first + (second - first) * v), half away from zero,
        kept within the range; a model value x reports (x - first) / (second - first).
        Texts are plain decimal numbers; a text's leading integer (white space and a sign
        allowed, no digits read as 0) is kept within the range.
    */
    static std::unique_ptr<KSExposedParameter> createRangedParameter (const juce::String& name,
                                                                      std::uint8_t defaultValue,
                                                                      std::pair<std::uint8_t, std::uint8_t> range,
                                                                      std::function<void (std::uint8_t)> setter,
                                                                      std::function<std::uint8_t()> getter);

    /** One of N values, in the order given (the labels belong to the values at the same
        positions). With s = 1/N: v stands for values[trunc (v / s)] (the index kept within
        0 to N - 1); the value at position k reports k * s + s / 2, the middle of its band (a
        value that is not in the list reports N * s + s / 2). A label (in any case) reads as
        the start of its band, k * s; any other text as 0.
    */
    template <typename ValueType, std::size_t numValues>
    static std::unique_ptr<KSExposedParameter> createEnumParameter (const juce::String& name,
                                                                    std::size_t defaultIndex,
                                                                    const std::array<ValueType, numValues>& values,
                                                                    const std::array<juce::String, numValues>& labels,
                                                                    std::function<void (ValueType)> setter,
                                                                    std::function<ValueType()> getter)
    {
        static_assert (numValues > 0);

        return createIndexed (name, defaultIndex, juce::StringArray (labels.data(), (int) numValues),
                              [values, setter = std::move (setter)] (std::size_t index) { setter (values[index]); },
                              [values, getter = std::move (getter)]
                              {
                                  const auto value = getter();
                                  std::size_t position = 0;

                                  while (position < numValues && ! (values[position] == value))
                                      ++position;

                                  return position;
                              },
                              TextValue::startOfBand);
    }

    /** One of the labels, the model value being the label's index; the bands and the values
        reported are those of the enumeration, but a label (in any case) reads as the middle
        of its band, k * s + s / 2, which always stands for index k (the start of the band
        may not: 7/14 stands for index 6 in single precision). Any other text reads as 0.
    */
    static std::unique_ptr<KSExposedParameter> createChoiceParameter (const juce::String& name,
                                                                      std::uint8_t defaultValue,
                                                                      const juce::StringArray& labels,
                                                                      std::function<void (std::uint8_t)> setter,
                                                                      std::function<std::uint8_t()> getter);

private:
    /** Which value a label's text reads as. */
    enum class TextValue
    {
        startOfBand,
        middleOfBand
    };

    /** The enumeration and choice kinds, by index: setIndex gets an index 0 to N - 1;
        getIndex may return any index (N or more for a model value that has no label).
    */
    static std::unique_ptr<KSExposedParameter> createIndexed (const juce::String& name,
                                                              std::size_t defaultIndex,
                                                              const juce::StringArray& labels,
                                                              std::function<void (std::size_t)> setIndex,
                                                              std::function<std::size_t()> getIndex,
                                                              TextValue textValue);

    /** Message thread: one gesture with the model's current value. */
    void pushNow();

    const KSExposedParameterBinding binding;

    /** The push handed over from another thread. */
    struct HostPush : KSMessageThreadQueue::Signal
    {
        explicit HostPush (KSExposedParameter& owner) noexcept : Signal (&HostPush::run), parameter (owner) {}
        static void run (Signal& signal) noexcept  { static_cast<HostPush&> (signal).parameter.pushNow(); }

        KSExposedParameter& parameter;
    };

    HostPush hostPush { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KSExposedParameter)
};
