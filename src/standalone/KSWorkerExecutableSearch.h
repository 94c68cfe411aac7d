#pragma once

#include <juce_core/juce_core.h>

/**
    Where the plug-in scanner finds the worker application "Ostrel 4".

    The search is a pure function of the places it is given, so it can be checked on any
    platform with folders of one's own; currentPlaces() asks the system (JUCE's current module
    file, home and applications folders, and whether this process runs as the standalone
    application).

    - The standalone application starts itself: the running executable, wherever it is.
    - A plug-in takes the first candidate that exists as a file (a folder of that name is not
      taken); with none it gets an empty file. B is the plug-in's module file, or its bundle
      folder when the module lies two folders below a folder named exactly "Contents"
      (NAME.vst3/Contents/x86_64-linux/NAME.so):
      - Linux: B's grandparent / "Standalone" / "Ostrel 4", then B's parent / "Ostrel 4", then
        home / ".local/opt/kestrova/ostrel4" / "Ostrel 4" (where run.sh and the CLAP's install
        target put it);
      - Windows: B's grandparent / "Standalone" / "Ostrel 4.exe", then the program-files folder
        / "Kestrova" / "Ostrel 4" / "Ostrel 4.exe".
*/
namespace KSWorkerExecutableSearch
{
struct Places
{
    juce::File moduleFile;         ///< the file of the module holding this code
    bool runsAsStandalone = false; ///< JUCE's wrapper type is standalone
    juce::File homeFolder;
    juce::File applicationsFolder; ///< the system's applications (program files) folder
};

juce::File findForLinux (const Places& places);
juce::File findForWindows (const Places& places);

/** The search of the platform this is built for. */
juce::File find (const Places& places);

/** The places of this process. */
Places currentPlaces();

/** The folder that the first candidates are taken relative to: the module file, or its
    bundle folder when it lies two folders below "Contents" (case-sensitive).
*/
juce::File moduleOrBundle (const juce::File& moduleFile);
} // namespace KSWorkerExecutableSearch
