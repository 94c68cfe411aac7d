/*
 * Checks the table that binds MIDI notes and controllers to commands: learning, dispatch, the live
 * setters, and loading from the two stored forms. RecordingMapping replaces the execution of
 * commands with a log, so a test sees what an incoming message would run. The rules checked
 * throughout are that a command holds at most one number, and that a note or controller number
 * belongs to at most one command; expectConsistent() tests both from either side. Later tests
 * compare a bulk load with the same rows passed through the live setters. Changes made off the
 * message thread take effect at once, but listeners hear of them when
 * deliverPendingNotifications() runs.
 */
#include "MidiStateSupport.h"
#include "MidiTestSupport.h"

#include "generation/neondrive/AllocationCounter.h"

#include <gtest/gtest.h>

#include <thread>

using namespace miditest;

namespace
{
    const auto muteRiff1 = midiCommandIdOf ("riff-1-mute");      // a note may trigger it
    const auto soloRiff2 = midiCommandIdOf ("riff-2-solo");
    const auto synthVolume = midiCommandIdOf ("synth-volume");   // controllers only
    // An id that midiCommandList does not hold. Learning refuses it, while stored rows may bind
    // it.
    constexpr KSMidiCommandId unlisted = 0x12345678u;

    /** A mapping that records what it executes: "key <row> on|off", "cc <row> <value>". */
    class RecordingMapping final : public KSMidiMapping
    {
    public:
        using KSMidiMapping::KSMidiMapping;

        // Logs the call instead of running the command. The size check keeps push_back inside the
        // reserved room, since one test calls this on a thread where allocations are counted.
        void keyPressed (KSMidiCommandId id, bool on) override
        {
            if (executed.size() < executed.capacity())
                executed.push_back ({ id, true, on ? 1 : 0 });
        }

        void controllerValueChanged (KSMidiCommandId id, std::uint8_t value) override
        {
            if (executed.size() < executed.capacity())
                executed.push_back ({ id, false, value });
        }

        struct Execution
        {
            KSMidiCommandId id;
            bool key;
            int value;

            bool operator== (const Execution&) const = default;
        };

        // Reserved once at construction. When the 256 places are used up, further executions go
        // unrecorded and nothing grows.
        std::vector<Execution> executed = [] { std::vector<Execution> v; v.reserve (256); return v; }();
    };

    // Keeps the two kinds of notification apart, so a test can require one whole-map call and no
    // single-command calls.
    class RecordingListener final : public KSMidiMapping::Listener
    {
    public:
        void midiMappingUpdated (KSMidiCommandId id) override  { updated.push_back (id); }
        void midiMapUpdated() override                          { ++mapUpdates; }

        std::vector<KSMidiCommandId> updated;
        int mapUpdates = 0;
    };

    juce::MidiMessage noteOn (int channel, int note, int velocity)  { return juce::MidiMessage::noteOn (channel, note, (juce::uint8) velocity); }
    juce::MidiMessage cc (int channel, int controller, int value)   { return juce::MidiMessage::controllerEvent (channel, controller, value); }

    // The mapping under test is separate from the one inside the model. The rig comes first
    // because the mapping is built from its model, and so it is also destroyed last.
    struct MappingRig
    {
        Rig rig;
        RecordingMapping mapping { *rig.model };
    };

    /** Every binding agrees with both tables, and no command holds two numbers. */
    void expectConsistent (const KSMidiMapping& mapping)
    {
        // From number to command and back: this finds a table entry whose command believes it has
        // another number, and one command sitting on two numbers of a table. Unlisted ids are
        // reached by this loop alone.
        for (int n = 0; n < 128; ++n)
        {
            const auto number = static_cast<std::uint8_t> (n);

            if (const auto id = mapping.getCommandForKey (number); id != noMidiCommand)
            {
                EXPECT_EQ (mapping.getKeyForCommandId (id), number);
            }

            if (const auto id = mapping.getCommandForCC (number); id != noMidiCommand)
            {
                EXPECT_EQ (mapping.getCCForCommandId (id), number);
            }
        }

        // From command to number: this finds a record whose place in the table is empty or held by
        // another command.
        for (const auto& command : midiCommandList)
        {
            const auto record = mapping.getMapping (command.id);
            // In a helper, a failed ASSERT leaves the helper and not the calling test.
            ASSERT_TRUE (record.has_value());

            if (record->number != KSMidiMapping::unbound)
            {
                const auto holder = record->isKey ? mapping.getCommandForKey (record->number) : mapping.getCommandForCC (record->number);
                EXPECT_EQ (holder, command.id) << command.identifier;
            }
        }
    }
}

//==============================================================================
TEST (KSMidiMapping, learningBindsTheArmedCommandAndStaysArmed)
{
    // Learning stays on after a binding, so a user may try several keys and the last one holds.
    // While it is on, the message binds and is consumed but runs nothing.
    MappingRig r;
    auto& m = r.mapping;
    m.learnTarget = muteRiff1;

    EXPECT_TRUE (m.handleControlMessage (noteOn (1, 60, 100)));
    EXPECT_EQ (m.getKeyForCommandId (muteRiff1), 60);
    EXPECT_EQ (m.learnTarget.load(), muteRiff1);
    EXPECT_TRUE (m.executed.empty());

    // The next note moves the binding and frees the old note.
    EXPECT_TRUE (m.handleControlMessage (noteOn (3, 62, 100)));
    EXPECT_EQ (m.getKeyForCommandId (muteRiff1), 62);
    EXPECT_EQ (m.getCommandForKey (60), noMidiCommand);

    // A controller binds it too, and its note binding goes first.
    EXPECT_TRUE (m.handleControlMessage (cc (1, 7, 90)));
    EXPECT_EQ (m.getCCForCommandId (muteRiff1), 7);
    // A command has one record with one kind, so once it is on controller 7 the note getter
    // answers 255, the value for unbound.
    EXPECT_EQ (m.getKeyForCommandId (muteRiff1), 255);
    EXPECT_EQ (m.getCommandForKey (62), noMidiCommand);
    EXPECT_TRUE (m.executed.empty());
    expectConsistent (m);
}

// The limit to controllers applies to learning: a note that cannot be learnt is handled as an
// ordinary note. The live setter does not refuse it, and another test binds this same command to
// note 30.
TEST (KSMidiMapping, aNoteDoesNotBindAControllerOnlyCommand)
{
    MappingRig r;
    auto& m = r.mapping;
    m.learnTarget = synthVolume;

    EXPECT_FALSE (m.handleControlMessage (noteOn (1, 60, 100)));   // nothing holds note 60
    EXPECT_EQ (m.getKeyForCommandId (synthVolume), 255);

    m.setKeyForCommandId (soloRiff2, 60);
    EXPECT_TRUE (m.handleControlMessage (noteOn (1, 60, 100)));    // runs what note 60 holds
    EXPECT_EQ (m.executed, (std::vector<RecordingMapping::Execution> { { soloRiff2, true, 1 } }));

    // An id outside the list is never learnt on the audio thread.
    m.learnTarget = unlisted;
    // The message is not consumed, and no record for the id comes into being.
    EXPECT_FALSE (m.handleControlMessage (cc (1, 9, 1)));
    EXPECT_FALSE (m.getMapping (unlisted).has_value());
}

TEST (KSMidiMapping, boundNotesAndControllersDispatchOnEveryChannel)
{
    MappingRig r;
    auto& m = r.mapping;
    m.setKeyForCommandId (muteRiff1, 36);
    m.setCCForCommandId (synthVolume, 20);

    using E = RecordingMapping::Execution;

    // Gives a message, whether it must be consumed, and what it must run. Program change 36 and
    // pitch wheel 20 reuse the bound numbers, to show that the kind of message is checked before
    // its data.
    const struct
    {
        juce::MidiMessage message;
        bool consumed;
        std::vector<E> executed;
    } cases[] = {
        { noteOn (1, 36, 100), true, { { muteRiff1, true, 1 } } },
        { noteOn (16, 36, 5), true, { { muteRiff1, true, 1 } } },
        { noteOn (1, 36, 0), true, { { muteRiff1, true, 0 } } },                          // velocity 0 is a release
        { juce::MidiMessage::noteOff (9, 36, (juce::uint8) 64), true, { { muteRiff1, true, 0 } } },
        { cc (1, 20, 127), true, { { synthVolume, false, 127 } } },
        { cc (16, 20, 3), true, { { synthVolume, false, 3 } } },
        { noteOn (1, 37, 100), false, {} },                                               // unbound note
        { cc (1, 36, 100), false, {} },                                                   // notes and controllers are apart
        { juce::MidiMessage::programChange (1, 36), false, {} },
        { juce::MidiMessage::pitchWheel (1, 20), false, {} },
    };

    for (const auto& c : cases)
    {
        // Clearing a vector keeps its capacity, and the recorder depends on that to accept the
        // next entries.
        m.executed.clear();
        EXPECT_EQ (m.handleControlMessage (c.message), c.consumed) << describe (c.message);
        EXPECT_EQ (m.executed, c.executed) << describe (c.message);
    }
}

// Taking a number is a change for two commands, the new holder and the former one, and listeners
// must hear about both. Otherwise a display would go on showing the old binding.
TEST (KSMidiMapping, aNumberBindsOneCommandAndItsFormerHolderIsTold)
{
    MappingRig r;
    auto& m = r.mapping;
    RecordingListener listener;
    m.addListener (&listener);

    m.setKeyForCommandId (muteRiff1, 36);
    // Drops the notification from the first binding; with it still there, finding riff-1-mute
    // below would prove nothing.
    listener.updated.clear();
    m.setKeyForCommandId (soloRiff2, 36);

    EXPECT_EQ (m.getKeyForCommandId (muteRiff1), 255);
    EXPECT_EQ (m.getKeyForCommandId (soloRiff2), 36);
    // Looks the ids up instead of comparing the whole log, which leaves the order and repeats of
    // notifications open.
    EXPECT_NE (std::find (listener.updated.begin(), listener.updated.end(), muteRiff1), listener.updated.end());
    EXPECT_NE (std::find (listener.updated.begin(), listener.updated.end(), soloRiff2), listener.updated.end());

    // Getters answer for their own kind only.
    m.setCCForCommandId (synthVolume, 36);
    EXPECT_EQ (m.getKeyForCommandId (synthVolume), 255);
    EXPECT_EQ (m.getCCForCommandId (soloRiff2), 255);
    EXPECT_EQ (m.getKeyForCommandId (soloRiff2), 36);   // note 36 and controller 36 are apart

    // Numbers past 127 are refused and change nothing.
    EXPECT_FALSE (m.setKeyForCommandId (soloRiff2, 128));
    EXPECT_FALSE (m.setCCForCommandId (soloRiff2, 254));
    EXPECT_EQ (m.getKeyForCommandId (soloRiff2), 36);

    m.removeListener (&listener);
    expectConsistent (m);
}

// Changing the kind carries the number over when it is free in the other table. When it is taken,
// the command loses its number and the present holder keeps its own, unlike setKeyForCommandId(),
// which takes the number away.
TEST (KSMidiMapping, switchingBetweenNoteAndControllerKeepsTheNumberOnlyWhenItIsFree)
{
    MappingRig r;
    auto& m = r.mapping;

    m.setCCForCommandId (muteRiff1, 20);
    // Note 20 is free, so controller 20 becomes note 20 and its place among the controllers is
    // given up.
    m.setMappedOnKey (muteRiff1, true);
    EXPECT_EQ (m.getKeyForCommandId (muteRiff1), 20);
    EXPECT_EQ (m.getCommandForCC (20), noMidiCommand);

    m.setCCForCommandId (soloRiff2, 30);
    m.setKeyForCommandId (synthVolume, 30);
    m.setMappedOnKey (soloRiff2, true);                  // note 30 is taken
    // The kind did change to note, but with 255 for no number: note 30 stays with synth-volume,
    // and controller 30 is freed all the same.
    EXPECT_EQ (m.getMapping (soloRiff2), (KSMidiMapping::Mapping { true, 255 }));
    EXPECT_EQ (m.getKeyForCommandId (synthVolume), 30);
    EXPECT_EQ (m.getCommandForCC (30), noMidiCommand);

    // The same kind again: nothing happens, nothing is told.
    RecordingListener listener;
    m.addListener (&listener);
    m.setMappedOnKey (muteRiff1, true);
    EXPECT_TRUE (listener.updated.empty());
    m.removeListener (&listener);
    expectConsistent (m);
}

// Clearing removes the numbers but not the commands' records, and tells listeners once for the
// whole map. It also ends learning, so the next message cannot bind something into the emptied
// map.
TEST (KSMidiMapping, clearDisarmsAndLeavesEveryListedCommandUnbound)
{
    MappingRig r;
    auto& m = r.mapping;
    m.setKeyForCommandId (muteRiff1, 36);
    m.setCCForCommandId (synthVolume, 7);
    m.learnTarget = soloRiff2;

    RecordingListener listener;
    m.addListener (&listener);
    m.clear();
    m.removeListener (&listener);

    EXPECT_EQ (listener.mapUpdates, 1);
    EXPECT_EQ (m.learnTarget.load(), noMidiCommand);
    EXPECT_EQ (m.getCommandForKey (36), noMidiCommand);
    EXPECT_EQ (m.getCommandForCC (7), noMidiCommand);

    const auto saved = stateOf ([&m] (Writer& w) { m.serialize_V2 (w); });
    const auto rows = mappingRowsOf (saved);
    // A save writes a row for each of the 220 listed commands, bound or not, in the order of the
    // list.
    ASSERT_EQ (rows.size(), 220u);

    for (std::size_t i = 0; i < rows.size(); ++i)
    {
        EXPECT_EQ (std::get<0> (rows[i]), midiCommandList[i].id);
        EXPECT_EQ (std::get<2> (rows[i]), 255);
    }

    // The former note binding keeps its kind, unbound.
    EXPECT_EQ (m.getMapping (muteRiff1), (KSMidiMapping::Mapping { true, 255 }));
}

//==============================================================================
TEST (KSMidiMapping, aSavedMappingLoadsIntoAFreshOne)
{
    MappingRig a;
    a.mapping.setKeyForCommandId (muteRiff1, 36);
    a.mapping.setCCForCommandId (synthVolume, 7);
    a.mapping.setCCForCommandId (soloRiff2, 8);
    // Turns controller 8 into note 8 before the save, so the stored row has to carry the kind as
    // well as the number.
    a.mapping.setMappedOnKey (soloRiff2, true);

    const auto saved = stateOf ([&a] (Writer& w) { a.mapping.serialize_V2 (w); });
    EXPECT_EQ (mappingRowsOf (saved).size(), 220u);

    MappingRig b;
    // Armed beforehand to show that a successful load ends learning.
    b.mapping.learnTarget = muteRiff1;
    readFrom (saved, [&b] (const tarn::Reader& r) { b.mapping.deserialize_V2 (r); });

    EXPECT_EQ (b.mapping.learnTarget.load(), noMidiCommand);
    EXPECT_EQ (b.mapping.getKeyForCommandId (muteRiff1), 36);
    EXPECT_EQ (b.mapping.getCCForCommandId (synthVolume), 7);
    EXPECT_EQ (b.mapping.getKeyForCommandId (soloRiff2), 8);
    // Saving again gives identical data, so nothing was lost or reordered on the way.
    EXPECT_EQ (stateOf ([&b] (Writer& w) { b.mapping.serialize_V2 (w); }), saved);

    // A fresh mapping saved and loaded is empty.
    MappingRig c;
    // The stored rows are all unbound, yet they must remove b's earlier bindings: a load replaces
    // the map and does not merge into it.
    readFrom (stateOf ([&c] (Writer& w) { c.mapping.serialize_V2 (w); }), [&b] (const tarn::Reader& r) { b.mapping.deserialize_V2 (r); });

    for (int n = 0; n < 128; ++n)
    {
        EXPECT_EQ (b.mapping.getCommandForKey ((std::uint8_t) n), noMidiCommand);
        EXPECT_EQ (b.mapping.getCommandForCC ((std::uint8_t) n), noMidiCommand);
    }
}

// Rows are applied in order, and a later row wins over an earlier one, just as if a user had made
// the bindings one by one. A row with a number past 127 leaves its command unbound.
TEST (KSMidiMapping, storedRowsFollowTheRulesOfALiveBinding)
{
    MappingRig r;
    auto& m = r.mapping;

    const auto stored = stateOf ([] (Writer& w)
    {
        // Traced: riff-1-mute gets note 36, riff-2-solo takes it, and the last row puts
        // riff-1-mute on controller 9. That is why its note reads 255 below while its controller
        // reads 9.
        writeMappingRows (w, {
            { muteRiff1, 1, 36 },
            { soloRiff2, 1, 36 },        // takes note 36: riff-1-mute ends up unbound
            { synthVolume, 0, 200 },     // no table has 200
            { unlisted, 0, 5 },          // an id outside the list keeps its binding
            { muteRiff1, 0, 9 },         // a second row for one command: the last one holds
        });
    });

    readFrom (stored, [&m] (const tarn::Reader& reader) { m.deserialize_V2 (reader); });

    EXPECT_EQ (m.getKeyForCommandId (soloRiff2), 36);
    EXPECT_EQ (m.getKeyForCommandId (muteRiff1), 255);
    EXPECT_EQ (m.getCCForCommandId (muteRiff1), 9);
    EXPECT_EQ (m.getCCForCommandId (synthVolume), 255);
    EXPECT_EQ (m.getCommandForCC (200), noMidiCommand);
    EXPECT_EQ (m.getCCForCommandId (unlisted), 5);
    EXPECT_EQ (m.getCommandForCC (5), unlisted);
    expectConsistent (m);

    // Learning takes controller 5 from the unlisted id, which then reads and saves unbound.
    m.learnTarget = synthVolume;
    EXPECT_TRUE (m.handleControlMessage (cc (1, 5, 0)));
    EXPECT_EQ (m.getCCForCommandId (unlisted), 255);

    const auto rows = mappingRowsOf (stateOf ([&m] (Writer& w) { m.serialize_V2 (w); }));
    // 220 listed rows and one for the unlisted id at the end. The id keeps a row even after losing
    // its number, so it is not dropped from the saved state.
    ASSERT_EQ (rows.size(), 221u);
    EXPECT_EQ (rows.back(), (MappingRow { unlisted, 0, 255 }));
}

// The rows are read before the map is touched, so an error leaves the old bindings in place. The
// armed command survives too, whereas a successful load would disarm it.
TEST (KSMidiMapping, aDamagedStoredMappingChangesNothing)
{
    MappingRig r;
    auto& m = r.mapping;
    m.setKeyForCommandId (muteRiff1, 36);
    m.learnTarget = soloRiff2;

    const auto missing = stateOf ([] (Writer& w) { w.addProperty (tarn::idOf ("other"), true); });
    // The right name with a value that is not a list of rows, which raises the type error and not
    // the one for an absent entry.
    const auto wrongType = stateOf ([] (Writer& w) { w.addProperty (tarn::idOf ("midiMappings"), true); });

    EXPECT_THROW (readFrom (missing, [&m] (const tarn::Reader& reader) { m.deserialize_V2 (reader); }), tarn::SerializationElementNotFoundError);
    EXPECT_THROW (readFrom (wrongType, [&m] (const tarn::Reader& reader) { m.deserialize_V2 (reader); }), tarn::SerializationElementTypeError);

    EXPECT_EQ (m.getKeyForCommandId (muteRiff1), 36);
    EXPECT_EQ (m.learnTarget.load(), soloRiff2);
}

// In the older form the controller number is part of the element's name and the command id is its
// cId attribute. It holds no notes, and reading it clears the present map first.
TEST (KSMidiMapping, versionOneHoldsControllerBindings)
{
    MappingRig r;
    auto& m = r.mapping;
    m.setKeyForCommandId (muteRiff1, 36);

    // One good element and three to pass over: number 200 is past the tables, CC13 names no
    // command, and "Other" is not a controller element.
    const auto xml = juce::parseXML ("<Mapping>"
                                     "<CC12 cId=\"" + juce::String (soloRiff2) + "\"/>"
                                     "<CC200 cId=\"" + juce::String (muteRiff1) + "\"/>"
                                     "<CC13/>"
                                     "<Other cId=\"" + juce::String (synthVolume) + "\"/>"
                                     "</Mapping>");
    m.deserialize_V1 (xml.get());

    EXPECT_EQ (m.getCCForCommandId (soloRiff2), 12);
    EXPECT_EQ (m.getKeyForCommandId (muteRiff1), 255);    // cleared first; controller 200 binds nothing
    EXPECT_EQ (m.getCCForCommandId (muteRiff1), 255);
    EXPECT_EQ (m.getCommandForCC (13), noMidiCommand);
    EXPECT_EQ (m.getCCForCommandId (synthVolume), 255);

    // Null returns before the clearing step, so controller 12 is still bound.
    m.deserialize_V1 (nullptr);
    EXPECT_EQ (m.getCCForCommandId (soloRiff2), 12);
}

//==============================================================================
TEST (KSMidiMapping, audioThreadLearningIsToldLaterOnTheMessageThreadWithoutAllocating)
{
    // An audio thread may bind and dispatch but must not call listeners or allocate. The change is
    // noted there and passed on when the message thread asks for it.
    MappingRig r;
    auto& m = r.mapping;
    m.setCCForCommandId (soloRiff2, 7);
    m.setKeyForCommandId (muteRiff1, 40);

    RecordingListener listener;
    m.addListener (&listener);
    m.learnTarget = synthVolume;

    // Stays at -1, and so fails the check, if the thread never stores its count.
    int allocations = -1;

    std::thread audio ([&]
    {
        // Counts from inside the thread's function, so what starting the thread allocates is left
        // out.
        EngineTestSupport::ScopedAllocationCount count;
        m.handleControlMessage (cc (1, 7, 64));           // learn: takes controller 7 from riff-2-solo
        // Learning stays armed after a binding, so without this the next two messages would be
        // learnt and not dispatched.
        m.learnTarget = noMidiCommand;
        m.handleControlMessage (noteOn (1, 40, 100));     // dispatch
        m.handleControlMessage (cc (2, 7, 1));
        allocations = count.count();
    });
    audio.join();

    if (EngineTestSupport::allocationCountingAvailable())
    {
        EXPECT_EQ (allocations, 0);
    }

    EXPECT_EQ (m.getCCForCommandId (synthVolume), 7);
    EXPECT_EQ (m.getCCForCommandId (soloRiff2), 255);
    // The note ran riff-1-mute, and the second controller 7 message ran synth-volume, its new
    // holder. The learning message itself ran nothing.
    EXPECT_EQ (m.executed.size(), 2u);
    EXPECT_TRUE (listener.updated.empty());

    // Reports both sides of the change: the command that got controller 7 and the one that lost
    // it.
    m.deliverPendingNotifications();
    EXPECT_NE (std::find (listener.updated.begin(), listener.updated.end(), synthVolume), listener.updated.end());
    EXPECT_NE (std::find (listener.updated.begin(), listener.updated.end(), soloRiff2), listener.updated.end());
    m.removeListener (&listener);
}

// A host may load a state on a thread of its own. The new map is in force when the load returns,
// but the notification waits for the message thread.
TEST (KSMidiMapping, aLoadOnTheHostsThreadIsToldOnceOnTheMessageThread)
{
    MappingRig source;
    source.mapping.setKeyForCommandId (muteRiff1, 36);
    const auto saved = stateOf ([&source] (Writer& w) { source.mapping.serialize_V2 (w); });

    MappingRig r;
    RecordingListener listener;
    r.mapping.addListener (&listener);

    std::thread host ([&] { readFrom (saved, [&r] (const tarn::Reader& reader) { r.mapping.deserialize_V2 (reader); }); });
    host.join();

    // Already bound, while the listener has heard nothing yet.
    EXPECT_EQ (r.mapping.getKeyForCommandId (muteRiff1), 36);
    EXPECT_EQ (listener.mapUpdates, 0);
    r.mapping.deliverPendingNotifications();
    EXPECT_EQ (listener.mapUpdates, 1);
    EXPECT_TRUE (listener.updated.empty());   // one whole-map notification, no single ones
    r.mapping.removeListener (&listener);
}

namespace
{
    using Row = KSMidiMapping::StoredRow;
    // A second unlisted id, so that a case can have two of them in the map at once.
    constexpr KSMidiCommandId otherUnlisted = 0x0badf00du;

    /** What stored rows must give: clear(), then each row through the live setters. */
    void applyByLiveRules (KSMidiMapping& m, const std::vector<Row>& rows)
    {
        // Starting from an empty map gives the reference the same footing as a load, which
        // replaces what was there.
        m.clear();

        for (const auto& row : rows)
        {
            // Rows that name no command are passed over, so the number in them takes nothing from
            // its holder.
            if (row.id == noMidiCommand)
                continue;

            if (row.number < 128)
            {
                if (row.isKey)
                    m.setKeyForCommandId (row.id, row.number);
                else
                    m.setCCForCommandId (row.id, row.number);
            }
            else
            {
                // The number goes first, so the change of kind has none to carry over. A
                // riff-1-mute on note 36 followed by a row { key, 128 } ends as { true, 255 }:
                // still a note command, but unbound.
                m.removeMappingForCommandId (row.id);
                m.setMappedOnKey (row.id, row.isKey);
            }
        }
    }

    /** Both tables, every listed record and the records of the unlisted ids agree. */
    void expectSameMap (const KSMidiMapping& actual, const KSMidiMapping& expected, const std::string& label)
    {
        for (int n = 0; n < 128; ++n)
        {
            const auto number = static_cast<std::uint8_t> (n);
            EXPECT_EQ (actual.getCommandForKey (number), expected.getCommandForKey (number)) << label << ", note " << n;
            EXPECT_EQ (actual.getCommandForCC (number), expected.getCommandForCC (number)) << label << ", controller " << n;
        }

        for (const auto& command : midiCommandList)
            EXPECT_EQ (actual.getMapping (command.id), expected.getMapping (command.id)) << label << ", " << command.identifier;

        // The loop above covers listed commands alone, so the records of these two ids are
        // compared separately.
        for (const auto id : { unlisted, otherUnlisted })
            EXPECT_EQ (actual.getMapping (id), expected.getMapping (id)) << label << ", unlisted " << id;

        // The match with the reference is not enough on its own, since both maps could be wrong in
        // the same way.
        expectConsistent (actual);
    }

    /** A mapping with bindings of its own, unlisted ones among them, and learning armed. */
    void bindSomething (KSMidiMapping& m)
    {
        // The numbers 36, 7 and 9 come up again in the rows of some cases or stay unused by them,
        // so leftovers from before a load would be noticed.
        m.setKeyForCommandId (muteRiff1, 36);
        m.setKeyForCommandId (soloRiff2, 37);
        m.setCCForCommandId (synthVolume, 7);
        m.setCCForCommandId (unlisted, 9);
        m.setKeyForCommandId (otherUnlisted, 40);
        // A kind without a number. As clear() keeps a command's kind, a load has to give the same
        // result as the live setters here as well.
        m.setMappedOnKey (midiCommandList[50].id, true);
        m.learnTarget = soloRiff2;
    }
}

// applyState() takes a whole list at once and the live setters go row by row, but the outcome must
// be equal. Each case runs on two maps that start out the same, so a difference can come from the
// load alone.
TEST (KSMidiMapping, storedRowsOverAnExistingMappingGiveWhatTheLiveRulesGive)
{
    const auto id = [] (std::size_t row) { return midiCommandList[row].id; };

    // The last case traced: controller 5 goes to the unlisted id, then to synth-volume, which then
    // moves to note 5 and so frees the controller for the unlisted id. Both end up bound, one on
    // note 5 and the other on controller 5. In the case of numbers past the tables, 127 is the
    // highest that binds and 128 already unbinds.
    const std::vector<std::pair<std::string, std::vector<Row>>> cases {
        { "no rows", {} },
        { "the same binding twice", { { muteRiff1, true, 36 }, { muteRiff1, true, 36 } } },
        { "a binding the mapping has already", { { muteRiff1, true, 36 }, { synthVolume, false, 7 } } },
        { "two commands on one note", { { muteRiff1, true, 36 }, { soloRiff2, true, 36 } } },
        { "one command on a note, then a controller", { { muteRiff1, true, 60 }, { muteRiff1, false, 60 } } },
        { "a note taken back by its first command", { { muteRiff1, true, 1 }, { soloRiff2, true, 1 }, { muteRiff1, true, 1 } } },
        { "numbers past the tables", { { muteRiff1, true, 36 }, { muteRiff1, true, 128 }, { soloRiff2, false, 200 },
                                       { synthVolume, true, 254 }, { id (3), false, 255 }, { id (4), true, 127 } } },
        { "rows of no command", { { noMidiCommand, true, 36 }, { muteRiff1, false, 0 }, { noMidiCommand, false, 0 } } },
        { "unlisted ids", { { unlisted, true, 36 }, { muteRiff1, true, 36 }, { otherUnlisted, false, 7 },
                            { synthVolume, false, 7 }, { unlisted, false, 200 }, { otherUnlisted, true, 0 } } },
        { "a listed command takes an unlisted id's number and gives it back", { { unlisted, false, 5 }, { synthVolume, false, 5 },
                                                                                { synthVolume, true, 5 }, { unlisted, false, 5 } } },
    };

    for (const auto& [label, rows] : cases)
    {
        MappingRig loaded, expected;
        bindSomething (loaded.mapping);
        bindSomething (expected.mapping);

        RecordingListener listener;
        loaded.mapping.addListener (&listener);
        // Runs on the message thread, so the notification has come by the time this returns and
        // the listener can be removed straight away.
        loaded.mapping.applyState (rows);
        loaded.mapping.removeListener (&listener);

        applyByLiveRules (expected.mapping, rows);
        expectSameMap (loaded.mapping, expected.mapping, label);
        EXPECT_EQ (loaded.mapping.learnTarget.load(), noMidiCommand) << label;

        // One whole-map notification on the message thread, no single ones.
        EXPECT_EQ (listener.mapUpdates, 1) << label;
        EXPECT_TRUE (listener.updated.empty()) << label;
    }
}

// Searches for differences the hand-written cases missed. A list is up to 299 rows long and may be
// empty, while ids, kinds and numbers allow just 9 x 2 x 10 = 180 different rows, so numbers
// change hands many times.
TEST (KSMidiMapping, manyRandomStoredRowsGiveWhatTheLiveRulesGive)
{
    // Few ids and numbers, so rows collide often; each seed's rows go over the map the last
    // seed's rows left, as state loads follow one another.
    const std::array<KSMidiCommandId, 9> ids { muteRiff1, soloRiff2, synthVolume, midiCommandList[0].id,
                                               midiCommandList[219].id, midiCommandList[100].id,
                                               unlisted, otherUnlisted, noMidiCommand };
    const std::array<std::uint8_t, 10> numbers { 0, 1, 2, 3, 4, 127, 128, 200, 254, 255 };

    // Declared outside the loop, so a difference left by one round carries into the next.
    MappingRig loaded, expected;
    // The fixed start value makes a failing round repeat exactly. The "seed" in the label is the
    // number of the round, not a start value.
    juce::Random random (31);

    for (int seed = 0; seed < 40; ++seed)
    {
        std::vector<Row> rows ((std::size_t) random.nextInt (300));

        for (auto& row : rows)
            row = { ids[(std::size_t) random.nextInt ((int) ids.size())], random.nextBool(),
                    numbers[(std::size_t) random.nextInt ((int) numbers.size())] };

        loaded.mapping.applyState (rows);
        applyByLiveRules (expected.mapping, rows);
        expectSameMap (loaded.mapping, expected.mapping, "seed " + std::to_string (seed));
    }
}

// One thread learns controllers 0 to 7 for synth-volume while the other edits the same eight
// numbers. Which binding is left at the end depends on timing; what must hold is that no change is
// left half done.
TEST (KSMidiMapping, learningWhileTheMessageThreadEditsKeepsEveryBindingWhole)
{
    MappingRig r;
    auto& m = r.mapping;
    m.learnTarget = synthVolume;
    std::atomic<bool> done { false };

    std::thread audio ([&]
    {
        // Learning stays armed throughout, so each of these messages tries to bind and none is
        // dispatched.
        for (int i = 0; ! done.load(); ++i)
            m.handleControlMessage (cc (1, i % 8, 0));
    });

    for (int i = 0; i < 20000; ++i)
    {
        const auto number = static_cast<std::uint8_t> (i % 8);

        // Because i % 4 and i % 8 move together, a case meets just two numbers: riff-2-solo is put
        // on 0 and 4, synth-volume on 1 and 5, and controllers 3 and 7 are freed.
        switch (i % 4)
        {
            case 0:  m.setCCForCommandId (soloRiff2, number); break;
            case 1:  m.setCCForCommandId (synthVolume, number); break;
            // Switches riff-2-solo to a note in one round of four and back to a controller in the
            // next: i = 2 gives true and i = 6 gives false.
            case 2:  m.setMappedOnKey (soloRiff2, (i / 4) % 2 == 0); break;
            default: m.removeMappingForCC (number); break;
        }
    }

    done = true;
    // The check reads the map in many separate calls, so the other thread must have ended before
    // it begins.
    audio.join();
    expectConsistent (m);
}
