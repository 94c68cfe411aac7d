// The X headers and JUCE's X11 declarations are only seen here: they define macros (None, Bool,
// Status...) that the rest of the window's code must not get.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/instrument/KSPluginWindow.h"

bool KSPluginWindow::canShowWindows()
{
#if JUCE_LINUX || JUCE_BSD
    // JUCE's connection to the X server, opened once for the process; none when the server
    // named by DISPLAY could not be reached. The desktop's list of displays is no guide: it
    // can be filled in without a server.
    auto* windowSystem = juce::XWindowSystem::getInstance();
    return windowSystem != nullptr && windowSystem->getDisplay() != nullptr;
#else
    return true;
#endif
}
