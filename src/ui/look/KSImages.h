#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>
#include <memory>

/**
    The process-wide store of the embedded icons, pictures and style cards, decoded into
    drawables once while at least one editor is open and shared by name.

    Keys are the resource names without their "_svg" / "_png" ending ("stepperdec_svg" is
    "stepperdec"). Components keep plain pointers into the store; the editor's retain() /
    release() pair keeps them valid, since every such component lives inside an editor.

    Lookups never throw: a name the store does not hold gives an empty drawable (which draws
    nothing) and says so in debug builds; an embedded SVG that does not parse is left out (so
    its name falls back the same way), never stored as a null drawable.

    Threads: retain(), release() and the first images() / getStyleCard() lock the store; the
    load runs whole under the lock, so a second caller waits until it is complete. The maps and
    drawables are then read without a lock, by components on the message thread.
*/
class KSImages
{
public:
    /** Drawables owned by name. at() falls back to an empty drawable for a missing name. */
    class DrawableMap
    {
    public:
        using Entries = std::map<juce::String, std::unique_ptr<juce::Drawable>>;

        DrawableMap();

        /** The drawable stored under the key, or the map's empty drawable (never null). */
        const std::unique_ptr<juce::Drawable>& at (const juce::String& key) const;
        bool contains (const juce::String& key) const { return entries.count (key) != 0; }
        /** Stores the drawable under the key, deleting what was stored there. */
        void set (const juce::String& key, std::unique_ptr<juce::Drawable> drawable);

        size_t size() const noexcept { return entries.size(); }
        Entries::const_iterator begin() const noexcept { return entries.begin(); }
        Entries::const_iterator end() const noexcept { return entries.end(); }

    private:
        Entries entries;
        std::unique_ptr<juce::Drawable> missing;

        JUCE_DECLARE_NON_COPYABLE (DrawableMap)
    };

    /** The lookup of a generated resource table: the bytes of a name and their size, or null. */
    using ResourceLookup = const char* (*) (const char* resourceName, int& dataSizeInBytes);

    //==============================================================================
    /** Counts a user (an editor) and loads the store when it is empty. */
    static void retain();
    /** Uncounts a user; the last one frees the store (outside the lock). Nothing without users. */
    static void release();

    /** The image map, loading the store first when it is empty (without counting a user). */
    static const DrawableMap& images();

    /** The style card of a style: the exact key, else the first card whose key matches after
        both are normalised (spaces, "_", "-" and "&" removed, lower case); null when none does.
        Loads the store first when it is empty.
    */
    static const juce::Drawable* getStyleCard (const juce::String& styleName);

    /** The matching of getStyleCard() over any map of cards. */
    static const juce::Drawable* findStyleCard (const DrawableMap& cards, const juce::String& styleName);
    static juce::String normaliseStyleName (const juce::String& name);

    /** Fills the drawable's outline (all its shapes as one path, their own colours ignored),
        fitted into the area under the placement, in the one colour. A null or empty drawable
        draws nothing.
    */
    static void drawColouredImageWithin (juce::Graphics& g, const juce::Drawable* drawable,
                                         const juce::Rectangle<float>& area, const juce::Colour& colour,
                                         juce::RectanglePlacement placement);

    /** Decodes count names of a table into the map, in order: names ending in "_svg" are parsed
        as SVG, those ending in "_png" decoded as pictures (case ignored); other names and names
        the lookup does not hold are skipped, and so is an SVG that does not parse. A later
        name with the same key replaces an earlier one.
    */
    static void loadImages (DrawableMap& map, const char* const* names, int count, ResourceLookup getNamedResource);

    /** For tests and diagnostics: whether the store is loaded, and how many users hold it. */
    static bool isLoaded();
    static int getNumUsers();

    DrawableMap imageMap;
    /** Decoded by the first getStyleCard() of a loaded store, not by retain(): the eight
        large pictures are most of the store's loading time, and an editor opens without them.
    */
    DrawableMap styleCardMap;

private:
    void loadStyleCardsLocked();
    bool styleCardsLoaded = false;

    KSImages();

    struct Storage
    {
        juce::CriticalSection lock;
        std::unique_ptr<KSImages> instance;
        int users = 0;
    };

    static Storage& storage();
    /** The instance, made and filled first when there is none. Call with the lock held. */
    static KSImages& loadedInstanceLocked (Storage&);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KSImages)
};
