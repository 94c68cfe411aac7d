/*
 * Sets up the surroundings that preset tests run in: a factory table filled by the test, a
 * listener that turns library callbacks into comparable strings, and a model built on an emptied
 * presets folder. A test typically creates a Rig, acts on its model or library, then compares what
 * the listener and the popup queue collected. Reading either of them through its take method also
 * empties it, so successive checks see just what happened in between. The free functions below
 * turn lanes, model state and files into byte blocks that can be compared directly, and prepare
 * lanes with known notes.
 */
#pragma once

#include "model/KSManagerTestSupport.h"
#include "support/KSChildProcess.h"
#include "model/KSStorage.h"
#include "presets/KSPresetFileIds.h"
#include "presets/KSPresetManager.h"
#include "serialization/tarn/Tarn.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <csignal>
#include <functional>
#include <string>
#include <vector>

namespace presettest
{
    /** A factory preset table of presets the test writes. */
    class TestFactoryTable : public KSFactoryPresetTable
    {
    public:
        /* The resource name comes from the table size before the insertion, so the first preset is
           "res_0" and the second "res_1". Entries are never removed, which keeps these names
           unique. The bytes are copied, so the caller's block may go away afterwards. */
        void add (const juce::String& fileName, const juce::MemoryBlock& data)
        {
            entries.push_back ({ "res_" + juce::String ((int) entries.size()), fileName, data });
        }

        int getNumEntries() const override                      { return (int) entries.size(); }
        /* The index is used unchecked here and in the next getter: it must lie from 0 to
           getNumEntries() - 1. */
        juce::String getResourceName (int i) const override     { return entries[(size_t) i].resource; }
        juce::String getOriginalFilename (int i) const override { return entries[(size_t) i].file; }

        /* A linear search by resource name, not by file name. The returned pointer leads into the
           table's own copy of the data, so the table has to outlive its use. */
        const void* getNamedResource (const juce::String& name, int& size) const override
        {
            for (const auto& e : entries)
            {
                if (e.resource == name)
                {
                    size = (int) e.data.getSize();
                    return e.data.getData();
                }
            }

            /* An unknown name gives null and also resets size, so the caller is not left with a
               stale length. */
            size = 0;
            return nullptr;
        }

    private:
        struct Entry
        {
            juce::String resource, file;
            juce::MemoryBlock data;
        };

        std::vector<Entry> entries;
    };

    /** Records the library's announcements as text, in arrival order. */
    class RecordingListener : public KSPresetManager::Listener
    {
    public:
        void loadedPresetChanged (const juce::String& id) override         { add ("loaded", id); }
        void loadedRiffChanged (std::uint8_t lane, const juce::String& label) override
        {
            /* The lane number becomes part of the event name: lane 2 with the label "Intro" is
               recorded as "riff2(Intro)". */
            add ("riff" + juce::String ((int) lane), label);
        }
        void previewedPresetChanged (const juce::String& id) override      { add ("previewed", id); }
        void preloadedPresetUpdated (const juce::String& id) override      { add ("preloaded", id); }
        void presetsFolderChanged() override                               { add ("folder", {}); }
        void favoritePresetsUpdated() override                             { add ("favorites", {}); }
        void genreRandomizationEnabledChanged (bool enabled) override      { add ("enabled", enabled ? "true" : "false"); }
        void genreRandomTagsChanged() override                             { add ("tags", {}); }
        void genreRandomTagSelectionChanged() override                     { add ("selection", {}); }
        void packsUpdated() override                                       { add ("packs", {}); }
        void packImageUpdated (std::int16_t packIndex) override            { add ("packImage", juce::String (packIndex)); }
        void packPresetsUpdated (std::int16_t packIndex) override          { add ("packPresets", juce::String (packIndex)); }

        /** The events, leaving out preloads unless asked. */
        std::vector<std::string> take (bool withPreloads = false)
        {
            std::vector<std::string> taken;

            /* Searching backwards from position 0 can match at the very start alone, which makes
               this a prefix test. */
            for (auto& e : events)
                if (withPreloads || e.rfind ("preloaded", 0) != 0)
                    taken.push_back (e);

            /* Preloads that were left out are discarded here too: a later take (true) does not
               bring them back. */
            events.clear();
            return taken;
        }

        std::vector<std::string> events;

    private:
        void add (const juce::String& name, const juce::String& value)
        {
            /* An empty value drops the brackets: "loaded" stands for an empty id, "loaded(abc)"
               for the id abc. Expected strings in tests must follow this form. */
            events.push_back ((value.isEmpty() ? name : name + "(" + value + ")").toStdString());
        }
    };

    /** The presets folder of this process, emptied before each test, so that tests that run
        in one process do not see each other's files.
    */
    inline juce::File presetsFolder()  { return KSStorage::getInstance().presetsFolder; }

    /** A model (with its own library) on a fresh presets folder, and a listener on the library. */
    class Rig
    {
    public:
        /* The folder is emptied in the first initialiser, before the model exists, so the library
           cannot find files of an earlier test. The listener is added last and therefore misses
           anything announced while the model is being built. */
        Rig()
            : cleared (clearPresets())
            , rig (std::make_unique<managertest::Rig>())
        {
            library().getListeners().add (&listener);
        }

        /* The listener is declared after the rig and so is destroyed before it. Removing it here
           keeps the library from holding a dangling pointer while the model shuts down. */
        ~Rig()  { library().getListeners().remove (&listener); }

        KSManager& model()                { return *rig->model; }
        KSPresetManager& library()        { return rig->model->getPresetManager(); }
        KSSequencer& lane (int i)         { return rig->lane (i); }
        std::deque<KSPopupController::Message>& popups()  { return model().getPopupController().messages; }

        /** The kinds of the queued popups, oldest first, and empties the queue. */
        std::vector<int> takePopups()
        {
            std::vector<int> kinds;

            for (auto& m : popups())
                kinds.push_back ((int) m.type);

            popups().clear();
            return kinds;
        }

        /* Returns a value merely so that it can initialise a member and thereby run ahead of the
           model's construction. */
        static bool clearPresets()
        {
            presetsFolder().deleteRecursively();
            return true;
        }

        /* Must stay declared above rig: members are initialised in declaration order, whatever
           order the constructor lists. */
        bool cleared;
        std::unique_ptr<managertest::Rig> rig;
        RecordingListener listener;
    };

    /** The bytes of a lane's object (serialize_V2). */
    inline juce::MemoryBlock laneBytes (const KSSequencer& lane)
    {
        juce::MemoryBlock block;
        juce::MemoryOutputStream stream (block, false);
        auto root = tarn::createRootWriter (stream);
        lane.serialize_V2 (root);
        root.close();
        /* While writing, the stream may make the block larger than its contents. Flushing trims it
           to the bytes written, so that comparing two blocks compares real data; the root is
           closed first so that its end is included. */
        stream.flush();
        return block;
    }

    /** The model's preset-mode state. */
    inline juce::MemoryBlock presetState (KSManager& model)
    {
        juce::MemoryBlock block;
        juce::MemoryOutputStream stream (block, false);
        auto root = tarn::createRootWriter (stream);
        model.saveState (root, true);
        root.close();
        stream.flush();
        return block;
    }

    inline juce::MemoryBlock fileBytes (const juce::File& file)
    {
        /* If the file cannot be read, the result is an empty block, the same as for an empty file. */
        juce::MemoryBlock block;
        file.loadFileAsData (block);
        return block;
    }

    /** Rewrites one root property of a preset file in place. */
    template <typename T>
    void patchPreset (const juce::File& file, std::uint32_t id, const T& value)
    {
        /* Reads the whole file, changes the property in memory and writes everything back. The
           assertion leaves just this function on failure, so the calling test carries on. */
        const auto data = fileBytes (file);
        const auto updated = tarn::updateRootProperty (data.getData(), data.getSize(), id, value);
        ASSERT_TRUE (file.replaceWithData (updated.getData(), updated.getSize()));
    }

    /** Empties a lane (notes, gategrid blocks). */
    inline void clearLane (KSSequencer& lane)
    {
        lane.erase();
        /* Notes and block flags are cleared under one hold of the lane's lock, so another thread
           that takes the lock sees both cleared or neither. */
        const KSRecursiveLock::ScopedLockType sl (lane.getLock());
        lane.getNotes().clear();
        lane.getGategridBlockActiveFlags().fill (false);
    }

    /* Appends without sorting, so notes stay in the order of the calls. Fields other than step and
       pitch keep the defaults of KSNote. */
    inline void addNote (KSSequencer& lane, int step, int pitch)
    {
        const KSRecursiveLock::ScopedLockType sl (lane.getLock());
        KSNote note;
        /* Positions are stored in hundredths of a step: step 3 becomes 300. The field has 16 bits,
           so 655 (65500) is the last step that fits, and 656 would wrap round to 64. */
        note.step = (std::uint16_t) (step * 100);
        note.pitch = (std::uint8_t) pitch;
        lane.getNotes().push_back (note);
    }

    using kstest::finishesInChildProcess;
}
