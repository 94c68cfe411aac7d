#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <memory>
#include <set>
#include <string>

/**
    The plug-in browser's settings file, ".kstvostrel.plugin-scan.settings" in the storage
    folder: the keys and values of a juce::PropertySet in the XML form of juce::PropertiesFile
    (root "PROPERTIES", one "VALUE" per key with "name" and "val", or the value's XML element as
    its child). It offers what the browser uses of a properties file: the PropertySet calls,
    getFile(), needsToBeSaved(), save() and saveIfNeeded(), and a change message per change.

    Every process of the product (plug-in instances in several hosts, the standalone) shares
    the one file, so a save never simply overwrites it:

    - a save holds an inter-process lock named after the file, reads what is on disk, keeps
      every key this object has not changed since it last read or wrote the file, applies the
      keys it has changed (set or removed), and writes the result through a temporary file
      that is renamed over the old one. Two processes writing at once therefore keep each
      other's keys; of a key both changed, the last writer's value stays;
    - a reader sees the old file or the new one, never a half-written one;
    - the file is read through KSCheckedXml: a damaged or hand-edited file that it refuses
      reads as empty (and is replaced at the next save).

    Changes are saved 1000 ms after the last one and when the object is destroyed.

    Keys: "lastPluginScanPath_" + a format's name (the folders of its last folder scan, joined
    with ";") and "favouritePlugins" (the favourite plug-in identifiers, an XML list).

    Message thread only.
*/
class KSSharedPropertiesFile : public juce::PropertySet,
                               public juce::ChangeBroadcaster
{
public:
    static constexpr int millisecondsBeforeSaving = 1000;

    explicit KSSharedPropertiesFile (const juce::File& file);
    ~KSSharedPropertiesFile() override;

    const juce::File& getFile() const noexcept { return file; }
    /** Whether something changed since the last write. */
    bool needsToBeSaved() const;
    /** Writes (merged, see above) when something changed since the last write. */
    bool saveIfNeeded();
    /** Merges with the file on disk and writes the result. False when it could not write. */
    bool save();

    /** The keys and values a file holds (none when it is missing or refused). */
    static juce::StringPairArray readFile (const juce::File& file);

protected:
    void propertyChanged() override;

private:
    bool writeFile (const juce::StringPairArray& values) const;

    struct SaveTimer : juce::Timer
    {
        explicit SaveTimer (KSSharedPropertiesFile& f)
            : owner (f)
        {
        }
        void timerCallback() override { owner.saveIfNeeded(); }
        KSSharedPropertiesFile& owner;
    };

    const juce::File file;
    juce::InterProcessLock processLock;
    /** The keys and values as the file held them when this object last read or wrote it. */
    juce::StringPairArray lastOnDisk;
    bool needsWriting = false;
    SaveTimer saveTimer { *this };

    JUCE_DECLARE_NON_COPYABLE (KSSharedPropertiesFile)
};

/**
    What every plug-in browser of a process shares: the settings file and the set of favourite
    plug-in identifiers (UTF-8 texts of juce::PluginDescription::fileOrIdentifier, or a basic
    sound's "internal:..." text). The favourites are read from the settings file when the
    object is built and written back to it on every change.

    getShared() is the process's one (created by the first browser, kept until the process
    ends); tests build their own on a file of their choice. Message thread only.
*/
class KSPluginBrowserSettings
{
public:
    static constexpr const char* fileName = ".kstvostrel.plugin-scan.settings";
    static constexpr const char* favouritesKey = "favouritePlugins";
    static constexpr const char* lastScanPathKeyPrefix = "lastPluginScanPath_";

    explicit KSPluginBrowserSettings (const juce::File& file);

    /** The settings of the storage folder (made when missing), created on first use. */
    static KSPluginBrowserSettings& getShared();

    KSSharedPropertiesFile& getProperties() noexcept { return properties; }

    bool isFavourite (const juce::String& identifier) const;
    /** Adds or removes the identifier (an empty one is ignored) and stores the set. */
    void setFavourite (const juce::String& identifier, bool shouldBeFavourite);
    const std::set<std::string>& getFavourites() const noexcept { return favourites; }

    /** The key of a format's last scanned folders ("lastPluginScanPath_VST3"). */
    static juce::String getLastScanPathKey (const juce::String& formatName);

private:
    void readFavourites();
    void writeFavourites();

    KSSharedPropertiesFile properties;
    std::set<std::string> favourites;

    JUCE_DECLARE_NON_COPYABLE (KSPluginBrowserSettings)
};
