#pragma once

#include "model/sequencer/KSScaleType.h"
#include "model/sequencer/KSUserScaleLookup.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <vector>

/**
    The user's own scale types, one list for the whole process: every model (plug-in
    instance) in a host shares it. Ids start at 68, above the 67 factory scales; the list
    keeps the order in which the scales were added and stores them in "scales.xml".

    Every scale in the list has a unique id from 68 to 65535 and a non-empty set of
    semitones, all 0-11: additions that would break this are refused.

    Ids are never given out twice: the list remembers the highest id it ever held (also
    after that scale was removed) and stores it in the file, so a state or preset that
    still names a removed scale never silently gets a newer scale in its place.

    Threads: the list has a lock of its own (getLock()), which every operation here takes;
    it is never taken by the audio thread. A lane's KSScale resolves user ids through
    findUserScaleNotes(), which may run on the audio thread (snapshots, generation): it reads
    a table of atomics that the writers keep in step with the list, so it never waits for
    the lock. Callers that hold a model's callback lock take this lock inside it, never the
    other way round, and no listener is called while this lock is held.
*/
class KSUserScales final : public KSUserScaleLookup
{
public:
    /** The first user scale id; 1-67 are the factory scales. */
    static constexpr std::uint16_t firstUserScaleId = 68;

    /** The root element written to "scales.xml" (the reader accepts any root). */
    static constexpr const char* rootTag = "KestrovaOstrel_Scales";

    /** The root's attribute with the highest id ever handed out (left out while it is 0). */
    static constexpr const char* highestIdAttribute = "highestId";

    /** What readFile() found in a scales file. */
    struct FileContent
    {
        /** Failed when the file is missing or is not XML with a document element; then
            scales and refusals are empty.
        */
        juce::Result status = juce::Result::ok();

        /** The acceptable scales in document order; an id of 0 asks for a new one. */
        std::vector<KSScaleType> scales;

        /** One text per "Scale" element that was refused (bad id, id used twice, empty or
            out-of-range semitones), in document order.
        */
        juce::StringArray refusals;

        /** The highest id the file's list ever handed out: its highestIdAttribute, raised
            to the highest user id any of its "Scale" elements names (refused ones too); 0
            for a file without either.
        */
        std::uint16_t highestIssuedId = 0;
    };

    /** The process-wide list, created empty on the first call (thread-safe) and destroyed at
        process exit. Creating it registers it as the lanes' user-scale lookup.
    */
    static KSUserScales& getInstance();

    ~KSUserScales() override;

    //==============================================================================
    /** Appends a scale with the name, a copy of the semitones and the id, and returns the id.

        Id 0 asks for a new id: the one after the highest id the list ever held
        (getHighestIssuedId()), so 68 for a list that never held a scale, and never the id
        of a removed scale. Only when that would be above 65535 (a file naming id 65535)
        is the lowest free id from 68 taken. A non-zero id is taken as it is. Every
        addition raises the highest id to its own.

        Returns 0 and adds nothing when the semitones are empty or hold a value of 12 or
        more, when a non-zero id is below 68 or already used, or when no id is free.
        Any thread but the audio thread; takes the list lock.
    */
    std::uint16_t addUserScale (const juce::String& name, const std::set<std::uint8_t>& semitones, std::uint16_t id);

    /** Erases the scale with this id, keeping the order of the rest. Returns false when
        there is none. Any thread but the audio thread; takes the list lock.
    */
    bool removeUserScale (std::uint16_t id);

    /** Replaces the whole list by the scales of a file that readFile() read: empties the
        list, takes the file's highest issued id as its own, then adds the scales in order
        (ids 0 get new ids above every id the file gives). An empty FileContent therefore
        leaves an empty list that starts again at 68. Returns the texts of the scales
        refused, the file's own refusals first. Any thread but the audio thread; takes the
        list lock.
    */
    juce::StringArray replaceWith (const FileContent& content);

    //==============================================================================
    /** A copy of the list in order. Any thread but the audio thread; takes the list lock. */
    std::vector<KSScaleType> getScales() const;

    /** The scale with this id, if the list holds one. Takes the list lock. */
    std::optional<KSScaleType> findScale (std::uint16_t id) const;

    /** The number of scales. Takes the list lock. */
    int size() const;

    /** The highest id the list ever held since it was last replaced (0: none). Takes the
        list lock.
    */
    std::uint16_t getHighestIssuedId() const;

    /** KSUserScaleLookup: copies the semitones of the user scale with this id. Never takes
        a lock and never waits, so the audio thread may call it; filling the set allocates.
    */
    bool findUserScaleNotes (std::uint16_t id, std::set<std::uint8_t>& notes) const override;

    /** The list lock (recursive). Hold it to make several operations one step, e.g. an
        addition, the file write and the undoing of the addition when the write fails.
    */
    const juce::CriticalSection& getLock() const noexcept  { return lock; }

    //==============================================================================
    /** Reads a scales file without touching the list. Only "Scale" elements (compared
        without regard to case) directly below the root count. Each child element of a
        "Scale" gives one semitone, its text a decimal number 0-11; the "name" attribute is
        the name (empty when missing) and the "id" attribute the id (0 when missing or not a
        number). A Scale is refused when its id is neither 0 nor 68-65535 (ids 1-67 are the
        factory scales'), when an earlier Scale of the file has the same id, or when its semitones are empty or one is not 0-11.
        Any thread; reads the file.
    */
    static FileContent readFile (const juce::File& file);

    /** The XML tree of the current list: root rootTag (with highestIdAttribute once an id
        was handed out), one "Scale" (attributes "id" and "name") per scale with one "I" per
        semitone in ascending order. Takes the list lock.
    */
    std::unique_ptr<juce::XmlElement> createXml() const;

    /** Writes the current list to file in JUCE's default XML text format, through a
        temporary file next to it that then replaces it, so that a failed write leaves the
        old file as it was. Creates the folder when it is missing. Holds the list lock while
        it writes, so that concurrent writers cannot store an older list last. Returns a
        failure with a text when anything failed. Not the audio thread: file I/O.
    */
    juce::Result writeFile (const juce::File& file) const;

private:
    KSUserScales();

    static constexpr std::size_t numIds = 65536;

    /** The semitones of a valid set as bits 0-11; 0 for an empty or invalid set. */
    static std::uint16_t maskOf (const std::set<std::uint8_t>& semitones) noexcept;

    bool isIdUsed (std::uint16_t id) const noexcept;
    std::uint16_t allocateId (const std::set<std::uint16_t>& reserved) const noexcept;
    std::uint16_t append (const juce::String& name, const std::set<std::uint8_t>& semitones,
                          std::uint16_t id, const std::set<std::uint16_t>& reserved);
    void clearList();

    juce::CriticalSection lock;
    std::vector<KSScaleType> scales;
    /** The highest id appended since the last replaceWith() (or the file's), under lock. */
    std::uint16_t highestIssuedId = 0;

    /** By id: the semitone bits of the list's scale with that id, 0 when there is none.
        Written under the lock after the list changed; read without it.
    */
    std::unique_ptr<std::array<std::atomic<std::uint16_t>, numIds>> semitoneMasks;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KSUserScales)
};
