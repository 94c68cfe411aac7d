#include "KSEditingTestSupport.h"

#include "model/sequencer/Ostrel4RenderedNotes.h"

#include <gtest/gtest.h>

using namespace EditingTest;

namespace
{
    struct LaneContent
    {
        Notes notes;
        std::vector<int> volumes;

        bool operator== (const LaneContent&) const = default;
    };

    LaneContent contentOf (const KSSequencer& lane)
    {
        return { notesOf (lane), volumesOf (lane, 0, 128) };
    }

    /** A lane whose steps have volumes of all kinds, so that clearing them shows. */
    void fillSteps (KSSequencer& lane)
    {
        for (int s = 0; s < 128; ++s)
            lane.setStep (static_cast<std::uint8_t> (s), { static_cast<std::uint8_t> (s % 3 == 0 ? 0 : 20 + s % 90), 2, s % 5 == 0, false }, false, false);

        setNotes (lane, { { 0, 100, 40 }, { 900, 300, 41, true } });
    }
}

// Snapshots put their notes back in one pass; it must leave the lane as clearing it and
// appending the notes one by one does: notes (split flags cleared, at most 128), step
// volumes (80 where a note covers, the end step included, 0 elsewhere) and one notification.
TEST (KSSequencerNoteLists, replacingTheNotesGivesWhatClearingAndAppendingGive)
{
    Notes full;

    for (int i = 0; i < 128; ++i)
        full.push_back ({ i * 100, 100, i });

    const std::vector<Notes> cases {
        {},
        { { 0, 100, 60 } },
        { { 50, 250, 61, true }, { 400, 0, 62, false, true }, { 700, 100, 63, false, false, true } },
        { { 12700, 100, 64 }, { 12750, 5000, 65 }, { 20000, 100, 66 } },   // past the last step
        { { 100, 100, 60 }, { 100, 100, 60 } },                             // the same note twice
        full,
    };

    for (const auto& notes : cases)
    {
        Lanes l (2);
        fillSteps (l.lane (0));
        fillSteps (l.lane (1));
        l.heard (0).take();
        l.heard (1).take();

        l.lane (0).clearNotes();
        l.lane (0).appendNotesEngineSteps (listOf (notes));

        {
            const KSSequencer::PatternNotificationBatch batch (l.lane (1));
            l.lane (1).replaceNotesEngineSteps (listOf (notes));
        }

        EXPECT_EQ (contentOf (l.lane (1)), contentOf (l.lane (0))) << notes.size() << " notes";
        EXPECT_EQ (l.heard (1).take(), (Calls { "notes" }));
    }
}

// The details of a rebuilt note are those of the first event with an equal note: of the
// earlier events for a locked note, of the new ones otherwise, defaults when none matches.
TEST (KSSequencerNoteLists, rebuiltDetailsComeFromTheFirstEventWithAnEqualNote)
{
    Lanes l;
    auto& lane = l.lane();

    const auto event = [] (const N& n, int velocity)
    {
        Ostrel4DebugRenderedNote details;
        details.velocity = velocity;
        details.detailA = velocity + 1;
        return Ostrel4RenderedEvent::of (n.toNote(), details);
    };

    const N a { 0, 100, 60 }, b { 400, 200, 62 }, lockedNote { 800, 100, 64, false, true }, unmatched { 1200, 100, 66 };
    KSScratchVector<Ostrel4RenderedEvent> earlier { event (lockedNote, 30), event (a, 31) };
    KSScratchVector<Ostrel4RenderedEvent> fresh { event (b, 40), event (a, 41), event (a, 42), event (lockedNote, 43) };

    setNotes (lane, { a, b, a, lockedNote, unmatched });
    lane.getGeneratedVolumes()[12] = 77;
    std::array<bool, 16> noLocks {};

    rebuildOstrel4DebugNotes (lane, earlier, fresh, noLocks, 32, 8);

    const auto& details = lane.getOstrel4DebugRenderedNotes();
    ASSERT_EQ (details.size(), 5u);
    EXPECT_EQ (details[0].velocity, 41);
    EXPECT_EQ (details[0].detailA, 42);
    EXPECT_EQ (details[1].velocity, 40);
    EXPECT_EQ (details[2].velocity, 41);
    EXPECT_EQ (details[3].velocity, 30);
    EXPECT_EQ (details[4].velocity, 77);
    EXPECT_EQ (details[4].detailB, 12);
}

// A generation with nothing locked rebuilds the details from the lane's own notes without
// collecting them first: it must give what the rebuild from the collected events gives, with
// repeated notes (the later ones take the first one's details), a detail list shorter than
// the notes (defaults from the velocity lane) and one longer than the notes (cut).
TEST (KSSequencerNoteLists, rebuildingFromTheOwnNotesGivesWhatTheRebuildFromTheirEventsGives)
{
    const N a { 0, 100, 60 }, b { 400, 200, 62 }, c { 1200, 100, 66 };
    const std::vector<Notes> cases { {}, { a }, { a, b, a, c, b, a }, { c, c, c } };

    for (const auto& notes : cases)
    {
        for (const std::size_t entries : { std::size_t { 0 }, std::size_t { 2 }, notes.size(), notes.size() + 3 })
        {
            Lanes l (2);
            std::vector<Ostrel4DebugRenderedNote> details;

            for (std::size_t i = 0; i < entries; ++i)
            {
                Ostrel4DebugRenderedNote d;
                d.velocity = 20 + static_cast<int> (i);
                d.detailA = static_cast<int> (i);
                details.push_back (d);
            }

            for (int i = 0; i < 2; ++i)
            {
                setNotes (l.lane (i), notes);
                l.lane (i).getOstrel4DebugRenderedNotes() = details;
                l.lane (i).getGeneratedVolumes()[12] = 77;
            }

            std::array<bool, 16> noLocks {};
            rebuildOstrel4DebugNotes (l.lane (0), {}, collectOstrel4EventsFromCurrentNotes (l.lane (0)), noLocks, 32, 8);
            rebuildOstrel4DebugNotesFromOwnNotes (l.lane (1));

            const auto& expected = l.lane (0).getOstrel4DebugRenderedNotes();
            const auto& rebuilt = l.lane (1).getOstrel4DebugRenderedNotes();
            ASSERT_EQ (rebuilt.size(), expected.size()) << notes.size() << " notes, " << entries << " entries";

            for (std::size_t i = 0; i < rebuilt.size(); ++i)
            {
                EXPECT_EQ (rebuilt[i].velocity, expected[i].velocity) << i;
                EXPECT_EQ (rebuilt[i].detailA, expected[i].detailA) << i;
                EXPECT_EQ (rebuilt[i].detailB, expected[i].detailB) << i;
            }
        }
    }
}

// The generators write a riff at once; the lane must end as appending the notes one by one
// and then giving each start step its volume does, in the order of the notes: a later note
// starting inside an earlier one sets its step, an earlier start keeps its volume against a
// later note covering it, and a full lane takes nothing more.
TEST (KSSequencerNoteLists, appendingGeneratedNotesGivesWhatAppendingThemOneByOneGives)
{
    Notes full;

    for (int i = 0; i < 130; ++i)
        full.push_back ({ (i % 32) * 100, 100, i % 100 });

    const std::vector<Notes> cases {
        { { 0, 300, 60 }, { 100, 100, 62 }, { 250, 50, 64 } },
        { { 400, 100, 60 }, { 200, 400, 62 }, { 400, 100, 60 } },
        { { 3100, 100, 60 }, { 3150, 50, 61 } },
        full,
    };

    for (const auto& notes : cases)
    {
        Lanes l (2);
        fillSteps (l.lane (0));
        fillSteps (l.lane (1));

        std::vector<KSNote> generated;
        std::vector<std::uint8_t> volumes;

        for (std::size_t i = 0; i < notes.size(); ++i)
        {
            generated.push_back (notes[i].toNote());
            volumes.push_back (static_cast<std::uint8_t> (30 + i % 90));
        }

        const auto room = 128 - l.lane (0).getNotes().size();

        for (std::size_t i = 0; i < generated.size() && i < room; ++i)
        {
            l.lane (0).appendNoteEngineSteps (generated[i].step, generated[i].length, generated[i].pitch, false, false);
            l.lane (0).setVolumeForOneStep (static_cast<std::uint8_t> (generated[i].step / 100), volumes[i]);
        }

        EXPECT_EQ (l.lane (1).appendGeneratedNotes (generated, volumes), std::min (generated.size(), room));
        EXPECT_EQ (contentOf (l.lane (1)), contentOf (l.lane (0))) << notes.size() << " notes";
    }
}
