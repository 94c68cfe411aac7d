// The shipped CLAP plug-in's editor opened the way a Linux host opens it, in real X11 windows on
// the test's private X server: the host's window is the parent, the host serves the plug-in's
// descriptors and timers (one 30 ms timer, ids from 0, on_fd only twice per opening), and
// the window's pixels are read back and compared with the editor's own headless paint.
//
// The order of calls is the one a real host was seen to make: set_parent into an unshown
// 640 x 480 parent before get_size, show before the host maps its window, set_scale and
// get_preferred_api never, every resize through can_resize, get_size, get_resize_hints,
// adjust_size and set_size (once right after show too), closing by hide then destroy, a new
// create with a new parent to reopen, and a first instance that offers no fd, timer or gui
// support at all. No window manager runs.

#include "ClapTestInstance.h"
#include "support/KSXDisplay.h"

#if defined(OSTREL_CLAP_PLUGIN) && defined(OSTREL_EDITOR_SNAPSHOT)

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

using namespace ClapTest;

namespace
{
constexpr const char* ostrelId = "com.kestrova.ostrel4";

const Library& library()
{
    static Library lib (OSTREL_CLAP_PLUGIN);
    return lib;
}

/** RGB pixels, row by row. */
struct Picture
{
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;

    bool empty() const { return rgb.empty(); }
    int distinctColours (int limit) const
    {
        std::vector<uint32_t> seen;
        for (size_t i = 0; i + 2 < rgb.size() && (int) seen.size() < limit; i += 3 * 97)
        {
            const auto c = (uint32_t) rgb[i] << 16 | (uint32_t) rgb[i + 1] << 8 | rgb[i + 2];
            if (std::find (seen.begin(), seen.end(), c) == seen.end())
                seen.push_back (c);
        }
        return (int) seen.size();
    }
};

/** The editor's headless paint at a size, from the snapshot tool. */
/** The editor of a processor that loaded the given state chunk, painted headless by the
    snapshot tool (the same state, so the same lanes as the instance that saved it).
*/
Picture headlessPaint (int width, int height, const std::vector<uint8_t>& stateChunk)
{
    const auto stem = std::filesystem::temp_directory_path() / ("ostrel-editor-" + std::to_string (::getpid()));
    const auto file = std::filesystem::path (stem.string() + ".ppm");
    const auto stateFile = std::filesystem::path (stem.string() + ".state");

    {
        std::ofstream out (stateFile, std::ios::binary);
        out.write (reinterpret_cast<const char*> (stateChunk.data()), (std::streamsize) stateChunk.size());
    }

    const auto command = std::string ("\"") + OSTREL_EDITOR_SNAPSHOT + "\" " + std::to_string (width) + " "
                         + std::to_string (height) + " \"" + file.string() + "\" \"" + stateFile.string() + "\"";
    Picture picture;
    const auto ran = std::system (command.c_str()) == 0;
    std::filesystem::remove (stateFile);

    if (! ran)
        return picture;

    std::ifstream in (file, std::ios::binary);
    std::string magic;
    int maxValue = 0;
    in >> magic >> picture.width >> picture.height >> maxValue;
    in.get();

    if (magic == "P6" && maxValue == 255)
    {
        picture.rgb.resize ((size_t) picture.width * (size_t) picture.height * 3);
        in.read (reinterpret_cast<char*> (picture.rgb.data()), (std::streamsize) picture.rgb.size());
    }

    std::filesystem::remove (file);
    return picture;
}

/** The share of pixels whose colour differs by more than `tolerance` in some channel. */
double differingShare (const Picture& a, const Picture& b, int tolerance)
{
    if (a.width != b.width || a.height != b.height || a.empty() || b.empty())
        return 1.0;

    size_t differing = 0;
    for (size_t i = 0; i < a.rgb.size(); i += 3)
        for (size_t c = 0; c < 3; ++c)
            if (std::abs ((int) a.rgb[i + c] - (int) b.rgb[i + c]) > tolerance)
            {
                ++differing;
                break;
            }

    return (double) differing / (double) (a.rgb.size() / 3);
}

//==============================================================================
/** The host side of X11: a display of its own, parent windows, pixel reads. */
class XHost
{
public:
    XHost() : display (XOpenDisplay (nullptr)) {}
    ~XHost()
    {
        for (auto w : windows)
            XDestroyWindow (display, w);
        if (display != nullptr)
            XCloseDisplay (display);
    }

    bool isOpen() const { return display != nullptr; }

    /** A top-level window the host embeds a plug-in in: not mapped yet. */
    Window makeParent (int width = 640, int height = 480)
    {
        const auto screen = DefaultScreen (display);
        // Side by side: without a window manager overlapping windows would hide each other's
        // pixels (the server keeps no backing store).
        const auto x = (int) (windows.size() % 3) * 1100, y = (int) (windows.size() / 3 % 2) * 1100;
        auto w = XCreateSimpleWindow (display, RootWindow (display, screen), x, y, (unsigned) width, (unsigned) height, 0,
                                      BlackPixel (display, screen), BlackPixel (display, screen));
        windows.push_back (w);
        // The plug-in's own connection makes its window inside this one: it must exist on
        // the server first.
        XSync (display, False);
        return w;
    }

    void resize (Window w, uint32_t width, uint32_t height)
    {
        XResizeWindow (display, w, width, height);
        XFlush (display);
    }

    void map (Window w)
    {
        XMapWindow (display, w);
        XSync (display, False);
    }

    /** Destroys a window of the host's now (its children, the plug-in's window, go with it). */
    void destroy (Window w)
    {
        windows.erase (std::remove (windows.begin(), windows.end(), w), windows.end());
        XDestroyWindow (display, w);
        XSync (display, False);
    }

    bool atomExists (const char* name) { return XInternAtom (display, name, True) != None; }

    /** Whether a window carries a property (of any type). */
    bool hasProperty (Window w, const char* name)
    {
        const auto atom = XInternAtom (display, name, True);
        Atom type = None;
        int format = 0;
        unsigned long items = 0, bytesAfter = 0;
        unsigned char* data = nullptr;

        if (atom == None
            || XGetWindowProperty (display, w, atom, 0, 16, False, AnyPropertyType, &type, &format, &items, &bytesAfter, &data) != Success)
            return false;

        if (data != nullptr)
            XFree (data);

        return type != None;
    }

    /** The plug-in's window inside a parent (its only child). */
    Window childOf (Window parent)
    {
        Window root = 0, parentOut = 0, *children = nullptr;
        unsigned count = 0;
        Window child = 0;

        if (XQueryTree (display, parent, &root, &parentOut, &children, &count) != 0 && count > 0)
            child = children[count - 1];

        if (children != nullptr)
            XFree (children);

        return child;
    }

    std::pair<int, int> sizeOf (Window w)
    {
        XWindowAttributes attributes {};
        XGetWindowAttributes (display, w, &attributes);
        return { attributes.width, attributes.height };
    }

    bool isViewable (Window w)
    {
        XWindowAttributes attributes {};
        return XGetWindowAttributes (display, w, &attributes) != 0 && attributes.map_state == IsViewable;
    }

    Picture read (Window w)
    {
        Picture picture;
        const auto [width, height] = sizeOf (w);

        if (width <= 0 || height <= 0 || ! isViewable (w))
            return picture;

        auto* image = XGetImage (display, w, 0, 0, (unsigned) width, (unsigned) height, AllPlanes, ZPixmap);

        if (image == nullptr)
            return picture;

        picture.width = width;
        picture.height = height;
        picture.rgb.reserve ((size_t) width * (size_t) height * 3);

        const auto shiftOf = [] (unsigned long mask) { int s = 0; while (mask != 0 && (mask & 1) == 0) { mask >>= 1; ++s; } return s; };
        const auto rs = shiftOf (image->red_mask), gs = shiftOf (image->green_mask), bs = shiftOf (image->blue_mask);

        for (int y = 0; y < height; ++y)
        {
            for (int x = 0; x < width; ++x)
            {
                const auto p = XGetPixel (image, x, y);
                picture.rgb.push_back ((uint8_t) ((p & image->red_mask) >> rs));
                picture.rgb.push_back ((uint8_t) ((p & image->green_mask) >> gs));
                picture.rgb.push_back ((uint8_t) ((p & image->blue_mask) >> bs));
            }
        }

        XDestroyImage (image);
        return picture;
    }

    Display* display;

private:
    std::vector<Window> windows;
};

/** Like the host seen: one shared 30 ms timer, ids from 0, on_fd at most twice per opening. */
void configureLikeARealHost (Host& h)
{
    h.minimumTimerPeriodMs = 30;
    h.nextTimerId = 0;
    h.fdCallbacksLeft = 2;
}

/** A host that offers nothing for the first instance it makes. */
void offerNothing (Host& h)
{
    h.offerFdSupport = false;
    h.offerTimerSupport = false;
    h.offerGuiSupport = false;
}

const clap_plugin_gui_t* guiOf (const Instance& instance)
{
    return extension<clap_plugin_gui_t> (instance.plugin, CLAP_EXT_GUI);
}

/** What the host runs for every resize. Returns the size the plug-in took. */
std::pair<uint32_t, uint32_t> hostResize (XHost& x, Window parent, const Instance& instance, uint32_t width, uint32_t height)
{
    auto* gui = guiOf (instance);
    uint32_t w = 0, h = 0;
    EXPECT_TRUE (gui->can_resize (instance.plugin));
    EXPECT_TRUE (gui->get_size (instance.plugin, &w, &h));
    clap_gui_resize_hints_t hints {};
    EXPECT_TRUE (gui->get_resize_hints (instance.plugin, &hints));
    w = width;
    h = height;
    EXPECT_TRUE (gui->adjust_size (instance.plugin, &w, &h));
    EXPECT_TRUE (gui->set_size (instance.plugin, w, h));
    x.resize (parent, w, h);
    return { w, h };
}

/** Opens the editor into a new parent as the host does; returns the parent. */
Window openEditor (XHost& x, Instance& instance)
{
    auto* gui = guiOf (instance);
    EXPECT_TRUE (gui->create (instance.plugin, CLAP_WINDOW_API_X11, false));
    const auto parent = x.makeParent();
    clap_window_t window {};
    window.api = CLAP_WINDOW_API_X11;
    window.x11 = parent;
    EXPECT_TRUE (gui->set_parent (instance.plugin, &window));
    uint32_t w = 0, h = 0;
    EXPECT_TRUE (gui->get_size (instance.plugin, &w, &h));
    EXPECT_TRUE (gui->show (instance.plugin));
    hostResize (x, parent, instance, w, h);
    x.map (parent);
    return parent;
}

void closeEditor (Instance& instance)
{
    auto* gui = guiOf (instance);
    EXPECT_TRUE (gui->hide (instance.plugin));
    gui->destroy (instance.plugin);
}

/** Serves every instance's host until the window shows the editor (or time runs out). */
Picture waitForPaint (XHost& x, Window parent, std::vector<Instance*> instances, int width, int height)
{
    Picture picture;

    for (int round = 0; round < 60; ++round)
    {
        for (auto* i : instances)
            i->pump (40);

        const auto child = x.childOf (parent);
        picture = child != 0 ? x.read (child) : Picture {};

        if (picture.width == width && picture.height == height && picture.distinctColours (64) > 8)
            break;
    }

    return picture;
}

template <kstest::XServerKind kind>
class ClapGuiX11Test : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Before anything opens the display (ctest runs each test in a process of its own).
        kstest::startPrivateXServer (kind);
        KSTEST_REQUIRE_X_DISPLAY();

        if (kstest::privateXServerKind() != kind)
            GTEST_SKIP() << "this process already runs a private X server of the other kind (ctest gives each test a process of its own)";
        ASSERT_TRUE (library().isLoaded()) << library().error;
        xHost = std::make_unique<XHost>();
        ASSERT_TRUE (xHost->isOpen());
    }

    void TearDown() override { xHost.reset(); }

    std::unique_ptr<XHost> xHost;
};

/** The server of a desktop: a window manager's atoms exist. */
using OstrelClapGuiX11 = ClapGuiX11Test<kstest::XServerKind::withWindowManagerAtoms>;
/** A server no window manager ever ran on, as a host without a desktop has. */
using OstrelClapGuiX11BareServer = ClapGuiX11Test<kstest::XServerKind::bare>;

/** A host's own X error handler: counts what reaches it, by connection. */
struct HostErrorHandler
{
    static inline Display* hostDisplay = nullptr;
    static inline int ownErrors = 0, othersErrors = 0;

    static int handle (Display* display, XErrorEvent*)
    {
        ++(display == hostDisplay ? ownErrors : othersErrors);
        return 0;
    }
};
} // namespace

//==============================================================================
TEST_F (OstrelClapGuiX11, opensInTheHostsWindowAndMatchesItsHeadlessPaint)
{
    auto& x = *xHost;
    Instance first (library(), ostrelId, offerNothing);
    Instance host (library(), ostrelId, configureLikeARealHost);
    ASSERT_NE (first.plugin, nullptr);
    ASSERT_NE (host.plugin, nullptr);
    host.host->guiPlugin = host.plugin;

    auto* gui = guiOf (host);
    ASSERT_NE (gui, nullptr);
    EXPECT_TRUE (gui->is_api_supported (host.plugin, CLAP_WINDOW_API_X11, false));
    EXPECT_FALSE (gui->is_api_supported (host.plugin, CLAP_WINDOW_API_X11, true)) << "embedded only";
    EXPECT_FALSE (gui->is_api_supported (host.plugin, CLAP_WINDOW_API_WAYLAND, false));
    EXPECT_FALSE (gui->create (host.plugin, CLAP_WINDOW_API_WAYLAND, false)) << "a host without X11 gets false";
    EXPECT_FALSE (gui->create (host.plugin, CLAP_WINDOW_API_X11, true));

    const auto parent = openEditor (x, host);
    const auto picture = waitForPaint (x, parent, { &first, &host }, 1024, 768);
    ASSERT_EQ (picture.width, 1024);
    ASSERT_EQ (picture.height, 768);
    EXPECT_GT (picture.distinctColours (64), 8) << "the window is not blank";

    const auto reference = headlessPaint (1024, 768, host.save());
    ASSERT_FALSE (reference.empty()) << "the snapshot tool ran";
    EXPECT_LT (differingShare (picture, reference, 24), 0.02) << "the window shows what the editor paints";

    // The limits and the ratio: 1600 x 1200 is taken; 200 x 100 becomes 256 x 192.
    struct Case
    {
        uint32_t width, height, expectedWidth, expectedHeight;
    };

    for (const auto& c : { Case { 1600, 1200, 1600, 1200 }, Case { 200, 100, 256, 192 }, Case { 5000, 5000, 3072, 2304 } })
    {
        const auto [w, h] = hostResize (x, parent, host, c.width, c.height);
        EXPECT_EQ (w, c.expectedWidth);
        EXPECT_EQ (h, c.expectedHeight);

        const auto shown = waitForPaint (x, parent, { &first, &host }, (int) w, (int) h);
        EXPECT_EQ (shown.width, (int) c.expectedWidth);
        EXPECT_EQ (shown.height, (int) c.expectedHeight);
        EXPECT_GT (shown.distinctColours (64), 8);
    }

    // Hide and show.
    const auto child = x.childOf (parent);
    EXPECT_TRUE (gui->hide (host.plugin));
    host.pump (100);
    EXPECT_FALSE (x.isViewable (child));
    EXPECT_TRUE (gui->show (host.plugin));
    host.pump (100);
    EXPECT_TRUE (x.isViewable (child));

    // A state that carries another editor size resizes the open editor, which asks the host;
    // the host's set_size comes back inside the request.
    {
        Instance other (library(), ostrelId, configureLikeARealHost);
        auto* otherGui = guiOf (other);
        ASSERT_TRUE (otherGui->create (other.plugin, CLAP_WINDOW_API_X11, false));
        ASSERT_TRUE (otherGui->set_size (other.plugin, 1280, 960));
        const auto chunk = other.save();
        otherGui->destroy (other.plugin);

        host.host->resizeRequests.clear();
        ASSERT_TRUE (host.load (chunk));
        host.pump (100);
        ASSERT_FALSE (host.host->resizeRequests.empty());
        EXPECT_EQ (host.host->resizeRequests.back(), std::make_pair (1280u, 960u));
        uint32_t w = 0, h = 0;
        EXPECT_TRUE (gui->get_size (host.plugin, &w, &h));
        EXPECT_EQ (w, 1280u);
        EXPECT_EQ (h, 960u);
    }

    // Close as the host does, and reopen into a new parent.
    closeEditor (host);
    host.pump (60);
    const auto again = openEditor (x, host);
    const auto reopened = waitForPaint (x, again, { &first, &host }, 1280, 960);
    EXPECT_EQ (reopened.width, 1280) << "a new editor opens at the stored size";
    EXPECT_GT (reopened.distinctColours (64), 8);
    closeEditor (host);
    host.pump (60);
}

TEST_F (OstrelClapGuiX11, severalInstancesWithTheirEditorsOpenAtOnce)
{
    auto& x = *xHost;
    Instance first (library(), ostrelId, offerNothing);
    std::vector<std::unique_ptr<Instance>> instances;
    std::vector<Window> parents;

    for (int i = 0; i < 3; ++i)
    {
        instances.push_back (std::make_unique<Instance> (library(), ostrelId, configureLikeARealHost));
        ASSERT_NE (instances.back()->plugin, nullptr);
        instances.back()->host->guiPlugin = instances.back()->plugin;
        parents.push_back (openEditor (x, *instances.back()));
    }

    std::vector<Instance*> all { &first };
    for (auto& i : instances)
        all.push_back (i.get());

    for (size_t i = 0; i < parents.size(); ++i)
    {
        const auto picture = waitForPaint (x, parents[i], all, 1024, 768);
        EXPECT_EQ (picture.width, 1024) << "instance " << i;
        EXPECT_GT (picture.distinctColours (64), 8) << "instance " << i;
    }

    // Destroyed in another order than made, the middle one first, one with its editor open.
    closeEditor (*instances[1]);
    instances[1].reset();
    closeEditor (*instances[0]);
    instances[0].reset();
    instances[2]->pump (60);
    instances[2].reset();
}

//==============================================================================
TEST_F (OstrelClapGuiX11BareServer, theEditorShowsAndTheHostLivesOnAServerWithoutAWindowManager)
{
    // Xlib's default error handler is in place, as in a host that installs none: an X error
    // of the plug-in's would end this process.
    auto& x = *xHost;
    ASSERT_FALSE (x.atomExists ("WM_PROTOCOLS")) << "the server is bare";
    ASSERT_FALSE (x.atomExists ("WM_STATE"));

    Instance first (library(), ostrelId, offerNothing);
    Instance host (library(), ostrelId, configureLikeARealHost);
    ASSERT_NE (host.plugin, nullptr);
    host.host->guiPlugin = host.plugin;

    const auto parent = openEditor (x, host);
    const auto picture = waitForPaint (x, parent, { &first, &host }, 1024, 768);
    EXPECT_EQ (picture.width, 1024);
    EXPECT_EQ (picture.height, 768);
    EXPECT_GT (picture.distinctColours (64), 8) << "the editor shows";

    // The plug-in made the protocol atoms before its window, so the window got its protocols.
    EXPECT_TRUE (x.atomExists ("WM_PROTOCOLS"));
    EXPECT_TRUE (x.atomExists ("WM_STATE"));
    EXPECT_TRUE (x.hasProperty (x.childOf (parent), "WM_PROTOCOLS"));

    const auto [w, h] = hostResize (x, parent, host, 1600, 1200);
    EXPECT_EQ (waitForPaint (x, parent, { &first, &host }, (int) w, (int) h).width, 1600);

    closeEditor (host);
    host.pump (60);
    const auto again = openEditor (x, host);
    EXPECT_GT (waitForPaint (x, again, { &first, &host }, 1600, 1200).distinctColours (64), 8);
    closeEditor (host);
    host.pump (60);
}

TEST_F (OstrelClapGuiX11, anXErrorOfThePluginsOwnConnectionNeverReachesTheHost)
{
    // The host closes its window before it closes the editor: the plug-in's window went with
    // it, so the plug-in's unmap and destroy fail (BadWindow on the plug-in's connection).
    // The host's own error handler must hear of none of that, and still hear of its own.
    auto& x = *xHost;
    HostErrorHandler::hostDisplay = x.display;
    HostErrorHandler::ownErrors = HostErrorHandler::othersErrors = 0;
    const auto previous = XSetErrorHandler (&HostErrorHandler::handle);

    {
        Instance first (library(), ostrelId, offerNothing);
        Instance host (library(), ostrelId, configureLikeARealHost);
        ASSERT_NE (host.plugin, nullptr);
        host.host->guiPlugin = host.plugin;

        const auto parent = openEditor (x, host);
        EXPECT_GT (waitForPaint (x, parent, { &first, &host }, 1024, 768).distinctColours (64), 8);

        x.destroy (parent);
        host.pump (100);
        closeEditor (host);
        host.pump (100);
        EXPECT_EQ (HostErrorHandler::othersErrors, 0) << "the plug-in's errors stay the plug-in's";

        // The plug-in carries on: a new editor into a new window.
        const auto again = openEditor (x, host);
        EXPECT_GT (waitForPaint (x, again, { &first, &host }, 1024, 768).distinctColours (64), 8);
        x.destroy (again);
        closeEditor (host);
        host.pump (60);
    }

    EXPECT_EQ (HostErrorHandler::othersErrors, 0);
    EXPECT_EQ (HostErrorHandler::ownErrors, 0);

    // The host's handler is the one installed: its own failed request reaches it.
    XMapWindow (x.display, (Window) 0x7ffffff0);
    XSync (x.display, False);
    EXPECT_EQ (HostErrorHandler::ownErrors, 1);
    EXPECT_EQ (XSetErrorHandler (previous), &HostErrorHandler::handle);
}

#endif
