#pragma once

#include <cstdint>
#include <functional>

/** The decisions of the plug-in window's keyboard hook and focus routing on Windows: while
    the plug-in window (or a native child window of a hosted editor inside it) has the
    keyboard, space never reaches the hosted editor; the standalone application toggles its
    own playback, a plug-in posts the press and the release to the host's window instead.

    Every system call goes through KSKeyboardRouting::System, so the decisions are the same
    code on every platform and are tested with a recording double; systemApi() is the real
    user32/kernel32 one on Windows. Everything here runs on the message thread (the system
    calls a low-level hook on the thread that installed it).
*/
namespace KSKeyboardRouting
{
/** A native window handle (HWND). */
using Handle = void*;

// The values of the Windows constants the routing uses.
inline constexpr unsigned wmKeyDown = 0x0100, wmKeyUp = 0x0101, wmSysKeyDown = 0x0104, wmSysKeyUp = 0x0105;
inline constexpr unsigned vkSpace = 0x20;
inline constexpr unsigned injectedFlag = 0x10; // LLKHF_INJECTED
inline constexpr int hcAction = 0;
inline constexpr unsigned topmostWithoutActivationFlags = 0x53; // SWP_SHOWWINDOW | SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE

/** The user32 and kernel32 calls the routing makes. */
struct System
{
    virtual ~System() = default;

    virtual bool isWindow (Handle) = 0;
    /** IsChild (parent, child). */
    virtual bool isChild (Handle parent, Handle child) = 0;
    virtual Handle getForegroundWindow() = 0;
    /** GetWindowThreadProcessId: the window's thread, and its process in processId. */
    virtual std::uint32_t getWindowThreadProcessId (Handle, std::uint32_t& processId) = 0;
    /** GetGUIThreadInfo: the thread's active, focus and caret windows (hwndCaret: the window
        that shows a text caret, empty when none does); false when it fails. */
    virtual bool getGuiThreadInfo (std::uint32_t threadId, Handle& active, Handle& focus, Handle& caret) = 0;
    virtual std::uint32_t getCurrentProcessId() = 0;
    /** GetAncestor (GA_ROOT); empty when there is none. */
    virtual Handle getRootAncestor (Handle) = 0;
    virtual void postMessage (Handle, unsigned message, std::uintptr_t wParam, std::intptr_t lParam) = 0;
    /** MapVirtualKeyW (VK_SPACE, MAPVK_VK_TO_VSC). */
    virtual unsigned spaceScanCode() = 0;
    /** SetWindowPos (window, HWND_TOPMOST, 0, 0, 0, 0, flags). */
    virtual void setWindowPosTopmost (Handle, unsigned flags) = 0;
    virtual void setForegroundWindow (Handle) = 0;
    virtual void setActiveWindow (Handle) = 0;
    virtual void setFocus (Handle) = 0;
    /** SetWindowsHookExW (WH_KEYBOARD_LL) with the module's hook procedure, which passes each
        event to moduleKeyboardHook(); for all threads. The hook, or empty when it fails. */
    virtual Handle installKeyboardHook() = 0;
    /** UnhookWindowsHookEx. */
    virtual void removeKeyboardHook (Handle hook) = 0;
};

/** The real calls on Windows; elsewhere a system without windows. */
System& systemApi();

/** What the routing needs to know of one plug-in window at the moment of a decision. */
struct WindowHandles
{
    Handle pluginWindow = nullptr; // its desktop peer's handle; empty when it has none
    bool pluginWindowVisible = false;
    Handle mainEditor = nullptr; // the program's own editor's peer; empty when none
};

/** What each plug-in window remembers for the routing; cleared when its editor detaches. */
struct WindowState
{
    Handle lastAppWindow = nullptr;   // the top-level window that receives forwarded keys
    Handle lastFocusWindow = nullptr; // the remembered focus window, the fallback target
    bool spaceKeyDown = false;        // a handled space key-down awaits its key-up (any space key-up clears it)

    void clear() noexcept { *this = {}; }
};

/** The foreground window, the active window of its thread, that thread's focus window and
    the window where that thread shows a text caret. */
struct ForegroundWindows
{
    Handle foreground = nullptr;
    Handle active = nullptr;
    Handle focus = nullptr;
    Handle caret = nullptr;

    /** The focus window, else the active one. */
    Handle focusOrActive() const noexcept { return focus != nullptr ? focus : active; }
};

ForegroundWindows foregroundWindows (System&);

/** True when window is parent or one of its descendants. */
bool belongsTo (System&, Handle window, Handle parent);

/** Whether space is taken from the current key event: the plug-in window is visible and
    the keyboard's focus window (the active one when no window has focus) is the plug-in
    window or a window inside it, and the foreground thread shows no text caret. Spaces typed
    into any other window, the host's own text fields and the program's editor included, and
    into a text field of the hosted editor that shows a system caret, pass on unchanged. */
bool isPluginWindowInFront (System&, const WindowHandles&);

/** Whether the program's own editor is in front (it handles space itself). */
bool isMainEditorInFront (System&, const WindowHandles&);

/** Whether the deliverable is the standalone application or a plug-in. */
enum class Deliverable
{
    standalone,
    plugin
};

/** A taken space key: a repeated key-down and a key-up without a handled key-down are
    swallowed; the standalone calls togglePlayback on each press (which must post, not
    run, the toggle), a plug-in forwards the press and the release. */
void handleSpaceKey (System&, WindowState&, const WindowHandles&, Deliverable, bool down, unsigned scanCode, const std::function<void()>& togglePlayback);

/** Posts the space key to the first usable target: the remembered application window, the
    root of the remembered focus window, the focus window itself; a target inside the
    plug-in window is never used. Without a usable target nothing is posted. */
void forwardSpaceKey (System&, const WindowState&, Handle pluginWindow, bool down, unsigned scanCode);

/** What the low-level hook does with one key event: true when it is taken (the hook then
    returns 1), false when it goes on to the next hook. A space key-up that goes on clears
    the key-down flag too, so the next press in the plug-in window is taken again. */
bool handleKeyEvent (System&, WindowState&, const WindowHandles&, Deliverable, int code, unsigned message, unsigned vkCode, unsigned scanCode, unsigned flags, const std::function<void()>& togglePlayback);

/** At the start of showing an instance: remembers the window in front, unless it is the
    plug-in window itself. */
void rememberForegroundWindow (System&, WindowState&, Handle pluginWindow);

/** Remembers the program's editor and its root window as the targets. */
void rememberMainEditorWindow (System&, WindowState&, Handle mainEditor);

/** Keeps the plug-in window's root window on top without activating it. */
void makeTopmostWithoutActivation (System&, Handle pluginWindow);

/** Brings the program's editor's root window to the front and gives the editor the focus
    (the caller then grabs the keyboard focus inside the framework). */
void focusMainEditor (System&, Handle mainEditor);

/** A plug-in window as the keyboard hook sees it. */
struct HookClient
{
    virtual ~HookClient() = default;

    virtual WindowHandles routingHandles() = 0;
    virtual WindowState& routingState() = 0;
    virtual Deliverable routingDeliverable() = 0;
    /** The standalone's space press: posts the playback toggle (never runs it inside the hook). */
    virtual void postSpacePressed() = 0;
};

/** The low-level keyboard hook of one module (executable or plug-in library), shared by every
    plug-in window the module creates: it serves the window shown last. The system calls the
    hook procedure on the thread that installed it, the message thread, so everything here
    runs there.
*/
class KeyboardHook
{
public:
    explicit KeyboardHook (System& s)
        : system (s)
    {
    }

    /** Serves the client from now on, installing the hook when none is installed (a failed
        install leaves none, and the next call tries again). */
    void serve (HookClient&);

    /** The client's window shows nothing, detaches its editor or closes: when it is the one
        served, or when none is served, the hook is removed; a hook serving another window
        stays. */
    void release (HookClient&);

    /** The hook procedure's decision on one event: true when the event is taken (the
        procedure returns 1), false when it goes on to the next hook. */
    bool takes (int code, unsigned message, unsigned vkCode, unsigned scanCode, unsigned flags);

    HookClient* servedClient() const noexcept { return served; }
    Handle installedHook() const noexcept { return hook; }

private:
    System& system;
    HookClient* served = nullptr;
    Handle hook = nullptr;
};

/** The hook of this module, on systemApi(). */
KeyboardHook& moduleKeyboardHook();
} // namespace KSKeyboardRouting
