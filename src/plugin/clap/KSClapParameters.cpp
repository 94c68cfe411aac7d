/*
 * Maps the processor's parameters to CLAP parameters and carries values and gestures both ways.
 * The constructor fixes one entry per parameter, and the id lookup, the value conversions and the
 * pending slots all share that entry's index. A host value goes in through applyHostValue, which
 * notifies the parameter's listeners while a thread flag is raised. A change in the processor is
 * only noted, as atomic flags in the parameter's slot; sendPendingChanges later turns the flags
 * into output events. Slots merge changes, so of several values noted between two sends the host
 * gets the last.
 */
#include "plugin/clap/KSClapParameters.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
    // JUCE reports a very large step count for a continuous parameter; a count above this limit is
    // treated as continuous.
    constexpr int maximumSteps = 1 << 20;

    // Per thread, so a change made on another thread at the same moment is not mistaken for the
    // host's.
    thread_local bool applyingHostValue = false;

    /** 31-bit FNV-1a of a parameter's string id: the same id gives the same number in every
        build and on every platform. */
    clap_id hashParameterId (const juce::String& id) noexcept
    {
        uint32_t hash = 2166136261u;

        for (auto* p = id.toRawUTF8(); *p != 0; ++p)
        {
            hash ^= static_cast<uint8_t> (*p);
            hash *= 16777619u;
        }

        // Clearing the top bit keeps the id below CLAP_INVALID_ID, which has all bits set.
        return hash & 0x7fffffffu;
    }
}

//==============================================================================
KSClapParameters::KSClapParameters (juce::AudioProcessor& processor)
{
    const auto& parameters = processor.getParameters();
    entries.reserve ((size_t) parameters.size());

    for (int i = 0; i < parameters.size(); ++i)
    {
        auto* parameter = parameters.getUnchecked (i);
        Entry entry;
        entry.parameter = parameter;

        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter))
            entry.id = hashParameterId (withId->getParameterID());
        else
            entry.id = static_cast<clap_id> (i);

        const auto steps = parameter->getNumSteps();
        // 0 marks a continuous parameter. A stepped one has at least 2 steps, so the divisions by
        // steps - 1 never divide by zero.
        entry.steps = steps >= 2 && steps <= maximumSteps ? steps : 0;

        entries.push_back (entry);
    }

    // Unique ids: a collision moves the later parameter to the next free number.
    for (size_t i = 0; i < entries.size(); ++i)
    {
        auto taken = [this, i] (clap_id id)
        {
            return std::any_of (entries.begin(), entries.begin() + (std::ptrdiff_t) i, [id] (const Entry& e) { return e.id == id; });
        };

        // Only earlier entries are compared, so the first holder keeps its id: 7, 7, 8 becomes 7,
        // 8, 9. The mask wraps 0x7fffffff round to 0.
        while (taken (entries[i].id) || entries[i].id == CLAP_INVALID_ID)
            entries[i].id = (entries[i].id + 1) & 0x7fffffffu;
    }

    idToIndex.reserve (entries.size());

    for (size_t i = 0; i < entries.size(); ++i)
        idToIndex.emplace_back (entries[i].id, (int) i);

    // Sorted by id for the binary search in indexOf. The entries must not move from here on, as
    // getInfo hands out their addresses as cookies.
    std::sort (idToIndex.begin(), idToIndex.end());
    pending = std::make_unique<Pending[]> (entries.size());
}

int KSClapParameters::indexOf (clap_id id) const noexcept
{
    // Real indices start at 0, so the pair (id, -1) sorts just before the entry with that id, and
    // lower_bound lands on it if it exists.
    const auto it = std::lower_bound (idToIndex.begin(), idToIndex.end(), std::make_pair (id, -1));
    return it != idToIndex.end() && it->first == id ? it->second : -1;
}

int KSClapParameters::indexOf (const clap_event_param_value_t& event) const noexcept
{
    // The cookie is the entry's address, given to the host in getInfo.
    if (event.cookie != nullptr)
    {
        const auto* entry = static_cast<const Entry*> (event.cookie);

        // The entry is read only once the address is known to lie in the array; a cookie that
        // fails either test falls back to the search by id.
        if (entry >= entries.data() && entry < entries.data() + entries.size() && entry->id == event.param_id)
            return static_cast<int> (entry - entries.data());
    }

    return indexOf (event.param_id);
}

bool KSClapParameters::getInfo (uint32_t index, clap_param_info_t& info) const
{
    if (index >= count())
        return false;

    const auto& entry = entries[index];
    auto& parameter = *entry.parameter;

    std::memset (&info, 0, sizeof (info));
    info.id = entry.id;
    info.cookie = const_cast<Entry*> (&entry);

    info.flags = 0;

    if (parameter.isAutomatable())
        info.flags |= CLAP_PARAM_IS_AUTOMATABLE;

    if (entry.steps > 0)
    {
        info.flags |= CLAP_PARAM_IS_STEPPED;
        info.min_value = 0.0;
        // Stepped parameters use whole step numbers: 5 steps give the range 0 to 4.
        info.max_value = entry.steps - 1;
    }
    else
    {
        info.min_value = 0.0;
        info.max_value = 1.0;
    }

    info.default_value = toClap ((int) index, parameter.getDefaultValue());
    // Cut at a character boundary: the host never sees half a UTF-8 sequence.
    parameter.getName (CLAP_NAME_SIZE - 1).copyToUTF8 (info.name, sizeof (info.name));
    return true;
}

// With 5 steps, 0.3 becomes round (1.2) = 1; a continuous value is only clamped to 0..1.
double KSClapParameters::toClap (int index, float normalised) const noexcept
{
    const auto value = juce::jlimit (0.0, 1.0, (double) normalised);
    const auto steps = entries[(size_t) index].steps;
    return steps > 0 ? std::round (value * (steps - 1)) : value;
}

float KSClapParameters::toNormalised (int index, double clapValue) const noexcept
{
    // NaN and both infinities become the minimum, since clamping alone would let NaN through.
    if (! std::isfinite (clapValue))
        clapValue = 0.0;

    const auto steps = entries[(size_t) index].steps;

    // Rounds before clamping: with 5 steps, 3.4 gives 3 / 4 = 0.75 and 9 gives 4 / 4 = 1.
    if (steps > 0)
        return static_cast<float> (juce::jlimit (0.0, (double) (steps - 1), std::round (clapValue)) / (steps - 1));

    return static_cast<float> (juce::jlimit (0.0, 1.0, clapValue));
}

juce::String KSClapParameters::valueToText (int index, double clapValue) const
{
    auto& parameter = getParameter (index);
    auto text = parameter.getText (toNormalised (index, clapValue), CLAP_NAME_SIZE - 1);
    const auto label = parameter.getLabel();

    if (label.isNotEmpty())
        text << " " << label;

    return text;
}

bool KSClapParameters::textToValue (int index, const juce::String& text, double& clapValue) const
{
    auto& parameter = getParameter (index);
    auto trimmed = text.trim();
    const auto label = parameter.getLabel();

    // Undoes the label added by valueToText: with the label "%", "50 %" is parsed as "50". Text
    // holding nothing but the label fails and leaves clapValue untouched.
    if (label.isNotEmpty() && trimmed.endsWith (label))
        trimmed = trimmed.dropLastCharacters (label.length()).trimEnd();

    if (trimmed.isEmpty())
        return false;

    clapValue = toClap (index, parameter.getValueForText (trimmed));
    return true;
}

//==============================================================================
void KSClapParameters::applyHostValue (int index, double clapValue)
{
    auto& parameter = getParameter (index);
    const auto normalised = toNormalised (index, clapValue);

    // Listeners run inside this call and can ask isApplyingHostValue whether the change came from
    // the host. Restoring the previous state, not false, keeps the flag raised for an outer call
    // when a listener causes a nested one.
    const auto previous = std::exchange (applyingHostValue, true);
    parameter.setValue (normalised);
    parameter.sendValueChangedMessageToListeners (normalised);
    applyingHostValue = previous;
}

bool KSClapParameters::isApplyingHostValue() noexcept
{
    return applyingHostValue;
}

//==============================================================================
void KSClapParameters::markPending (int index, uint8_t flag) noexcept
{
    if (index < 0 || index >= (int) entries.size())
        return;

    // The slot's flags are set before anyPending, while the sender clears anyPending before it
    // takes the flags. A change arriving during a send is therefore either picked up by it or
    // leaves anyPending set for the next one.
    pending[(size_t) index].flags.fetch_or (flag, std::memory_order_acq_rel);
    anyPending.store (true, std::memory_order_release);
}

void KSClapParameters::noteValueChanged (int index, float normalised) noexcept
{
    if (index < 0 || index >= (int) entries.size())
        return;

    // Stored before the flag: the flag's release order makes this value visible to the sender that
    // takes the flag.
    pending[(size_t) index].value.store (normalised, std::memory_order_relaxed);
    markPending (index, pendingValue);
}

void KSClapParameters::noteGestureBegin (int index) noexcept
{
    // Set before the flag, so a sender that takes the begin sees this state or a newer one.
    if (index >= 0 && index < (int) entries.size())
        pending[(size_t) index].processorOpen.store (true, std::memory_order_release);

    markPending (index, pendingBegin);
}

void KSClapParameters::noteGestureEnd (int index) noexcept
{
    if (index >= 0 && index < (int) entries.size())
        pending[(size_t) index].processorOpen.store (false, std::memory_order_release);

    markPending (index, pendingEnd);
}

// For each slot, hostOpen records which gesture state the host has been told and processorOpen the
// state the processor is in; the events sent bring the first in line with the second. A begin,
// value and end noted since the last call go out as begin, value, end in one pass. During a longer
// drag, later calls send values alone until the end is noted.
void KSClapParameters::sendPendingChanges (const clap_output_events_t& out, uint32_t time) noexcept
{
    if (! anyPending.exchange (false, std::memory_order_acq_rel))
        return;

    for (size_t i = 0; i < entries.size(); ++i)
    {
        auto& slot = pending[i];
        const auto flags = slot.flags.exchange (0, std::memory_order_acq_rel);

        if (flags == 0)
            continue;

        auto gesture = [&] (uint16_t type)
        {
            clap_event_param_gesture_t event {};
            event.header = { sizeof (event), time, CLAP_CORE_EVENT_SPACE_ID, type, 0 };
            event.param_id = entries[i].id;
            return out.try_push (&out, &event.header);
        };

        auto value = [&]
        {
            clap_event_param_value_t event {};
            event.header = { sizeof (event), time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0 };
            event.param_id = entries[i].id;
            event.cookie = &entries[i];
            // -1 in these four fields addresses the parameter as a whole, not a single note, port,
            // channel or key.
            event.note_id = -1;
            event.port_index = -1;
            event.channel = -1;
            event.key = -1;
            event.value = toClap ((int) i, slot.value.load (std::memory_order_relaxed));
            return out.try_push (&out, &event.header);
        };

        // A begin or end taken with the flags is what the processor did since the last call;
        // the processor's open flag says where it stands now (a change of another thread may
        // fall between the two: then the next call sends the rest).
        const auto processorOpen = slot.processorOpen.load (std::memory_order_acquire);
        bool valueLeft = (flags & pendingValue) != 0;
        bool sent = true;

        // The host's open gesture ended in the processor (a begin comes only after its end).
        if (slot.hostOpen && (flags & (pendingBegin | pendingEnd)) != 0)
        {
            // The value goes out before the end so that it still falls inside the gesture.
            // valueLeft is cleared only when the push succeeds.
            if (valueLeft)
                valueLeft = ! (sent = value());

            if (sent && (sent = gesture (CLAP_EVENT_PARAM_GESTURE_END)))
                slot.hostOpen = false;
        }

        if (sent && ! slot.hostOpen && (flags & pendingBegin) != 0)
        {
            if ((sent = gesture (CLAP_EVENT_PARAM_GESTURE_BEGIN)))
                slot.hostOpen = true;

            if (sent && valueLeft)
                valueLeft = ! (sent = value());

            // The gesture has already ended in the processor, so it is closed here as well;
            // otherwise it stays open for later calls.
            if (sent && ! processorOpen && (sent = gesture (CLAP_EVENT_PARAM_GESTURE_END)))
                slot.hostOpen = false;
        }

        if (sent && valueLeft)
            valueLeft = ! (sent = value());

        if (! sent)
        {
            // The host's queue is full: what is left of this change (and everything after it)
            // goes with the next call.
            uint8_t left = valueLeft ? pendingValue : 0;

            // The flags were already taken, so the unsent part is rebuilt from the two open
            // states. If begin went out but the value of a finished gesture did not, value and end
            // are left; if begin itself failed, begin and end both return. With both sides open no
            // gesture flag is needed.
            if (slot.hostOpen && ! processorOpen)
                left |= pendingEnd;
            else if (! slot.hostOpen && processorOpen)
                left |= pendingBegin;
            else if (! slot.hostOpen && (flags & pendingBegin) != 0 && ! processorOpen)
                left |= pendingBegin | pendingEnd;

            // Merged, not stored, because another thread may have set new flags since they were
            // taken. The value needs no restoring: the slot still holds the newest one.
            slot.flags.fetch_or (left, std::memory_order_acq_rel);
            anyPending.store (true, std::memory_order_release);
            return;
        }
    }
}
