/*
 * Builds the set of parameters through which a host automates the plug-in, and keeps the host
 * informed when one of them changes inside it. The table registrationOrder is checked at compile
 * time, so a missing, repeated or unlisted parameter stops the build. setupAutomationParameters,
 * which expects both maps to be empty, first creates the parameters and files them by command in
 * the maps, then hands them to the processor in the table's order. From then on a host change runs
 * through a parameter's setter into the model, while updateParameterValue and
 * updateRiffParameterValue look a parameter up and push its value out, unless the host is setting
 * it at that moment.
 */
#include "model/KSManager.h"

#include "audio/KSPerformanceManager.h"
#include "model/KSExposedParameter.h"
#include "model/sequencer/KSMidiCommandList.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <array>
#include <string_view>

//== Host automation parameters
namespace
{
    /** What each parameter stands for: the three global ones, then the twenty of a lane. */
    enum class ParameterKind : std::uint8_t
    {
        // The order of the kinds carries meaning. Each kind's number is its index into
        // kindCommands, so both lists must change together, and these three must stay first
        // because registersEveryParameterOnce takes every kind up to riff as global.
        triggerMode, diceMode, riff,
        // These belong to a lane, but their command already contains the lane number, so they are
        // kept in exposedParameters and must stay before firstRiffParameterKind.
        solo, mute, link,
        infinityMode, infinityCounter, infinityActive, complexity, repeatNotes, staccatoNotes,
        legatoNotes, densityNoteAmount, densityBypass, bendNoteAmount, bendBypass, scaleRoot,
        // rootNotes must remain the last kind: registersEveryParameterOnce takes the width of its
        // counter table from it.
        quantization, steps, motionDirection, shuffle, rootNotes
    };

    // The dividing line between the two maps: kinds below it are found by command alone, this one
    // and those after it by command and lane index. Both the filing in add and the lookup in
    // registered compare against it, so a kind moved across it changes map in both places.
    constexpr auto firstRiffParameterKind = ParameterKind::infinityMode;

    /** The command identifier of each kind; the lane's own identifiers of solo, mute and
        link ("riff-3-solo") are made with laneCommand() below.
    */
    constexpr std::string_view kindCommands[] {
        "trigger-mode", "dice-mode", "riff-1-select",
        "solo", "mute", "link",
        "infinity-mode", "infinity-counter", "infinity-active", "mode-pitch-complexity",
        "mode-pitch-repeat-notes", "mode-duration-staccato-notes", "mode-duration-legato-notes",
        "mode-density-note-amount", "mode-density-bypass", "mode-bend-note-amount",
        "mode-bend-bypass", "scale-root", "quantization", "steps", "motion-direction",
        "shuffle", "root-notes"
    };

    // Meant for kinds whose table entry is a whole identifier. For solo, mute and link the entry
    // is only a suffix, which is why parameterCommand sends those to laneCommand instead.
    constexpr KSMidiCommandId kindCommand (ParameterKind kind) noexcept
    {
        return findMidiCommandId (kindCommands[static_cast<std::size_t> (kind)]);
    }

    /** "riff-" + (lane + 1) + "-" + "solo" / "mute" / "link". */
    constexpr KSMidiCommandId laneCommand (ParameterKind kind, std::uint8_t lane) noexcept
    {
        // The lane is zero-based here while the identifier counts from one: solo with lane 2 gives
        // '1' + 2 = '3' and so "riff-3-solo".
        const auto suffix = kindCommands[static_cast<std::size_t> (kind)];
        // The prefix takes 7 of the 16 characters, which leaves 9 for the suffix; "solo", "mute"
        // and "link" need 4. The single digit holds only for lanes 0 to 8, so more lanes than that
        // would need another way to write the number.
        char identifier[16] { 'r', 'i', 'f', 'f', '-', static_cast<char> ('1' + lane), '-' };
        std::size_t length = 7;

        for (const auto c : suffix)
            identifier[length++] = c;

        // The length is passed explicitly, so the view ends after the suffix and the unused zero
        // characters of the buffer do not take part in the lookup.
        return findMidiCommandId (std::string_view (identifier, length));
    }

    // Two samples that tie the assembled text to the identifiers of the command list, so a change
    // to the prefix, the digit or the suffixes fails at compile time.
    static_assert (laneCommand (ParameterKind::solo, 2) == midiCommandIdOf ("riff-3-solo"));
    static_assert (laneCommand (ParameterKind::link, 5) == midiCommandIdOf ("riff-6-link"));

    /** The key of a parameter in exposedParameters (global parameters and the lanes' solo,
        mute and link) or, with the lane index, in exposedRiffParameters (the others).
    */
    constexpr KSMidiCommandId parameterCommand (ParameterKind kind, std::uint8_t lane) noexcept
    {
        switch (kind)
        {
            case ParameterKind::solo:
            case ParameterKind::mute:
            case ParameterKind::link:
                return laneCommand (kind, lane);
            // The lane is ignored here, so "steps" of riff 1 and "steps" of riff 6 have the same
            // command. Only the lane index in RiffParameterKey keeps them apart.
            default:
                return kindCommand (kind);
        }
    }

    /** One entry of the registration order: lane number 1-6, or 0 for a global parameter. */
    struct RegisteredParameter
    {
        // One-based, unlike the lane indices used elsewhere here, so that 0 is free to mark a
        // global parameter. Subtract one before using it as an index: { 6, K::mute } is lane index
        // 5.
        std::uint8_t laneNumber;
        ParameterKind kind;
    };

    using K = ParameterKind;

    /** The order in which the host receives the parameters; it fixes each parameter's
        index, which hosts store with automation and mappings, so it never changes. The
        parameters of exposedParameters come first, then those of exposedRiffParameters,
        each in the order that walking the map gives in the Audio Unit build (whose
        standard library chains a hash map's entries in one list). Every build registers in
        this order, so a parameter has the same index in every format.
    */
    constexpr std::array<RegisteredParameter, KSManager::numAutomationParameters> registrationOrder {{
        { 6, K::mute }, { 6, K::link }, { 5, K::link }, { 5, K::solo },
        { 4, K::solo }, { 3, K::link }, { 3, K::mute }, { 4, K::link },
        { 3, K::solo }, { 6, K::solo }, { 2, K::solo }, { 2, K::mute },
        { 5, K::mute }, { 4, K::mute }, { 2, K::link }, { 1, K::link },
        { 0, K::diceMode }, { 1, K::mute }, { 1, K::solo }, { 0, K::riff },
        { 0, K::triggerMode }, { 6, K::rootNotes }, { 6, K::shuffle }, { 6, K::motionDirection },
        { 6, K::steps }, { 5, K::infinityActive }, { 4, K::motionDirection }, { 6, K::scaleRoot },
        { 6, K::densityBypass }, { 5, K::rootNotes }, { 6, K::staccatoNotes }, { 6, K::densityNoteAmount },
        { 6, K::infinityMode }, { 5, K::shuffle }, { 6, K::infinityActive }, { 5, K::motionDirection },
        { 3, K::motionDirection }, { 4, K::infinityActive }, { 5, K::scaleRoot }, { 5, K::densityBypass },
        { 5, K::steps }, { 4, K::rootNotes }, { 5, K::staccatoNotes }, { 5, K::densityNoteAmount },
        { 6, K::legatoNotes }, { 5, K::infinityMode }, { 4, K::shuffle }, { 2, K::motionDirection },
        { 3, K::infinityActive }, { 4, K::scaleRoot }, { 6, K::bendNoteAmount }, { 1, K::infinityCounter },
        { 4, K::bendBypass }, { 4, K::densityBypass }, { 4, K::steps }, { 3, K::rootNotes },
        { 4, K::staccatoNotes }, { 1, K::complexity }, { 5, K::quantization }, { 4, K::densityNoteAmount },
        { 5, K::legatoNotes }, { 4, K::infinityMode }, { 6, K::repeatNotes }, { 3, K::shuffle },
        { 5, K::infinityCounter }, { 3, K::infinityMode }, { 4, K::legatoNotes }, { 1, K::motionDirection },
        { 3, K::scaleRoot }, { 2, K::infinityActive }, { 3, K::quantization }, { 3, K::densityBypass },
        { 3, K::densityNoteAmount }, { 5, K::bendNoteAmount }, { 3, K::bendBypass }, { 4, K::infinityCounter },
        { 2, K::scaleRoot }, { 1, K::infinityActive }, { 2, K::quantization }, { 2, K::infinityMode },
        { 3, K::legatoNotes }, { 5, K::complexity }, { 3, K::repeatNotes }, { 1, K::repeatNotes },
        { 3, K::complexity }, { 6, K::infinityCounter }, { 4, K::quantization }, { 3, K::steps },
        { 2, K::rootNotes }, { 3, K::staccatoNotes }, { 1, K::quantization }, { 1, K::infinityMode },
        { 2, K::legatoNotes }, { 3, K::infinityCounter }, { 6, K::bendBypass }, { 1, K::rootNotes },
        { 2, K::staccatoNotes }, { 2, K::steps }, { 2, K::densityBypass }, { 2, K::densityNoteAmount },
        { 4, K::bendNoteAmount }, { 2, K::bendBypass }, { 4, K::complexity }, { 2, K::repeatNotes },
        { 6, K::quantization }, { 2, K::complexity }, { 1, K::legatoNotes }, { 2, K::infinityCounter },
        { 5, K::bendBypass }, { 1, K::staccatoNotes }, { 1, K::steps }, { 1, K::bendNoteAmount },
        { 6, K::complexity }, { 4, K::repeatNotes }, { 1, K::shuffle }, { 1, K::bendBypass },
        { 3, K::bendNoteAmount }, { 1, K::densityBypass }, { 1, K::densityNoteAmount }, { 5, K::repeatNotes },
        { 2, K::shuffle }, { 2, K::bendNoteAmount }, { 1, K::scaleRoot },
    }};

    /** Every parameter's command is one of the MIDI command list (the keys come from it). */
    constexpr bool everyParameterCommandListed() noexcept
    {
        // Global entries have lane number 0 and are passed as lane 0, since subtracting one would
        // wrap round in the unsigned type. Their command does not depend on the lane.
        for (const auto& entry : registrationOrder)
            if (parameterCommand (entry.kind, static_cast<std::uint8_t> (entry.laneNumber > 0 ? entry.laneNumber - 1 : 0)) == noMidiCommand)
                return false;

        return true;
    }

    // An unlisted identifier would give its parameter the key noMidiCommand, and several of those
    // would compete for one entry in a map.
    static_assert (everyParameterCommandListed());

    /** Each of the 123 parameters (three global ones, twenty per lane) appears exactly once. */
    constexpr bool registersEveryParameterOnce() noexcept
    {
        // One counter for each pair of lane number and kind, with row 0 for the global parameters.
        // With six lanes that is 7 x 23 = 161 counters, of which 3 + 6 x 20 = 123 are valid pairs;
        // the check on global below rejects the other 38.
        int seen[KSManager::numSequencers + 1][static_cast<int> (K::rootNotes) + 1] {};

        for (const auto& entry : registrationOrder)
        {
            // A global kind must have lane number 0 and a lane kind must not. { 0, K::steps } and
            // { 2, K::riff } would both fail here.
            const bool global = entry.kind <= K::riff;

            if (entry.laneNumber > KSManager::numSequencers || global != (entry.laneNumber == 0))
                return false;

            // Counting repeats is enough to find gaps too: with 123 entries, all valid and all
            // different, no pair can be left out. A table with too few rows also fails, because
            // the entries left over are zeroed, read as { 0, triggerMode } and repeat that
            // parameter.
            if (++seen[entry.laneNumber][static_cast<int> (entry.kind)] != 1)
                return false;
        }

        return true;
    }

    static_assert (registersEveryParameterOnce());

    /** A lane getter for a parameter, read under the lane lock: the host asks on its own
        threads while the audio thread's commands may be changing the value.
    */
    template <typename Read>
    auto readLocked (const KSSequencer& lane, Read&& read)
    {
        // The lock is held until read has returned. The plain auto return type makes the result a
        // copy, so the caller keeps no reference to lane data after the lock is released.
        const KSRecursiveLock::ScopedLockType sl (lane.getLock());
        return read();
    }

    /** Tells the host the parameter's current value (KSExposedParameter::pushCurrentValueToHost).
        A change that came from the host's own setValue of this parameter is not pushed back:
        the host knows it, and a gesture would make a host in touch or latch mode record over
        its automation. Allocates nothing.
    */
    void pushToHost (KSExposedParameter& parameter)
    {
        // The flag is asked of this parameter alone. If a host change to one parameter alters
        // another as a consequence, the other one is still pushed.
        if (! parameter.isApplyingHostValue())
            parameter.pushCurrentValueToHost();
    }
}

//==============================================================================
void KSManager::setupAutomationParameters()
{
    // A second run would find the keys taken: emplace keeps the old entry, so the new parameters
    // would not enter the maps.
    jassert (exposedParameters.empty() && exposedRiffParameters.empty());

    // The pointer stays null without a processor, and then nothing is created. Both maps remain
    // empty, so the lookups return null and the update methods do nothing.
    auto* host = processor != nullptr ? processor->getParameterHost() : nullptr;

    // The standalone application exposes no parameters.
    if (host == nullptr || host->wrapperType == juce::AudioProcessor::wrapperType_Standalone)
        return;

    // The layout of the hash maps has no influence on what the host sees. They serve lookups only,
    // and the order comes from registrationOrder.
    exposedParameters.max_load_factor (1.0f);
    exposedRiffParameters.max_load_factor (1.0f);

    // The labels of the trigger mode (KSSequencerMode), the dice mode, the infinity modes,
    // the motions, the keys 0-11 and the note lengths (KSNoteLength 0-13), by model value.
    const std::array<juce::String, 2> sequencerModeLabels { "Playback", "Keyboard" };
    // Labels are matched by position with the list of values given to createEnumParameter below,
    // so the two lists must keep the same order.
    const std::array<juce::String, 3> diceModeLabels { "Random", "Remix", "Smart" };
    const std::array<juce::String, 3> infinityModeLabels { infinityModeNames[0], infinityModeNames[1], infinityModeNames[2] };
    const std::array<juce::String, 3> motionLabels { motionNames[0], motionNames[1], motionNames[2] };
    const juce::StringArray keyLabels { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    // The position is the note length itself: 0 reads "4/1", 9 reads "1/16" and 13 reads "1/64".
    // Inserting a label would rename all the lengths after it.
    const juce::StringArray quantizationLabels { "4/1", "2/1", "1/1", "1/2", "1/2T", "1/4", "1/4T",
                                                 "1/8", "1/8T", "1/16", "1/16T", "1/32", "1/32T", "1/64" };

    // The parameters are owned here only until each is handed to the processor below.
    std::vector<std::unique_ptr<KSExposedParameter>> created;
    created.reserve (numAutomationParameters);

    // Files a parameter in the map that its kind belongs to and keeps it in created for the time
    // being. The order of the calls to add does not matter to the host.
    const auto add = [&] (ParameterKind kind, std::uint8_t lane, std::unique_ptr<KSExposedParameter> parameter)
    {
        const auto command = parameterCommand (kind, lane);

        if (kind < firstRiffParameterKind)
            exposedParameters.emplace (command, parameter.get());
        else
            exposedRiffParameters.emplace (RiffParameterKey { command, lane }, parameter.get());

        // Moving the unique_ptr leaves the parameter at its address, so the raw pointer just
        // stored in the map stays valid.
        created.push_back (std::move (parameter));
    };

    add (K::triggerMode, 0,
         KSExposedParameter::createEnumParameter<std::uint8_t, 2> ("Trigger Mode", 0, { 0, 1 }, sequencerModeLabels,
                                                                   [this] (std::uint8_t mode) { setSequencerModeFromHost (mode); },
                                                                   [this] { return getSequencerModeForHost(); }));
    // The setter goes through setDiceMode, while the getter only loads the atomic and so needs no
    // lock when the host asks from another thread.
    add (K::diceMode, 0,
         KSExposedParameter::createEnumParameter<KSDiceMode, 3> ("Dice Mode", 0,
                                                                 { KSDiceMode::random, KSDiceMode::remix, KSDiceMode::smart },
                                                                 diceModeLabels,
                                                                 [this] (KSDiceMode mode) { setDiceMode (mode); },
                                                                 [this] { return diceMode.load (std::memory_order_relaxed); }));
    // The host counts riffs from 1 to 6 and the model from 0 to 5. A host value of 3 selects riff
    // index 2, and the getter adds the one back to report 3.
    add (K::riff, 0,
         KSExposedParameter::createRangedParameter ("Riff", 1, { 1, 6 },
                                                    [this] (std::uint8_t riff) { setSelectedRiff (static_cast<std::uint8_t> (riff - 1)); },
                                                    [this] { return static_cast<std::uint8_t> (selectedRiff.load (std::memory_order_relaxed) + 1); }));

    // Each lane must already exist, because its address and that of its dice are captured in the
    // setters and getters. Those pointers are used for as long as the parameters live, so a lane
    // must not be replaced by a new object after this.
    for (std::uint8_t i = 0; i < numSequencers; ++i)
    {
        auto* lane = sequencers[i].get();
        auto* dice = &lane->getDice();
        const auto prefix = "Riff " + juce::String (i + 1) + " ";

        // This helper and ranged capture by reference, the loop variable included, and are called
        // only within the same pass of the loop. The setters and getters are kept for longer, so
        // they capture the lane and dice pointers by value.
        const auto onOff = [&] (ParameterKind kind, const char* suffix, bool defaultOn, bool isMeta,
                                std::function<void (bool)> setter, std::function<bool()> getter)
        {
            add (kind, i, KSExposedParameter::createBoolParameter (prefix + suffix, defaultOn, std::move (setter), std::move (getter), isMeta));
        };

        const auto ranged = [&] (ParameterKind kind, const char* suffix, std::uint8_t defaultValue,
                                 std::pair<std::uint8_t, std::uint8_t> range,
                                 std::function<void (std::uint8_t)> setter, std::function<std::uint8_t()> getter)
        {
            add (kind, i, KSExposedParameter::createRangedParameter (prefix + suffix, defaultValue, range, std::move (setter), std::move (getter)));
        };

        const auto percent = std::pair<std::uint8_t, std::uint8_t> { 0, 100 };

        // Of the on/off parameters, solo and mute alone pass true for isMeta, the mark that tells
        // a host that a parameter may change others as well.
        onOff (K::solo, "Solo", false, true, [lane] (bool on) { lane->setSolo (on, true); }, [lane] { return readLocked (*lane, [lane] { return lane->isSoloed(); }); });
        onOff (K::mute, "Mute", false, true, [lane] (bool on) { lane->setMute (on, true); }, [lane] { return readLocked (*lane, [lane] { return lane->isMuted(); }); });
        onOff (K::link, "Link", false, false, [lane] (bool on) { lane->setLink (on); }, [lane] { return readLocked (*lane, [lane] { return lane->isLinked(); }); });

        add (K::infinityMode, i,
             KSExposedParameter::createEnumParameter<KSInfinityMode, 3> (prefix + "Infinity Mode", 0,
                                                                         { KSInfinityMode::infinity, KSInfinityMode::disintegration, KSInfinityMode::grow },
                                                                         infinityModeLabels,
                                                                         [lane] (KSInfinityMode mode) { lane->setInfinityMode (mode); },
                                                                         [lane] { return readLocked (*lane, [lane] { return lane->getInfinityMode(); }); }));
        // The lower bound is 1 here and for the steps below, so the host has no position that
        // stands for a count of zero.
        ranged (K::infinityCounter, "Infinity Counter", 1, { 1, 16 },
                [lane] (std::uint8_t count) { lane->setInfinitySteps (count); }, [lane] { return readLocked (*lane, [lane] { return lane->getInfinitySteps(); }); });
        onOff (K::infinityActive, "Infinity Active", false, false,
               [lane] (bool on) { lane->setInfinityActive (on); }, [lane] { return readLocked (*lane, [lane] { return lane->isInfinityActive(); }); });
        ranged (K::complexity, "Complexity", 0, percent,
                [dice] (std::uint8_t value) { dice->setRiffComplexity (value); }, [dice] { return dice->getRiffComplexity(); });
        onOff (K::repeatNotes, "Repeat Notes", true, false,
               [dice] (bool on) { dice->setRepeatNotes (on); }, [dice] { return dice->isRepeatNotes(); });
        ranged (K::staccatoNotes, "Staccato Notes", 0, percent,
                [dice] (std::uint8_t value) { dice->setStaccatoStepsPercent (value); }, [dice] { return dice->getStaccatoStepsPercent(); });
        ranged (K::legatoNotes, "Legato Notes", 0, percent,
                [dice] (std::uint8_t value) { dice->setLegatoStepsPercent (value); }, [dice] { return dice->getLegatoStepsPercent(); });
        ranged (K::densityNoteAmount, "Density Note Amount", 0, percent,
                [dice] (std::uint8_t value) { dice->setDensityStepsPercent (value); }, [dice] { return dice->getDensityStepsPercent(); });
        onOff (K::densityBypass, "Density Bypass", false, false,
               [lane] (bool on) { lane->setBypassDensity (on); }, [lane] { return readLocked (*lane, [lane] { return lane->isBypassDensity(); }); });
        ranged (K::bendNoteAmount, "Bend Note Amount", 0, percent,
                [dice] (std::uint8_t value) { dice->setBendStepsPercent (value); }, [dice] { return dice->getBendStepsPercent(); });
        onOff (K::bendBypass, "Bend Bypass", false, false,
               [lane] (bool on) { lane->setBypassBend (on); }, [lane] { return readLocked (*lane, [lane] { return lane->isBypassBend(); }); });
        // The value of a choice parameter is the index of its label, so the setter receives the
        // key directly: 0 for "C" up to 11 for "B".
        add (K::scaleRoot, i,
             KSExposedParameter::createChoiceParameter (prefix + "Scale Root", 0, keyLabels,
                                                        [lane] (std::uint8_t key) { lane->setKey (key); },
                                                        [lane] { return readLocked (*lane, [lane] { return lane->getScale().getKey(); }); }));
        add (K::quantization, i,
             KSExposedParameter::createChoiceParameter (prefix + "Quantization", KSNoteLengths::sixteenth, quantizationLabels,
                                                        [lane] (KSNoteLength q) { lane->setQuantization (q, true); },
                                                        [lane] { return readLocked (*lane, [lane] { return lane->getQuantization(); }); }));
        ranged (K::steps, "Steps", 1, { 1, 64 },
                [lane] (std::uint8_t count) { lane->setStepsCount (count); }, [lane] { return readLocked (*lane, [lane] { return lane->getStepsCount(); }); });
        add (K::motionDirection, i,
             KSExposedParameter::createEnumParameter<KSMotion, 3> (prefix + "Motion Direction", 0,
                                                                   { KSMotion::forward, KSMotion::backwards, KSMotion::pingPong },
                                                                   motionLabels,
                                                                   [lane] (KSMotion motion) { lane->setMotion (motion, true); },
                                                                   [lane] { return readLocked (*lane, [lane] { return lane->getMotion(); }); }));
        ranged (K::shuffle, "Shuffle", 0, percent,
                [lane] (std::uint8_t amount) { lane->setShuffle (amount, true); }, [lane] { return readLocked (*lane, [lane] { return lane->getShuffle(); }); });
        ranged (K::rootNotes, "Root Notes", 20, percent,
                [dice] (std::uint8_t value) { dice->setRootNotesPercent (value); }, [dice] { return dice->getRootNotesPercent(); });
    }

    jassert (created.size() == numAutomationParameters);
    // This finds duplicate keys, which the count of created parameters cannot show: emplace
    // ignores a key that is already present, so the sum of the two maps would fall short.
    jassert (exposedParameters.size() + exposedRiffParameters.size() == numAutomationParameters);

    // Finds the parameter of a table entry by the same command and the same division of kinds that
    // add used to file it. The two must stay in step, or the lookup returns null.
    const auto registered = [this] (const RegisteredParameter& entry) -> KSExposedParameter*
    {
        const auto lane = static_cast<std::uint8_t> (entry.laneNumber == 0 ? 0 : entry.laneNumber - 1);
        const auto command = parameterCommand (entry.kind, lane);

        return entry.kind < firstRiffParameterKind ? getExposedParameter (command)
                                                   : getExposedRiffParameter (command, lane);
    };

    // Ownership passes to the processor, in the fixed order; the maps keep referring to them.
    for (const auto& entry : registrationOrder)
    {
        // The host numbers parameters in the order they are added, so the position in the table
        // becomes the index: { 6, K::mute } is 0 and { 1, K::scaleRoot }, the last entry, is 122.
        auto* parameter = registered (entry);

        for (auto& owned : created)
        {
            // Slots already handed over are null. Testing for that first also matters if the
            // lookup returned null, which would otherwise match an empty slot and pass a null
            // pointer to the processor.
            if (owned != nullptr && owned.get() == parameter)
            {
                // The processor takes ownership of the raw pointer, so release() must give it up
                // here; otherwise created would delete the parameter at the end of the method.
                host->addParameter (owned.release());
                break;
            }
        }
    }

    // Every parameter is in the order exactly once, so none is left here.
    jassert (std::all_of (created.begin(), created.end(), [] (const auto& p) { return p == nullptr; }));
}

// Returns a pointer the caller does not own, or null when the command has no parameter here. Solo,
// mute and link are found here under their full identifier, such as "riff-3-solo".
KSExposedParameter* KSManager::getExposedParameter (KSMidiCommandId commandId) const noexcept
{
    const auto found = exposedParameters.find (commandId);
    return found != exposedParameters.end() ? found->second : nullptr;
}

// The lane index is zero-based, so the steps of riff 3 are found with "steps" and 2. A lane's
// solo, mute and link are not in this map.
KSExposedParameter* KSManager::getExposedRiffParameter (KSMidiCommandId commandId, std::uint8_t laneIndex) const noexcept
{
    const auto found = exposedRiffParameters.find (RiffParameterKey { commandId, laneIndex });
    return found != exposedRiffParameters.end() ? found->second : nullptr;
}

// For the global parameters and the lanes' solo, mute and link. A command without a parameter is
// ignored, so callers need not check whether the plug-in exposes any.
void KSManager::updateParameterValue (KSMidiCommandId commandId)
{
    if (auto* parameter = getExposedParameter (commandId))
        pushToHost (*parameter);
}

// The same for the parameters that share one command across lanes, where the lane index decides
// which riff's value is sent.
void KSManager::updateRiffParameterValue (KSMidiCommandId commandId, std::uint8_t laneIndex)
{
    if (auto* parameter = getExposedRiffParameter (commandId, laneIndex))
        pushToHost (*parameter);
}

//==============================================================================
std::uint8_t KSManager::getSequencerModeForHost() const noexcept
{
    // The mode is kept by the performance manager, not here, so that object must exist before the
    // host first reads this parameter.
    return static_cast<std::uint8_t> (performanceManager->getSequencerMode());
}

// Turns the number from getSequencerModeForHost back into the enum without a range check. The
// values come from the parameter's own list, which holds 0 and 1; another caller must keep to
// these.
void KSManager::setSequencerModeFromHost (std::uint8_t mode)
{
    // An unchanged mode does nothing, a changed one is stored and pushed as "trigger-mode".
    performanceManager->setSequencerMode (static_cast<KSSequencerMode> (mode));
}
