/*
 * Builds a plug-in browser panel over a list filled by hand, so sections, filters and rows can be
 * tested without a scan. Known entries come from plugin() and failed ones from makeBundle();
 * BrowserRig puts both into the plug-in manager's list, then makePanel() builds the panel on the
 * rig's track and settings. The free functions at the end select rows and read titles back. The
 * list belongs to the manager and not to the rig, so the rig empties it at both ends of its life.
 */
#pragma once

#include "audio/KSAudioTrackManager.h"
#include "standalone/KSPluginManager.h"
#include "ui/browser/KSPluginBrowserPanel.h"
#include "ui/support/KSScopedImageStore.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace browsertest
{
inline juce::PluginDescription plugin (const juce::String& name, const juce::String& maker, const juce::String& category, bool instrument = true, const juce::String& format = "VST3", const juce::String& version = "1.0")
{
    juce::PluginDescription d;
    d.name = name;
    d.manufacturerName = maker;
    d.category = category;
    d.isInstrument = instrument;
    d.pluginFormatName = format;
    d.version = version;
    // Name, maker, format and category all go into the identifier, so entries that share a name
    // stay apart: "Zeta Synth" by "Acme" in "Instrument|Synth" becomes "/plugins/Acme/Zeta
    // Synth.vst3-Instrument|Synth". The same arguments give the same identifier again, which lets
    // a test name an entry already listed.
    d.fileOrIdentifier = "/plugins/" + maker.trim() + "/" + name + "." + format.toLowerCase() + "-" + category.trim();
    d.uniqueId = d.deprecatedUid = (int) d.fileOrIdentifier.hashCode();
    return d;
}

/** A VST3 bundle folder whose module info names the given sub-categories (a failed file). */
inline juce::File makeBundle (const juce::File& folder, const juce::String& name, const juce::String& subCategories)
{
    auto bundle = folder.getChildFile (name + ".vst3");
    bundle.getChildFile ("Contents").createDirectory();
    // The sub-categories go in as they are, so the caller brings the JSON quotes and commas.
    bundle.getChildFile ("Contents/moduleinfo.json")
        .replaceWithText ("{ \"Classes\": [ { \"Name\": \"" + name + "\", \"Sub Categories\": [ " + subCategories + " ] } ] }");
    return bundle;
}

/** The instrument track (with the process's plug-in manager, whose list the tests fill) and
    browser settings on a file of their own.
*/
struct BrowserRig
{
    BrowserRig()
    {
        // clear() drops the known types only; the failed files need a call of their own.
        list().clear();
        list().clearBlacklistedFiles();
    }

    ~BrowserRig()
    {
        // The panel goes first, so it is not there to react while the list is emptied.
        panel.reset();
        list().clear();
        list().clearBlacklistedFiles();
    }

    juce::KnownPluginList& list() { return track.getPluginManager().knownPluginList; }

    /** Instruments and effects of several makers and categories, names with case and digits,
        one failed instrument file and one failed effect file.
    */
    void addKnownList()
    {
        for (const auto& d : { plugin ("Zeta Synth", "Acme", "Instrument|Synth"),
                               plugin ("alpha pad", "acme", "Instrument > Pads ", true, "VST3", ""),
                               plugin ("Alpha Pad", "Borealis", "synth", true, " "),
                               plugin ("Piano 10", "Keys & Co", "Instrument/Piano"),
                               plugin ("Piano 9", "Keys & Co", "instrument: piano"),
                               plugin ("Drums", "   ", "Instrument|"),
                               plugin ("Delay", "Acme", "Fx|Delay", false),
                               plugin ("Reverb", "Zed Audio", "Fx|Reverb", false) })
            list().addType (d);

        list().addToBlacklist (makeBundle (folder.getFile(), "Broken Synth", "\"Instrument\", \"Synth\"").getFullPathName());
        list().addToBlacklist (makeBundle (folder.getFile(), "Broken Delay", "\"Fx\", \"Delay\"").getFullPathName());
    }

    // Replaces an earlier panel, so a reference from a previous call is dead afterwards.
    KSPluginBrowserPanel& makePanel()
    {
        panel = std::make_unique<KSPluginBrowserPanel> (track, settings);
        return *panel;
    }

    struct ScratchFolder
    {
        // createTempFile() only picks a name; the folder is made here.
        ScratchFolder() { (void) file.createDirectory(); }
        ~ScratchFolder() { (void) file.deleteRecursively(); }
        juce::File getFile() const { return file; }
        juce::File file = juce::File::createTempFile ("browser");
    };

    // The order matters: the settings file lies inside folder, and the panel is built from track
    // and settings, so it is declared last.
    kstest::ScopedImageStore images;
    ScratchFolder folder;
    KSAudioTrackManager track;
    KSPluginBrowserSettings settings { folder.getFile().getChildFile (KSPluginBrowserSettings::fileName) };
    std::unique_ptr<KSPluginBrowserPanel> panel;
};

inline juce::StringArray titlesOf (const KSPluginBrowserPanel& p)
{
    juce::StringArray titles;
    for (const auto& item : p.getVisibleItems())
        titles.add (item.title);
    return titles;
}

/** Chooses a section as a click on its row does. */
inline void chooseSection (KSPluginBrowserPanel& p, int sectionId)
{
    const auto& sections = p.getSectionItems();
    for (size_t i = 0; i < sections.size(); ++i)
        if (sections[i].id == sectionId)
            p.getSectionListBox().selectRow ((int) i);
}

// An id that is not in the current section's filters leaves the selection as it was, without a
// failure.
inline void chooseFilter (KSPluginBrowserPanel& p, const juce::String& id)
{
    const auto& filters = p.getFilterItems();
    for (size_t i = 0; i < filters.size(); ++i)
        if (filters[i].id == id)
            p.getFilterListBox().selectRow ((int) i);
}
} // namespace browsertest
