#pragma once

#include "audio/KSListenerList.h"
#include "model/sequencer/KSPresetContentCache.h"
#include "presets/KSFactoryPresetTable.h"
#include "presets/KSJobCallback.h"
#include "presets/KSSerialJobQueue.h"

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <array>
#include <atomic>
#include <bit>
#include <bitset>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

class KSManager;

namespace tarn
{
    class Reader;
}

/**
    The preset library of one central model: the preset folders on disk, the lists of
    factory and user presets, favourites, the smart list, packs, the genre tags used for
    genre randomisation, the identity of the loaded, previewed and preloaded preset and what
    the library browser shows.

    Preset ids are one prefix character and the preset's name: "F" + name is a factory
    preset ("Factory/<name>.ksp"), any other prefix a user preset ("User/<name>.ksp"; the
    library itself writes "U"). "FZero State" is the empty starting preset. Before an id's
    name becomes a file name it is checked (isSafePresetName()): a name that starts with ".",
    holds a path separator, "..", a control character or a reserved device name is refused, so no id from
    a state, the library file or a pack reaches outside its folder.

    Every file the library writes (presets, the library file "library.ksx") goes to a
    temporary file in the same folder that then replaces the target, so a failed write keeps
    the old file; failures are reported through the model's popup queue.

    Threads: the operations belong to the message thread, except the constructor (the thread
    that builds the model), setLoadedPreset() and toggleGenreRandomTag() (also the host's
    thread, when it restores a state) and loadRandomPreset() (the generating thread, which
    may be the audio thread: it answers from presets already in memory, never from a file).
    Listener methods run on the message thread (KSListenerList). Background work (the library
    file writer, the reading of the genre and smart presets into memory) runs one piece at a
    time on the model's thread pool, on copies of the lists taken when it was queued.
*/
class KSPresetManager
{
public:
    //==============================================================================
    /** The ordering of every id list: JUCE's natural comparison with case ignored ("A 9"
        before "a 10"). Two ids it finds equal are one entry.
    */
    struct CompareNamesNatural
    {
        bool operator() (const juce::String& a, const juce::String& b) const noexcept
        {
            return compare (a, b) < 0;
        }

        /** What a.compareNatural (b, false) answers, found faster: the bytes both names
            share up to their last letter before a difference are passed over at once, and
            ASCII characters are classified without the C library (a rescan compares
            thousands of names that differ only in their last digits).
        */
        static int compare (const juce::String& a, const juce::String& b) noexcept;
    };

    using PresetList = std::set<juce::String, CompareNamesNatural>;
    using GenreTags = std::array<std::uint8_t, 3>;
    using RiffFlags = std::array<bool, 6>;

    /** What the library browser lists. */
    enum class FolderId : std::uint8_t
    {
        All = 0,
        Factory = 1,
        User = 2,
        Favorites = 3,
        Smart = 4,
        Pack = 5
    };

    enum class LoadingMode
    {
        Normal = 0,
        Preview = 1
    };

    /** One preset pack. */
    struct Pack
    {
        juce::String name, author, description;
        /** The stem of the pack's image in the image cache folder (".png" appended); empty: none. */
        juce::String image;
        juce::Image imageData;
        PresetList presets;
    };

    /** Observers of the library (the library page, the preset bar, the style panel). Message
        thread only.
    */
    class Listener
    {
    public:
        virtual ~Listener() = default;

        virtual void loadedPresetChanged (const juce::String& /*id*/) {}
        virtual void loadedRiffChanged (std::uint8_t /*lane*/, const juce::String& /*label*/) {}
        virtual void previewedPresetChanged (const juce::String& /*id*/) {}
        virtual void preloadedPresetUpdated (const juce::String& /*id*/) {}
        virtual void presetsFolderChanged() {}
        virtual void favoritePresetsUpdated() {}
        /** Declared for the views; nothing announces it. */
        virtual void smartPresetsUpdated() {}
        virtual void packsUpdated() {}
        virtual void packImageUpdated (std::int16_t /*packIndex*/) {}
        /** Presets were moved into a pack (and so out of the others); the pack list is unchanged. */
        virtual void packPresetsUpdated (std::int16_t /*packIndex*/) {}
        virtual void genreRandomizationEnabledChanged (bool /*enabled*/) {}
        virtual void genreRandomTagsChanged() {}
        virtual void genreRandomTagSelectionChanged() {}
    };

    //==============================================================================
    static constexpr const char* zeroStateId = "FZero State";
    static constexpr const char* presetExtension = ".ksp";
    static constexpr int maxSelectedGenreTags = 3;
    /** How much of a preset file's start a rescan reads for its header (the whole file
        only when the header does not lie there).
    */
    static constexpr std::size_t headerReadBytes = 4096;

    /** Builds the library of a model (which must outlive it): creates the "Factory", "User"
        and "ImageCache" folders (the first failure stops there and queues one popup 0),
        installs the factory presets of the table (a file is rewritten when it is missing or
        its bytes differ other than by a retagging, through a temporary file; a failed write
        is ignored), lists the
        factory folder, writes "Zero State.ksp" from the model's current (empty) state when
        it is missing or differs (popup 0 when that fails) and rescans the library.
        The model's thread; the model is still being built, so no audio callback uses it.
    */
    KSPresetManager (KSManager& owner, const KSFactoryPresetTable& factoryTable);

    /** Finishes the background work already queued (a library file write waits for it). */
    ~KSPresetManager();

    KSListenerList<Listener>& getListeners() noexcept  { return listeners; }

    //==============================================================================
    // Ids and files.

    /** The file of an id: name + ".ksp" in the factory folder for an "F" id, otherwise in
        the user folder (the empty id: ".ksp" in the user folder). Reads nothing on disk and
        checks nothing: callers that open or write the file use findPresetFile().
    */
    juce::File getPresetFile (const juce::String& id) const;

    /** getPresetFile() of an id whose name passes isSafePresetName(); nothing otherwise. */
    std::optional<juce::File> findPresetFile (const juce::String& id) const;

    /** Whether a preset name may become a file name: not empty, not starting with "." (a
        hidden file, which the folder scans skip), no "/" or "\", no "..",
        no control character (below 0x20, or 0x7f) and, before its first ".", not a
        reserved device name (CON, PRN, AUX, NUL, COM1-9, LPT1-9, any case, trailing spaces
        ignored). Pure.
    */
    static bool isSafePresetName (const juce::String& name);

    static bool isFactoryId (const juce::String& id)   { return id.startsWithChar ('F'); }
    static juce::String nameOf (const juce::String& id) { return id.substring (1); }

    //==============================================================================
    // The library's lists and identity. Message thread (the identity getters: any thread).

    const PresetList& getFactoryPresets() const noexcept     { return factoryPresets; }
    const PresetList& getUserPresets() const noexcept        { return userPresets; }
    const PresetList& getFavoritePresets() const noexcept    { return favoritePresets; }
    const PresetList& getSmartPresets() const noexcept       { return smartPresets; }
    const std::vector<std::unique_ptr<Pack>>& getPacks() const noexcept  { return packs; }
    const std::map<std::uint8_t, bool>& getGenreRandomTags() const noexcept  { return genreRandomTags; }

    /** The genre tags of every preset file that holds them, by id, from the last rescan (kept
        up by save, retag, rename and remove); what presetHasTag() answers from.
    */
    using PresetTagIndex = std::map<juce::String, GenreTags, CompareNamesNatural>;
    const PresetTagIndex& getPresetTagIndex() const noexcept  { return presetTagIndex; }

    juce::String getLoadedPreset() const;
    juce::String getLoadedRiffName (std::uint8_t lane) const;
    juce::String getPreviewedPreset() const;
    GenreTags getLoadedGenreTags() const noexcept            { return loadedGenreTags; }

    const juce::String& getPreloadedPreset() const noexcept  { return preloadedPreset; }
    GenreTags getPreloadedGenreTags() const noexcept         { return preloadedGenreTags; }
    RiffFlags getPreloadedRiffIsEmpty() const noexcept       { return preloadedRiffIsEmpty; }
    std::uint8_t getPreloadedComplexity() const noexcept     { return preloadedComplexity; }

    FolderId getBrowserFolder() const noexcept               { return browserFolder; }
    std::int16_t getBrowserPackIndex() const noexcept        { return browserPackIndex; }

    const juce::File& getFactoryFolder() const noexcept      { return factoryFolder; }
    const juce::File& getUserFolder() const noexcept         { return userFolder; }
    const juce::File& getImageCacheFolder() const noexcept   { return imageCacheFolder; }
    const juce::File& getLibraryFile() const noexcept        { return libraryFile; }

    /** Sets one riff label and announces loadedRiffChanged; nothing for a lane above 5.
        The central model's state loading and the library page's riff lanes call it.
    */
    void setLoadedRiffName (std::uint8_t lane, const juce::String& label);

    //==============================================================================
    // The library on disk.

    /** updateUserPresets(), then rereads the library file (favourites, smart list, packs). */
    void updateContent();

    /** Rescans the user folder and recollects the genre tags of every preset. */
    void updateUserPresets();

    /** Chooses what the browser lists (Smart is stored as All; an index that is not a pack
        is -1) and announces presetsFolderChanged.
    */
    void setBrowserFolder (FolderId folder, std::int16_t packIndex);

    /** Marks a preset as loaded without loading it: takes its file's genre tags, clears the
        preview and announces loadedPresetChanged and previewedPresetChanged. A missing or
        unreadable file changes nothing and announces nothing. Message or host thread.
    */
    void setLoadedPreset (const juce::String& id);

    /** What setLoadedPreset() reads from a preset's file: whether it could be read, and the
        genre tags it stores (none: the loaded preset keeps its own). The read touches none of
        the loaded preset's fields, since it runs outside the lock their writers hold.
    */
    struct LoadedPresetFile
    {
        bool read = false;
        std::optional<GenreTags> genreTags;
    };

    /** The file half of setLoadedPreset(): finds and reads the preset's file, changes
        nothing. A state load does it before it takes the processor's callback lock, so
        the audio thread never waits for a file. Message or host thread.
    */
    LoadedPresetFile readLoadedPresetFile (const juce::String& id) const;

    /** The other half: setLoadedPreset() with its file already read. */
    void setLoadedPreset (const juce::String& id, const LoadedPresetFile& file);

    //==============================================================================
    // Preset files.

    /** Writes the model's state as a preset with the tags. False, writing nothing, for an
        empty id or a refused name, or when a user name is a factory preset's; false when the
        write fails (the old file is kept and popup 7 is queued). On success the preset is
        the loaded one and the preview ends.
    */
    bool savePreset (const juce::String& id, const GenreTags& tags);

    /** Loads a preset into the model (Normal or Preview). A file that cannot be read or
        loaded queues popup 6 and leaves the model as it was.
    */
    void loadPreset (const juce::String& id, LoadingMode mode);

    /** Reads only the preset's header into the preloaded values and announces
        preloadedPresetUpdated. An unreadable file queues popup 6; returns whether it was read.
    */
    bool preloadPreset (const juce::String& id);

    /** preloadPreset() from the preset's bytes already read (and converted to the current
        format) by the caller, instead of from its file.
    */
    bool preloadPreset (const juce::String& id, const juce::MemoryBlock& data);

    /** Starts a preview (the model's state is backed up first), moves it to another preset,
        or ends it with the empty id (the backup is restored).
    */
    void previewPreset (const juce::String& id);

    /** Gives one lane the riff of a random preset (of a class near the lane's riff
        complexity) that carries the tag, for genre randomisation. Answers from the genre
        presets in memory: those carrying a selected genre tag, read when the selection or
        the library last changed (no tag: any of them). Any thread, also the audio thread
        under the lane's lock: reads no file. Returns whether the lane received a riff.
    */
    bool loadRandomPreset (std::uint8_t lane, std::optional<std::uint8_t> tag);

    /** Renames a user preset (popup 8 when the new name is taken, popup 7 when the file
        cannot be moved or the name is refused). Favourites, smart list and every pack follow.
    */
    bool renamePreset (const juce::String& oldId, const juce::String& newId);

    /** Deletes a user preset's file and drops it from the lists (and, unless fromPackRemoval,
        from every pack, then writes the library file).
    */
    void removePreset (const juce::String& id, bool fromPackRemoval);

    //==============================================================================
    // Favourites, tags and genre randomisation.

    void setFavorite (const juce::String& id, bool favorite);

    /** Rewrites the preset's genre tags in place. False, with popup 7, when the file cannot
        be read, updated or replaced; the file is then as it was.
    */
    bool setTagsForPreset (const juce::String& id, const GenreTags& tags);

    /** Whether the preset's file holds the tag among its three (false when unreadable).
        Answers from the tag index of the last rescan where it holds the preset, reading the
        file only otherwise.
    */
    bool presetHasTag (const juce::String& id, std::uint8_t tag) const;

    void setGenreRandomizationEnabled (bool enabled);
    bool isGenreRandomizationEnabled() const noexcept  { return genreRandomizationEnabledFlag.load(); }

    /** Selects or deselects a collected tag (never a fourth). Message or host thread. */
    void toggleGenreRandomTag (std::uint8_t tag, bool selected);

    /** The selected tags, for generation: any thread, no lock, no allocation. */
    std::bitset<256> getSelectedGenreTags() const noexcept;

    /** The selected tags in ascending order (the state writer). */
    std::vector<std::uint8_t> getSelectedGenreTagList() const;

    /** Queues the writing of the library file with the current lists. */
    void saveContent();

    /** Waits for the background work queued so far (library writes, genre and smart
        presets read into memory). Message thread; for tests and shutdown.
    */
    void waitForBackgroundWork();

    /** The XML of the library file for the lists given. */
    static std::unique_ptr<juce::XmlElement> createLibraryXml (const PresetList& favorites,
                                                               const PresetList& smart,
                                                               const std::vector<std::unique_ptr<Pack>>& packList);

    /** How a replacement reaches the disk before it takes the target's name. */
    enum class Durability
    {
        /** The bytes are flushed to the disk (fsync) first, so a crash leaves the old file or
            the new one whole: the user's presets, tags and library file.
        */
        synced,
        /** No flush: a crash soon after may leave the target short or garbled. Only for files
            that are checked against their source and written again at every start (the
            embedded factory presets), where a flush per file would make the first start wait
            on the disk about 300 times.
        */
        checkedAtEveryStart
    };

    /** Writes bytes to target through a temporary file in its folder that replaces it only
        when complete and read back equal; a target that is a folder is refused. Any thread.
    */
    static juce::Result replaceFileWithData (const juce::File& target, const void* data, std::size_t numBytes,
                                             Durability durability = Durability::synced);

    //==============================================================================
    // Packs. Message thread, unless said otherwise.

    /** Where a pack picture goes: the stem and the picture of a pack (normally its own
        image and imageData). Either pointer may be null; a null image means "nowhere".
    */
    struct PackImageDestination
    {
        juce::String* image = nullptr;
        juce::Image* imageData = nullptr;
    };

    /** The most "Presets" children an import walks (a preset's place in a pack is 16-bit);
        the rest of a longer manifest is ignored.
    */
    static constexpr int maxPackPresets = 65535;

    /** The largest manifest "pack.ksx" an import reads; a larger one is a damaged pack. */
    static constexpr juce::int64 maxPackManifestSize = 4 * 1024 * 1024;

    /** Adds the pack at the end, selects it (browserPackIndex) and writes the library file.
        False, leaving the pointer to the caller and changing nothing, when a pack of exactly
        that name exists. No notification: the caller refreshes its view.
    */
    bool addNewPack (std::unique_ptr<Pack>& pack);

    /** Removes an existing pack (withPresets: its user presets too; factory presets stay),
        keeps the selection on the pack it showed (the index moves down when an earlier pack
        went; none when the shown pack went or the index points past the end), announces
        presetsFolderChanged and writes the library file. An index that names no pack does
        nothing.
    */
    void removePack (std::int16_t packIndex, bool withPresets);

    /** Renames the selected pack; false when none is selected or any pack (the selected one
        included) already has exactly this name.
    */
    bool setCurrentPackName (const juce::String& name);

    /** Makes presets members of one pack only: each id that names a factory or user preset
        leaves every other pack and joins this one. Writes the library file and announces
        packPresetsUpdated (packIndex) when anything changed. An index that names no pack,
        or no known id, does nothing.
    */
    void movePresetsToPack (std::int16_t packIndex, const juce::StringArray& ids);
    void setCurrentPackAuthor (const juce::String& author);
    void setCurrentPackDescription (const juce::String& description);

    /** Gives a pack a picture from sourceFile or sourceImage (scaled into the image cache on
        the pool, then written into destination on the message thread and announced by
        packImageUpdated), or clears destination at once when neither is given.

        For a pack index of 0 or more the destination must be that pack's own pair: a result
        that arrives after the pack was removed is dropped. For a negative index (a pack not
        yet added) the caller keeps destination alive until packImageUpdated (-1) arrives.
        A picture that cannot be read or written queues popup 1.
    */
    void setPackImage (std::int16_t packIndex, const juce::File& sourceFile, const juce::Image& sourceImage,
                       PackImageDestination destination);

    /** Imports a pack file in the background. Only a local file is accepted: any other URL
        (and any damaged pack) queues popup 2. A pack that holds presets named like user
        presets asks first (popup 17 with their names): "Yes" replaces them, any other answer
        leaves the library as it was. onPackJobFinished is called on the message thread when
        the import ends (after the answer, when there is a question), unless the pool stopped it.
    */
    void importPack (const juce::URL& url);

    /** The whole import of importPack() on the calling thread, which must be the message
        thread. For tools and the fuzz target; the library page uses importPack().
    */
    void importPackOnThisThread (const juce::File& packFile);

    /** Writes a copy of an existing pack to target in the background, then calls onDone on
        the pool thread. A target that cannot be replaced or written queues popup 3 and
        onDone is not called. Sample files that lie outside the storage folder are left out
        and listed by popup 11.
    */
    void exportPack (std::int16_t packIndex, const juce::File& target, std::function<void()> onDone);

    /** The value for the library page's progress bar. Any thread. */
    double getPackJobProgress() const noexcept  { return packJobProgress.load(); }

    /** The edge of the square into which pack pictures are scaled. */
    float getPackImageSize() const noexcept     { return packImageSize; }

    /** folder / (stem + ".png") when that does not exist, otherwise the first of
        stem + " (2).png", " (3).png" ... that does not.
    */
    static juce::File findFreeImageFile (const juce::File& folder, const juce::String& stem);

private:
    //==============================================================================
    struct PresetHeader
    {
        GenreTags tags {};
        RiffFlags riffIsEmpty { true, true, true, true, true, true };
        std::uint8_t complexity = 0;
        bool hasTags = false, hasRiffIsEmpty = false;
    };

    void createFolders();
    void installFactoryPresets (const KSFactoryPresetTable& table);

    /** Whether file holds the original preset with only its genre tags changed. */
    static bool isRetaggedCopy (const juce::MemoryBlock& file, const void* original, std::size_t numBytes);
    /** Adds prefix + name of every ".ksp" file of the folder to list; returns those ids in folder order. */
    juce::StringArray scanFolder (const juce::File& folder, const juce::String& prefix, PresetList& list) const;
    void writeZeroState();

    /** The model's state behind a preset header, as a preset file's bytes. */
    juce::MemoryBlock createPresetData (const GenreTags& tags);

    /** The riff-is-empty flags and the complexity class (0-3) of the model's lanes. */
    RiffFlags computeRiffIsEmpty() const;
    std::uint8_t computeComplexity() const;

    /** Reads the header of a preset stream; raises the reader's errors. */
    static PresetHeader readHeader (juce::InputStream& stream);
    static PresetHeader readHeader (const tarn::Reader& reader);

    /** The header of a preset stream read from the stream's first headerReadBytes bytes
        only: what readHeader() gives, or nothing when those bytes do not hold the first
        element of each header id (the caller then reads the whole stream). Raises what
        readHeader() raises for a stream that is not a preset's root.
    */
    static std::optional<PresetHeader> readHeaderFromStart (juce::InputStream& stream);

    /** The header of an id's file; nothing when the name is refused or the file unreadable. */
    std::optional<PresetHeader> readHeaderOfFile (const juce::String& id) const;

    /** preloadPreset(), giving the file's own header (nothing when it failed). */
    std::optional<PresetHeader> preload (const juce::String& id);

    /** Makes a header the preloaded values and announces preloadedPresetUpdated. */
    void setPreloaded (const juce::String& id, const PresetHeader& header);

    void announceLoadedPreset();
    void setIdentity (const juce::String& loaded, const juce::String& previewed);
    void setPreviewedPreset (const juce::String& id);

    /** updateUserPresets() without refreshing the content caches. */
    void scanUserPresets();

    /** Collects the genre tags of every preset (within updateUserPresets). */
    void collectGenreTags (const juce::StringArray& userIdsInFolderOrder);
    void publishGenreSelection();

    void readLibraryFile();

    /** Replaces oldId with newId (or drops it, when newId is empty) in favourites, smart
        list and every pack; true when anything changed.
    */
    bool replaceInLibraryLists (const juce::String& oldId, const juce::String& newId, bool includePacks);

    /** Queues reading the presets with a selected genre tag, and the smart presets, into
        the caches that generation reads: when either list changed, or with reread (their
        files may have changed) when either is not empty.
    */
    void refreshContentCaches (bool reread = true);

    void addPopup (std::uint8_t type, const juce::String& text);

    static bool isZeroState (const juce::String& id)  { return id == zeroStateId; }

    //==============================================================================
    // Packs.

    class CreatePackImageJob;
    class ImportPackJob;
    class ExportPackJob;

    /** What the import takes out of a pack on the pool before the library changes. */
    struct StagedPack;

    /** Reads a pack file and extracts its picture and presets into hidden temporary files
        beside their targets. Nothing when the pool asked the job to stop; a staged pack
        with failed set when the pack is damaged. Any thread; reads no library list.
    */
    std::unique_ptr<StagedPack> stagePack (const juce::File& packFile, const std::function<bool()>& shouldStop);

    /** Puts a staged pack into the library: message thread. Unless replacing is confirmed,
        a pack that would replace user presets queues the question first and is installed
        from its answer (the staged files wait in the shared record until then).
    */
    void installStagedPack (const std::shared_ptr<StagedPack>& staged, bool replacingConfirmed);

    /** Runs work on the message thread with this library, unless it has gone by then. Any thread. */
    void callOnMessageThread (std::function<void (KSPresetManager&)> work);

    /** Held while a name in the image cache folder is chosen and taken, so that two
        pictures stored at once never pick the same free name. Any thread.
    */
    static juce::CriticalSection& imageCacheNameLock();

    /** Takes a user preset's id out of the lists (the file is left alone). */
    void forgetUserPreset (const juce::String& id, bool fromPackRemoval);

    //==============================================================================
public:
    /** Invoked by the pack jobs, on the job's thread or the message thread; empty at
        construction. Setting or emptying one waits for a call in progress, so a page that
        empties them as it closes is never called afterwards.
    */
    KSJobCallback onPackJobProgress, onPackJobFinished;

    /** The picture chosen for a pack that does not exist yet (the library page's new-pack
        form), until that pack is made from it. It lives here, with the library, so that a
        picture job ending after the page has gone still writes into live memory. Message
        thread; setPackImage (-1, ...) with getPendingPackImage() as the destination fills it.
    */
    juce::String pendingPackImage;
    juce::Image pendingPackImageData;
    PackImageDestination getPendingPackImage() noexcept  { return { &pendingPackImage, &pendingPackImageData }; }

private:
    PresetList factoryPresets;
    PresetList userPresets;
    PresetList favoritePresets;
    PresetList smartPresets;
    std::map<std::uint8_t, bool> genreRandomTags;
    bool genreRandomizationEnabled = false;
    std::vector<std::unique_ptr<Pack>> packs;

    /** The genre tags of every preset file that holds them, from the last rescan (and kept
        up by save, rename and remove): which files the genre cache must read.
    */
    PresetTagIndex presetTagIndex;

    KSManager& manager;

    juce::File factoryFolder, userFolder, imageCacheFolder, libraryFile;
    float packImageSize = 200.0f;
    /** Set when construction could not make a folder (and has said so by popup). */
    bool folderCreationFailed = false;

    /** Guards the identity strings, which state saving reads on the host's thread. */
    mutable juce::SpinLock identityLock;
    juce::String loadedPreset { zeroStateId };
    std::array<juce::String, 6> loadedRiffNames;
    juce::String previewedPreset;

    juce::String preloadedPreset;
    GenreTags preloadedGenreTags {};
    RiffFlags preloadedRiffIsEmpty { true, true, true, true, true, true };
    std::uint8_t preloadedComplexity = 0;
    GenreTags loadedGenreTags {};
    juce::MemoryBlock previewBackup;

    FolderId browserFolder = FolderId::All;
    std::int16_t browserPackIndex = -1;

    std::atomic<double> packJobProgress { 0.0 };
    juce::PNGImageFormat pngFormat;

    /** Shared with messages posted to the message thread, which hold it weakly. */
    std::shared_ptr<KSPresetManager*> self;

    KSListenerList<Listener> listeners;

    /** What generation reads of the selection, published whole on every change. */
    std::atomic<bool> genreRandomizationEnabledFlag { false };
    std::array<std::atomic<std::uint64_t>, 4> selectedGenreTagWords {};

    /** Calls visit (tag) for each selected genre tag, in ascending order. Any thread. */
    template <typename Visit>
    void forEachSelectedGenreTag (Visit&& visit) const
    {
        for (std::size_t word = 0; word < selectedGenreTagWords.size(); ++word)
            for (auto bits = selectedGenreTagWords[word].load(); bits != 0; bits &= bits - 1)
                visit (word * 64 + static_cast<std::size_t> (std::countr_zero (bits)));
    }

    /** The presets with a selected genre tag, named "Factory/<name>" or "User/<name>". */
    KSPresetContentCache genreContent;

    /** The lists the caches were last asked to read (message thread), and whether that
        read has not started yet.
    */
    juce::StringArray cachedGenreNames, cachedSmartNames;
    std::atomic<bool> cacheReadPending { false };

    KSSerialJobQueue libraryWriter;
    KSSerialJobQueue cacheReader;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KSPresetManager)
};
