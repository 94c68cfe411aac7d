/*
 * Exports lanes of a test rig to real MIDI files and parses those files again, so the checks look
 * at what reached the disk. A lane is first given known notes, then the model writes to a path in
 * a temporary folder, and small readers pull tempo, note numbers, format and end-of-track events
 * out of the result. The export's return value and a listing of the folder cover the failing
 * cases, where an old file must survive and no stray file may remain. The rig's playhead supplies
 * the tempo, and its owner's callback lock holds the rendering back.
 */
#include "support/TestFolders.h"
#include "KSManagerTestSupport.h"

#include <gtest/gtest.h>

#include <juce_audio_basics/juce_audio_basics.h>

#include <thread>

#if JUCE_LINUX
 #include <csignal>
 #include <sys/resource.h>
#endif

namespace
{
    /** A folder of its own for each test, removed afterwards. */
    class ExportFolder
    {
    public:
        // The member initialiser has already chosen the unique path when this body runs, so only
        // the directory itself is left to create.
        ExportFolder()  { folder.createDirectory(); }
        ~ExportFolder() { folder.deleteRecursively(); }

        // The file need not exist, and a name with a slash points into a subfolder, which is not
        // created here.
        juce::File file (const juce::String& name) const  { return folder.getChildFile (name); }

        const juce::File folder { ostreltest::uniqueTemporaryPath ("ostrel-midi-export") };
    };

    /** Gives the lane these one-step notes on default steps, every gategrid block on and the
        step volumes (not the generated velocities) playing.
    */
    void prepareLane (KSSequencer& lane, std::initializer_list<std::pair<int, int>> notes)
    {
        lane.setBypassVolume (false);
        lane.setRange ({ 0, 31 });

        const KSRecursiveLock::ScopedLockType sl (lane.getLock());
        lane.getSteps().fill (KSStep {});
        // Writing the flags directly bypasses the mono rule, so several lanes can have the same
        // blocks on at once, as the exports of many lanes need.
        lane.getGategridBlockActiveFlags().fill (true);
        lane.getNotes().clear();

        for (const auto& [start, pitch] : notes)
        {
            KSNote note;
            // Positions are in engine steps, 100 to a grid step, so they run up to 3100 here and
            // would not fit in a byte.
            note.step = static_cast<std::uint16_t> (start);
            note.length = 100;
            note.pitch = static_cast<std::uint8_t> (pitch);
            lane.getNotes().push_back (note);
        }
    }

    // The defaults describe a file that could not be opened: not ok, format -1, which no MIDI file
    // has, and no tracks.
    struct ReadBack
    {
        bool ok = false;
        int format = -1;
        juce::MidiFile file;
    };

    ReadBack readBack (const juce::File& f)
    {
        ReadBack result;
        juce::FileInputStream in (f);

        if (in.openedOk())
            result.ok = result.file.readFrom (in, true, &result.format);

        return result;
    }

    /** The microseconds per quarter note of the track's first event, which must be the tempo. */
    int tempoOf (const juce::MidiMessageSequence& track)
    {
        // -1 cannot be mistaken for a tempo, since the three data bytes only give values from zero
        // up.
        if (track.getNumEvents() == 0)
            return -1;

        const auto& m = track.getEventPointer (0)->message;

        if (! m.isTempoMetaEvent() || m.getTimeStamp() != 0.0)
            return -1;

        const auto* d = m.getMetaEventData();
        // The tempo is stored with its highest byte first: 07 A1 20 in hex gives 458752 + 41216 +
        // 32 = 500000, which is 120 bpm.
        return (d[0] << 16) | (d[1] << 8) | d[2];
    }

    // Note-on numbers in track order, so comparing with a list checks the order too. A note-on
    // with velocity 0 counts as a note-off and is left out.
    std::vector<int> notesOf (const juce::MidiMessageSequence& track)
    {
        std::vector<int> notes;

        for (const auto* e : track)
            if (e->message.isNoteOn())
                notes.push_back (e->message.getNoteNumber());

        return notes;
    }

    int endOfTrackEvents (const juce::MidiMessageSequence& track)
    {
        int count = 0;

        for (const auto* e : track)
            if (e->message.isEndOfTrackMetaEvent())
                ++count;

        return count;
    }
}

//==============================================================================
TEST (KSManagerMidiExport, theFileGetsTheMidExtensionUnlessItHasAMidiOne)
{
    struct Case
    {
        const char* given;
        const char* written;
    };

    // A missing extension is added and a foreign one replaced, while .midi and an upper-case .MID
    // stay as given.
    for (const auto& c : { Case { "riff", "riff.mid" }, Case { "riff.txt", "riff.mid" }, Case { "riff.midi", "riff.midi" },
                           Case { "Riff.MID", "Riff.MID" } })
    {
        SCOPED_TRACE (c.given);
        managertest::Rig rig;
        ExportFolder folder;
        prepareLane (rig.lane (0), { { 0, 60 } });

        ASSERT_TRUE (rig.model->exportRiffToMidiFile (folder.file (c.given), 0));

        const auto files = folder.folder.findChildFiles (juce::File::findFiles, false);
        // Exactly one file also shows that nothing was left under the name as given.
        ASSERT_EQ (files.size(), 1);
        EXPECT_EQ (files[0].getFileName(), c.written);

        const auto back = readBack (files[0]);
        ASSERT_TRUE (back.ok);
        EXPECT_EQ (back.file.getTimeFormat(), 960);
        ASSERT_EQ (back.file.getNumTracks(), 1);
        EXPECT_EQ (notesOf (*back.file.getTrack (0)), (std::vector<int> { 60 }));
    }
}

TEST (KSManagerMidiExport, everyTrackStartsWithThePlayheadsTempo)
{
    // 60000000 / 90 is 666666.67, so the second case tells rounding from truncation.
    for (const auto& [bpm, microseconds] : { std::pair { 120.0, 500000 }, std::pair { 90.0, 666667 } })
    {
        SCOPED_TRACE (bpm);
        managertest::Rig rig;
        ExportFolder folder;
        rig.playhead.setTempo (bpm, false);

        for (int i = 0; i < 2; ++i)
            prepareLane (rig.lane (i), { { 0, 60 + i } });

        // Only lanes 0 and 1 remain audible, which makes two tracks when each lane gets its own.
        for (int i = 2; i < 6; ++i)
            rig.lane (i).setMute (true, false);

        ASSERT_TRUE (rig.model->exportAllRiffsToMidiFile (folder.file ("all"), false));
        const auto back = readBack (folder.file ("all.mid"));
        ASSERT_TRUE (back.ok);
        ASSERT_EQ (back.file.getNumTracks(), 2);

        for (int t = 0; t < 2; ++t)
        {
            EXPECT_EQ (tempoOf (*back.file.getTrack (t)), microseconds);
            EXPECT_EQ (notesOf (*back.file.getTrack (t)), (std::vector<int> { 60 + t }));
        }
    }
}

TEST (KSManagerMidiExport, oneSelectedLaneIsWrittenAsFormatZeroAndAllModeAsFormatOne)
{
    managertest::Rig rig;
    ExportFolder folder;
    prepareLane (rig.lane (2), { { 0, 64 } });

    rig.model->setSelectedRiff (2);
    ASSERT_FALSE (rig.model->isAllMode());
    ASSERT_TRUE (rig.model->exportRiffToMidiFile (folder.file ("one.mid"), 2));
    EXPECT_EQ (readBack (folder.file ("one.mid")).format, 0);

    // The lane and the target stay the same, so the changed format comes from all mode alone.
    rig.model->setAllMode (true, false);
    ASSERT_TRUE (rig.model->exportRiffToMidiFile (folder.file ("one.mid"), 2));
    EXPECT_EQ (readBack (folder.file ("one.mid")).format, 1);

    // Two tracks are always format 1.
    rig.model->setSelectedRiff (2);

    for (int i = 0; i < 6; ++i)
        prepareLane (rig.lane (i), { { 0, 60 + i } });

    ASSERT_TRUE (rig.model->exportAllRiffsToMidiFile (folder.file ("all.mid"), false));
    const auto back = readBack (folder.file ("all.mid"));
    EXPECT_EQ (back.format, 1);
    EXPECT_EQ (back.file.getNumTracks(), 6);
}

TEST (KSManagerMidiExport, mutedLanesLeaveTheAllLanesExportButNotTheOneLaneExport)
{
    managertest::Rig rig;
    ExportFolder folder;

    for (int i = 0; i < 6; ++i)
    {
        prepareLane (rig.lane (i), { { 0, 60 + i } });
        rig.lane (i).setMute (true, false);
    }

    // One track that holds only the tempo, or no track at all.
    ASSERT_TRUE (rig.model->exportAllRiffsToMidiFile (folder.file ("single.mid"), true));
    const auto single = readBack (folder.file ("single.mid"));
    ASSERT_TRUE (single.ok);
    ASSERT_EQ (single.file.getNumTracks(), 1);
    EXPECT_EQ (tempoOf (*single.file.getTrack (0)), 500000);
    EXPECT_TRUE (notesOf (*single.file.getTrack (0)).empty());

    // With one track per lane and all lanes muted, the export still succeeds and leaves a readable
    // file without tracks.
    ASSERT_TRUE (rig.model->exportAllRiffsToMidiFile (folder.file ("separate.mid"), false));
    const auto separate = readBack (folder.file ("separate.mid"));
    ASSERT_TRUE (separate.ok);
    EXPECT_EQ (separate.file.getNumTracks(), 0);

    ASSERT_TRUE (rig.model->exportRiffToMidiFile (folder.file ("muted.mid"), 3));
    EXPECT_EQ (notesOf (*readBack (folder.file ("muted.mid")).file.getTrack (0)), (std::vector<int> { 63 }));
}

TEST (KSManagerMidiExport, lanesMergedIntoOneTrackEndItOnce)
{
    managertest::Rig rig;
    ExportFolder folder;

    // The first notes are staggered by 400 steps, from 0 to 2000, and the second ones all start at
    // 3100. In time order the merged track therefore lists 60 to 65 and then 72 to 77, without the
    // muted lane's 64 and 76.
    for (int i = 0; i < 6; ++i)
        prepareLane (rig.lane (i), { { i * 400, 60 + i }, { 3100, 72 + i } });

    rig.lane (4).setMute (true, false);

    ASSERT_TRUE (rig.model->exportAllRiffsToMidiFile (folder.file ("merged.mid"), true));
    const auto back = readBack (folder.file ("merged.mid"));
    ASSERT_TRUE (back.ok);
    ASSERT_EQ (back.file.getNumTracks(), 1);

    const auto& track = *back.file.getTrack (0);
    EXPECT_EQ (tempoOf (track), 500000);
    EXPECT_EQ (notesOf (track), (std::vector<int> { 60, 61, 62, 63, 65, 72, 73, 74, 75, 77 }));

    // One end of track, the last event, at the riff's end (3200 engine steps at 1/16).
    EXPECT_EQ (endOfTrackEvents (track), 1);
    const auto& last = track.getEventPointer (track.getNumEvents() - 1)->message;
    EXPECT_TRUE (last.isEndOfTrackMetaEvent());
    // A grid step of 100 engine steps is a sixteenth, 960 / 4 = 240 ticks, so 3200 steps give 32 *
    // 240 = 7680. The notes at 3100 end there too, and the end of track must still come after
    // their note-offs.
    EXPECT_DOUBLE_EQ (last.getTimeStamp(), 7680.0);
}

TEST (KSManagerMidiExport, aLaneIndexOutOfRangeOrAMissingFolderWritesNothing)
{
    managertest::Rig rig;
    ExportFolder folder;

    // The lanes are 0 to 5, so 6 is the first index past the end.
    EXPECT_FALSE (rig.model->exportRiffToMidiFile (folder.file ("riff.mid"), 6));
    EXPECT_FALSE (rig.model->exportRiffToMidiFile (folder.file ("riff.mid"), 255));
    EXPECT_FALSE (folder.file ("riff.mid").exists());

    EXPECT_FALSE (rig.model->exportRiffToMidiFile (folder.file ("missing/riff.mid"), 0));
    EXPECT_FALSE (rig.model->exportAllRiffsToMidiFile (folder.file ("missing/all.mid"), true));
    // The search is recursive and includes directories, so it would also find a missing folder
    // that the export had created.
    EXPECT_TRUE (folder.folder.findChildFiles (juce::File::findFilesAndDirectories, true).isEmpty());
}

TEST (KSManagerMidiExport, anExportReplacesTheOldFileWholeAndLeavesNoTemporaryFile)
{
    managertest::Rig rig;
    ExportFolder folder;
    const auto target = folder.file ("riff.mid");
    ASSERT_TRUE (target.replaceWithText ("old"));

    prepareLane (rig.lane (0), { { 0, 60 } });
    ASSERT_TRUE (rig.model->exportRiffToMidiFile (target, 0));

    // The text "old" has no MIDI header, so a successful read proves that the content was
    // replaced.
    EXPECT_TRUE (readBack (target).ok);
    EXPECT_EQ (folder.folder.findChildFiles (juce::File::findFiles, false).size(), 1);
}

#if JUCE_LINUX
TEST (KSManagerMidiExport, aWriteThatFailsKeepsTheOldFile)
{
    managertest::Rig rig;
    ExportFolder folder;
    const auto target = folder.file ("riff.mid");
    ASSERT_TRUE (target.replaceWithText ("old"));

    prepareLane (rig.lane (0), {});
    {
        const KSRecursiveLock::ScopedLockType sl (rig.lane (0).getLock());

        // 32 notes with their note-offs take far more than 64 bytes, so the write is certain to
        // hit the limit set below.
        for (int i = 0; i < 32; ++i)
        {
            KSNote note;
            note.step = static_cast<std::uint16_t> (i * 100);
            note.pitch = static_cast<std::uint8_t> (40 + i);
            rig.lane (0).getNotes().push_back (note);
        }
    }

    // Files of this process may grow to 64 bytes only: the export's write fails.
    rlimit saved {};
    ASSERT_EQ (getrlimit (RLIMIT_FSIZE, &saved), 0);
    // Exceeding the limit raises SIGXFSZ, which by default ends the process. When it is ignored,
    // the write returns an error that the export can report.
    const auto previousHandler = std::signal (SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Only the soft limit is lowered, because an unprivileged process could not raise the hard one
    // again.
    small.rlim_cur = 64;
    ASSERT_EQ (setrlimit (RLIMIT_FSIZE, &small), 0);

    const auto written = rig.model->exportRiffToMidiFile (target, 0);

    // The limit goes back up before the signal handler returns, so the low limit is never in force
    // with the signal active.
    setrlimit (RLIMIT_FSIZE, &saved);
    std::signal (SIGXFSZ, previousHandler);

    EXPECT_FALSE (written);
    EXPECT_EQ (target.loadFileAsString(), "old");
    EXPECT_EQ (folder.folder.findChildFiles (juce::File::findFiles, false).size(), 1);
}
#endif

TEST (KSManagerMidiExport, theLanesAreRenderedUnderTheProcessorsCallbackLock)
{
    managertest::Rig rig;
    ExportFolder folder;
    prepareLane (rig.lane (0), { { 0, 60 } });

    juce::WaitableEvent held;
    std::thread block ([&]
    {
        const juce::ScopedLock sl (rig.playheadOwner.callbackLock);
        held.signal();
        juce::Thread::sleep (300);
    });

    // The clock must not start before the other thread owns the lock, or the export could slip in
    // first and finish at once.
    held.wait();
    const auto start = juce::Time::getMillisecondCounterHiRes();
    EXPECT_TRUE (rig.model->exportRiffToMidiFile (folder.file ("riff.mid"), 0));
    // The lock is held for 300 ms after the signal; asking for 200 leaves room for this thread
    // waking late.
    EXPECT_GE (juce::Time::getMillisecondCounterHiRes() - start, 200.0);

    block.join();
}
