// The X headers and JUCE's X11 declarations (XWindowSystem, X11Symbols) are only seen here:
// they define macros (None, Bool, Status...) that the rest of the wrapper must not get.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "plugin/clap/KSClapX11.h"

#include <atomic>
#include <dlfcn.h>

namespace
{
/** The protocol atoms JUCE's table only looks up (XInternAtom with only_if_exists) and then
    uses without checking for None: WM_PROTOCOLS names a property set on every window it makes
    and WM_STATE one it reads, the other four are WM_PROTOCOLS' contents and a message type.
    A window manager creates them at its start; a bare server has none of them.
*/
constexpr const char* protocolAtomNames[] { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE", "WM_STATE" };

::Display* pluginDisplay() noexcept
{
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    return windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
}

bool tableHasProtocolAtoms (const juce::XWindowSystemUtilities::Atoms& atoms) noexcept
{
    using Atoms = juce::XWindowSystemUtilities::Atoms;
    return atoms.protocols != None && atoms.state != None && atoms.changeState != None && atoms.protocolList[Atoms::TAKE_FOCUS] != None && atoms.protocolList[Atoms::DELETE_WINDOW] != None && atoms.protocolList[Atoms::PING] != None;
}

// The handler that was installed when the outermost scope began. Read by the handler, which
// Xlib may call on a host thread that uses a connection of its own meanwhile.
std::atomic<XErrorHandler> previousHandler { nullptr };
const KSClapX11::ScopedErrorHandler* installingScope = nullptr; // main thread

using SetErrorHandler = XErrorHandler (*) (XErrorHandler);

SetErrorHandler setHandlerOf (void* symbol) noexcept
{
    return reinterpret_cast<SetErrorHandler> (symbol);
}

int handleError (::Display* display, XErrorEvent* event)
{
    // The plug-in's own request failed: its window went with the host's, a size the server
    // refused. JUCE carries on without it, as it does inside its own application, whose
    // handler ignores every error. Nothing here may talk to the server (Xlib forbids it in
    // an error handler).
    if (display != nullptr && display == pluginDisplay())
        return 0;

    if (auto* previous = previousHandler.load(); previous != nullptr && previous != &handleError)
        return previous (display, event);

    return 0;
}
} // namespace

namespace KSClapX11
{
void prepareConnection()
{
    auto* windowSystem = juce::XWindowSystem::getInstance();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;

    if (display == nullptr || tableHasProtocolAtoms (windowSystem->getAtoms()))
        return;

    const ScopedErrorHandler errors;
    auto* x = juce::X11Symbols::getInstance();

    {
        const juce::XWindowSystemUtilities::ScopedXLock lock;

        for (const auto* name : protocolAtomNames)
            x->xInternAtom (display, name, False);
    }

    // JUCE read its table when it opened the connection, before the atoms existed; it has no
    // call to read it again, so the table is rebuilt in place (the member itself is not const,
    // only the accessor).
    auto& atoms = const_cast<juce::XWindowSystemUtilities::Atoms&> (windowSystem->getAtoms());
    atoms = juce::XWindowSystemUtilities::Atoms (display);
}

ScopedErrorHandler::ScopedErrorHandler() noexcept
{
    if (installingScope != nullptr || pluginDisplay() == nullptr)
        return;

    // Xlib through a reference of this scope's own (the library is loaded: JUCE's connection
    // is open), not through JUCE's symbol table: the last instance's destruction, which runs
    // inside a scope, shuts JUCE's X11 down and closes JUCE's reference before this scope
    // restores the handler.
    library = ::dlopen ("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
    setHandler = library != nullptr ? ::dlsym (library, "XSetErrorHandler") : nullptr;

    if (setHandler == nullptr)
    {
        if (library != nullptr)
            ::dlclose (library);

        library = nullptr;
        return;
    }

    previousHandler.store (setHandlerOf (setHandler) (&handleError));
    installingScope = this;
}

ScopedErrorHandler::~ScopedErrorHandler()
{
    if (installingScope != this)
        return;

    installingScope = nullptr;

    // A host may have put a handler of its own in while the plug-in called it back (inside
    // request_resize, say): that one stays.
    if (auto* current = setHandlerOf (setHandler) (previousHandler.load()); current != &handleError)
        setHandlerOf (setHandler) (current);

    ::dlclose (library);
}
} // namespace KSClapX11
