#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <memory>
#include <set>
#include <string>

/**
    The plug-in browser's settings file, ".kstvostrel.plugin-scan.settings" in the storage
    folder, as XML. Every process of the product (plug-in instances in several hosts, the
    standalone) shares the one file, so a save never simply overwrites it:

    - a save holds an inter-process lock named after the file, reads what is on disk, keeps
      every key this object has not changed since it last read or wrote the file, applies the
      keys it has changed (set or removed), and writes the result through a temporary file
      that is renamed over the old one. Two processes writing at once therefore keep each
      other's keys; of a key both changed, the last writer's value stays;
    - a reader sees the old file or the new one, never a half-written one.

    Changes are saved 1000 ms after the last one, by saveIfNeeded()/save() (which hide the
    base class's, so call them through this type), and when the object is destroyed.

    Keys: "lastPluginScanPath_" + a format's name (the folders of its last folder scan, joined
    with ";") and "favouritePlugins" (the favourite plug-in identifiers, an XML list).

    Message thread only.
*/
class KSSharedPropertiesFile : public juce::PropertiesFile
{
public:
    static constexpr int millisecondsBeforeSaving = 1000;

    explicit KSSharedPropertiesFile (const juce::File& file);
    ~KSSharedPropertiesFile() override;

    /** Writes (merged, see above) when something changed since the last write. */
    bool saveIfNeeded();
    /** Merges with the file on disk and writes the result. False when it could not write. */
    bool save();

protected:
    void propertyChanged() override;

private:
    juce::StringPairArray readFileOnDisk() const;

    struct SaveTimer : juce::Timer
    {
        explicit SaveTimer (KSSharedPropertiesFile& f)
            : owner (f)
        {
        }
        void timerCallback() override { owner.saveIfNeeded(); }
        KSSharedPropertiesFile& owner;
    };

    juce::InterProcessLock processLock;
    /** The keys and values as the file held them when this object last read or wrote it. */
    juce::StringPairArray lastOnDisk;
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
