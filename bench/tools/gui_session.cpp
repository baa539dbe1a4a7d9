// gui_session: one timed session of the real program on an X display (Xvfb), driven with
// xdotool as a user drives it, printed as one JSON object. bench/gui_bench.py runs it in
// pairs on a small and a large table and prints medians and ratios.
//
// The session, in order (each step waits for the program to be idle before the next):
//   start the program in ROOT/work (its table is ROOT/Dozor/Data_Db/DozorDb.db)
//       startup_map_s      until the window "Form1" is mapped
//       startup_rest_s     until the program last used CPU before it came to rest: work
//                          left for after the window shows (not with --eager, which clicks
//                          "Imprimer" as soon as Form1 is mapped, so that such work falls in
//                          the preview's figures)
//   click "Imprimer" (pressed, then timed from the release, on which the button acts)
//       print_map_s        until the preview window is mapped
//       print_paint_s      until its first page is painted
//   End in the preview (timed from the key press)
//       last_page_s        until the last page is painted
//   Esc; click the first row's amount, F2, Ctrl+A, type AMOUNT, Enter; click "Imprimer"
//       changed_print_map_s, changed_print_paint_s   (the click posts the row first)
//   Esc; click "Imprimer" again, nothing changed since
//       again_print_map_s, again_print_paint_s
//   Esc; click "FERMER"; the program ends.
// The timed presses and releases go through one xdotool that reads its commands from a pipe,
// started before the program, so that the figures hold no start-up of xdotool.
// Also: the program's CPU time when Form1 was mapped, its peak RSS (VmHWM) after start-up
// and after the first preview, and its peak RSS and CPU time at the end (wait4).
//
// Mapped: the X server's MapNotify for the top-level window of that title, seen through
// SubstructureNotify on the root window (no window manager: top-levels are the root's
// children). Painted: the page's sheet (a rectangle of the preview window found once by
// --calibrate) read back with XGetImage every few milliseconds until it is mostly white and
// holds about as many dark pixels as a painted first page does; for the last page, until it
// differs from the page shown before. The time taken is the start of the read that saw it.
//
// --calibrate runs start-up and one preview, waits until the program is idle, finds the
// sheet (the white area of the largest extent in the window) and prints it with its count of
// dark pixels, for the timed sessions' --sheet and --dark.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double secondsBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

pid_t g_program = -1;

[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "gui_session: %s\n", message.c_str());
    if (g_program > 0) {
        ::kill(g_program, SIGKILL);
        ::waitpid(g_program, nullptr, 0);
    }
    std::exit(1);
}

int ignoreXError(Display*, XErrorEvent*) {
    return 0;  // windows come and go while we look at them
}

struct Options {
    std::string program;
    std::string root;
    std::string amount = "4321";
    std::string shots;  // folder for the images that decided "painted", if any
    bool calibrate = false;
    bool eager = false;  // click "Imprimer" as soon as Form1 is mapped
    int sheet[4] = {0, 0, 0, 0};
    long dark = 0;
    double timeoutS = 120;
    int pollMs = 5;
    int quietMs = 300;
};

// ---- the program's process ----

long cpuTicks(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos)
        return -1;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14)
            utime = std::stol(field);
        if (i == 15)
            stime = std::stol(field);
    }
    return utime + stime;
}

long statusKb(pid_t pid, const char* key) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(key, 0) == 0)
            return std::atol(line.c_str() + std::strlen(key));
    }
    return -1;
}

void run(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t child = -1;
    if (posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        fail("cannot run " + args[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        fail(args[0] + " " + (args.size() > 1 ? args[1] : "") + " failed");
}

void xdotool(std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    run(args);
}

// An xdotool that reads its commands from a pipe and runs each as its line arrives: the timed
// actions go through it, so that no measure holds xdotool's own start-up (tens of ms).
class XdotoolPipe {
public:
    XdotoolPipe() {
        int fds[2];
        if (::pipe(fds) != 0)
            fail("no pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
        posix_spawn_file_actions_addclose(&actions, fds[1]);
        char* argv[] = {const_cast<char*>("xdotool"), const_cast<char*>("-"), nullptr};
        if (posix_spawnp(&m_pid, "xdotool", &actions, nullptr, argv, environ) != 0)
            fail("cannot run xdotool");
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[0]);
        m_in = fds[1];
    }
    ~XdotoolPipe() {
        ::close(m_in);
        ::waitpid(m_pid, nullptr, 0);
    }
    XdotoolPipe(const XdotoolPipe&) = delete;
    XdotoolPipe& operator=(const XdotoolPipe&) = delete;

    void send(const std::string& command) {
        const std::string line = command + "\n";
        if (::write(m_in, line.data(), line.size()) != ssize_t(line.size()))
            fail("xdotool stopped reading");
    }

private:
    pid_t m_pid = -1;
    int m_in = -1;
};

// ---- the display ----

struct Seen {
    Window window;
    std::string title;
    bool mapped;  // else unmapped or destroyed
    Clock::time_point at;
};

class Screen {
public:
    Screen() {
        m_display = XOpenDisplay(nullptr);
        if (!m_display)
            fail("no X display (DISPLAY?)");
        XSetErrorHandler(ignoreXError);
        m_root = DefaultRootWindow(m_display);
        XSelectInput(m_display, m_root, SubstructureNotifyMask);
        m_netWmName = XInternAtom(m_display, "_NET_WM_NAME", False);
        XSync(m_display, False);
    }
    ~Screen() { XCloseDisplay(m_display); }
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;

    Display* display() const { return m_display; }

    // Reads the events that have come, waiting at most timeoutMs for the first.
    void pump(int timeoutMs) {
        if (!XPending(m_display)) {
            pollfd fd{ConnectionNumber(m_display), POLLIN, 0};
            ::poll(&fd, 1, timeoutMs);
        }
        while (XPending(m_display)) {
            XEvent event;
            XNextEvent(m_display, &event);
            const auto now = Clock::now();
            if (event.type == MapNotify)
                m_seen.push_back({event.xmap.window, title(event.xmap.window), true, now});
            else if (event.type == UnmapNotify)
                m_seen.push_back({event.xunmap.window, {}, false, now});
            else if (event.type == DestroyNotify)
                m_seen.push_back({event.xdestroywindow.window, {}, false, now});
        }
    }

    std::size_t mark() {
        pump(0);
        return m_seen.size();
    }

    // The first top-level mapped after mark whose title begins with prefix.
    Seen waitMapped(std::size_t from, const std::string& prefix, double timeoutS) {
        const auto deadline = Clock::now() + std::chrono::duration<double>(timeoutS);
        for (;;) {
            for (std::size_t i = from; i < m_seen.size(); ++i) {
                if (m_seen[i].mapped && m_seen[i].title.rfind(prefix, 0) == 0)
                    return m_seen[i];
            }
            if (Clock::now() > deadline)
                fail("no window \"" + prefix + "\" was mapped");
            pump(50);
        }
    }

    void waitGone(std::size_t from, Window window, double timeoutS) {
        const auto deadline = Clock::now() + std::chrono::duration<double>(timeoutS);
        for (;;) {
            for (std::size_t i = from; i < m_seen.size(); ++i) {
                if (!m_seen[i].mapped && m_seen[i].window == window)
                    return;
            }
            if (Clock::now() > deadline)
                fail("a window did not go away");
            pump(50);
        }
    }

    void origin(Window window, int& x, int& y) {
        Window child;
        if (!XTranslateCoordinates(m_display, window, m_root, 0, 0, &x, &y, &child))
            fail("cannot place a window");
    }

    // RGB bytes of a rectangle of a window; empty when the window cannot be read.
    std::vector<unsigned char> grab(Window window, int x, int y, int width, int height) {
        XImage* image = XGetImage(m_display, window, x, y, unsigned(width), unsigned(height),
                                  AllPlanes, ZPixmap);
        std::vector<unsigned char> rgb;
        if (!image)
            return rgb;
        rgb.resize(std::size_t(width) * std::size_t(height) * 3);
        const bool direct = image->bits_per_pixel == 32 && image->red_mask == 0xFF0000 &&
                            image->green_mask == 0xFF00 && image->blue_mask == 0xFF &&
                            image->byte_order == LSBFirst;
        std::size_t at = 0;
        for (int row = 0; row < height; ++row) {
            const auto* line =
                reinterpret_cast<const unsigned char*>(image->data + row * image->bytes_per_line);
            for (int column = 0; column < width; ++column) {
                if (direct) {
                    rgb[at++] = line[4 * column + 2];
                    rgb[at++] = line[4 * column + 1];
                    rgb[at++] = line[4 * column];
                } else {
                    const unsigned long pixel = XGetPixel(image, column, row);
                    rgb[at++] = static_cast<unsigned char>((pixel & image->red_mask) >> 16);
                    rgb[at++] = static_cast<unsigned char>((pixel & image->green_mask) >> 8);
                    rgb[at++] = static_cast<unsigned char>(pixel & image->blue_mask);
                }
            }
        }
        XDestroyImage(image);
        return rgb;
    }

private:
    std::string title(Window window) {
        Atom type;
        int format;
        unsigned long count, after;
        unsigned char* data = nullptr;
        std::string text;
        for (Atom property : {m_netWmName, Atom(XA_WM_NAME)}) {
            if (XGetWindowProperty(m_display, window, property, 0, 256, False, AnyPropertyType,
                                   &type, &format, &count, &after, &data) == Success &&
                data) {
                text.assign(reinterpret_cast<const char*>(data), count);
                XFree(data);
                data = nullptr;
                if (!text.empty())
                    break;
            }
        }
        return text;
    }

    Display* m_display = nullptr;
    Window m_root = 0;
    Atom m_netWmName = 0;
    std::vector<Seen> m_seen;
};

// ---- what the pixels say ----

struct Census {
    long white = 0;
    long dark = 0;
    long pixels = 0;
};

Census census(const std::vector<unsigned char>& rgb) {
    Census c;
    for (std::size_t i = 0; i + 2 < rgb.size(); i += 3) {
        const int r = rgb[i], g = rgb[i + 1], b = rgb[i + 2];
        if (r >= 250 && g >= 250 && b >= 250)
            ++c.white;
        else if (r * 3 + g * 6 + b < 1100)  // luma below about 110
            ++c.dark;
        ++c.pixels;
    }
    return c;
}

long differing(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b) {
    long count = 0;
    for (std::size_t i = 0; i + 2 < a.size() && i + 2 < b.size(); i += 3) {
        if (a[i] != b[i] || a[i + 1] != b[i + 1] || a[i + 2] != b[i + 2])
            ++count;
    }
    return count;
}

void savePpm(const std::string& path, const std::vector<unsigned char>& rgb, int width,
             int height) {
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << width << ' ' << height << "\n255\n";
    out.write(reinterpret_cast<const char*>(rgb.data()), std::streamsize(rgb.size()));
}

// The bounding box of the 4-connected white area with the largest bounding box.
void findSheet(const std::vector<unsigned char>& rgb, int width, int height, int box[4]) {
    std::vector<int> label(std::size_t(width) * std::size_t(height), 0);
    auto white = [&](std::size_t p) {
        return rgb[3 * p] >= 250 && rgb[3 * p + 1] >= 250 && rgb[3 * p + 2] >= 250;
    };
    long best = -1;
    std::vector<std::size_t> stack;
    int next = 0;
    for (std::size_t start = 0; start < label.size(); ++start) {
        if (label[start] || !white(start))
            continue;
        label[start] = ++next;
        stack.assign(1, start);
        int left = width, top = height, right = -1, bottom = -1;
        while (!stack.empty()) {
            const std::size_t p = stack.back();
            stack.pop_back();
            const int x = int(p % std::size_t(width)), y = int(p / std::size_t(width));
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
            const std::size_t around[4] = {x > 0 ? p - 1 : p, x + 1 < width ? p + 1 : p,
                                           y > 0 ? p - std::size_t(width) : p,
                                           y + 1 < height ? p + std::size_t(width) : p};
            for (std::size_t q : around) {
                if (!label[q] && white(q)) {
                    label[q] = next;
                    stack.push_back(q);
                }
            }
        }
        const long extent = long(right - left + 1) * long(bottom - top + 1);
        if (extent > best) {
            best = extent;
            box[0] = left;
            box[1] = top;
            box[2] = right - left + 1;
            box[3] = bottom - top + 1;
        }
    }
    if (best < 0)
        fail("no white area in the preview");
    // Inside the sheet's edge, where nothing but the page is drawn.
    for (int i = 0; i < 2; ++i) {
        box[i] += 2;
        box[i + 2] -= 4;
    }
}

// ---- the session ----

class Session {
public:
    explicit Session(const Options& options) : m_options(options) {}

    std::string run();

private:
    // Waits until the program's CPU time has not moved for quietMs; returns when it last
    // moved (to the 10 ms of the kernel's ticks and the 20 ms of this loop).
    Clock::time_point waitIdle() {
        const auto deadline = Clock::now() + std::chrono::duration<double>(m_options.timeoutS);
        long last = cpuTicks(g_program);
        auto since = Clock::now();
        for (;;) {
            m_screen.pump(20);
            const long now = cpuTicks(g_program);
            if (now < 0)
                fail("the program ended");
            if (now != last) {
                last = now;
                since = Clock::now();
            } else if (Clock::now() - since >= std::chrono::milliseconds(m_options.quietMs)) {
                return since;
            }
            if (Clock::now() > deadline)
                fail("the program does not come to rest");
        }
    }

    // Polls the sheet until done(pixels) holds; returns the time of the read that saw it.
    template <typename Done>
    Clock::time_point waitSheet(Window window, Done done, const char* shot) {
        const int* s = m_options.sheet;
        const auto deadline = Clock::now() + std::chrono::duration<double>(m_options.timeoutS);
        for (;;) {
            const auto at = Clock::now();
            const std::vector<unsigned char> rgb = m_screen.grab(window, s[0], s[1], s[2], s[3]);
            if (!rgb.empty() && done(rgb)) {
                if (!m_options.shots.empty())
                    savePpm(m_options.shots + "/" + shot + ".ppm", rgb, s[2], s[3]);
                return at;
            }
            if (Clock::now() > deadline)
                fail(std::string("the sheet was never painted: ") + shot);
            m_screen.pump(0);
            std::this_thread::sleep_for(std::chrono::milliseconds(m_options.pollMs));
        }
    }

    bool firstPagePainted(const std::vector<unsigned char>& rgb) const {
        const Census c = census(rgb);
        return c.white * 10 >= c.pixels * 4 && c.dark >= std::max(20L, m_options.dark * 3 / 10);
    }

    void clickForm1(int x, int y) { xdotool({"mousemove", "--sync", at(x, y, 0), at(x, y, 1)}); }
    std::string at(int x, int y, int which) const {
        return std::to_string(which == 0 ? m_form1X + x : m_form1Y + y);
    }

    // Clicks "Imprimer" (the button acts on the release, from which the times count); the
    // preview's window and the times it was mapped and painted.
    Window print(double& mapS, double& paintS, const char* shot) {
        clickForm1(165, 20);
        xdotool({"mousedown", "1"});
        const std::size_t mark = m_screen.mark();
        const auto start = Clock::now();
        m_timed.send("mouseup 1");
        const Seen preview = m_screen.waitMapped(mark, "Report Preview", m_options.timeoutS);
        mapS = secondsBetween(start, preview.at);
        if (!m_options.calibrate) {
            const auto painted = waitSheet(
                preview.window, [this](const auto& rgb) { return firstPagePainted(rgb); }, shot);
            paintS = secondsBetween(start, painted);
        }
        return preview.window;
    }

    void closePreview(Window preview) {
        const std::size_t mark = m_screen.mark();
        xdotool({"windowfocus", "--sync", std::to_string(preview), "key", "Escape"});
        m_screen.waitGone(mark, preview, m_options.timeoutS);
        waitIdle();
    }

    const Options& m_options;
    Screen m_screen;
    XdotoolPipe m_timed;
    int m_form1X = 0, m_form1Y = 0;
};

std::string Session::run() {
    std::ostringstream json;
    json.precision(6);
    std::fixed(json);
    const std::size_t mark = m_screen.mark();
    const std::string work = m_options.root + "/work";
    const std::string log = m_options.root + "/program.log";
    const auto start = Clock::now();
    g_program = ::fork();
    if (g_program < 0)
        fail("cannot fork");
    if (g_program == 0) {
        if (::chdir(work.c_str()) != 0)
            _exit(127);
        if (FILE* out = std::freopen(log.c_str(), "w", stderr))
            ::dup2(::fileno(out), 1);
        ::execl(m_options.program.c_str(), m_options.program.c_str(), nullptr);
        _exit(127);
    }
    const Seen form1 = m_screen.waitMapped(mark, "Form1", m_options.timeoutS);
    const long startupTicks = cpuTicks(g_program);
    json << "{\"startup_map_s\": " << secondsBetween(start, form1.at)
         << ", \"startup_cpu_s\": " << double(startupTicks) / double(sysconf(_SC_CLK_TCK));
    if (!m_options.eager) {
        const auto rest = waitIdle();
        json << ", \"startup_rest_s\": " << secondsBetween(start, rest);
    }
    json << ", \"startup_hwm_kb\": " << statusKb(g_program, "VmHWM:");
    m_screen.origin(form1.window, m_form1X, m_form1Y);

    double mapS = 0, paintS = 0;
    Window preview = print(mapS, paintS, "first_page");
    waitIdle();
    if (m_options.calibrate) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        constexpr int kSide = 500;
        const std::vector<unsigned char> rgb = m_screen.grab(preview, 0, 0, kSide, kSide);
        if (rgb.empty())
            fail("cannot read the preview window");
        if (!m_options.shots.empty())
            savePpm(m_options.shots + "/calibration.ppm", rgb, kSide, kSide);
        int box[4];
        findSheet(rgb, kSide, kSide, box);
        const std::vector<unsigned char> sheet =
            m_screen.grab(preview, box[0], box[1], box[2], box[3]);
        json.str({});
        json << "{\"sheet\": [" << box[0] << ", " << box[1] << ", " << box[2] << ", " << box[3]
             << "], \"dark\": " << census(sheet).dark;
    } else {
        json << ", \"print_map_s\": " << mapS << ", \"print_paint_s\": " << paintS
             << ", \"print_hwm_kb\": " << statusKb(g_program, "VmHWM:");

        // The last page, from the keyboard.
        xdotool({"windowfocus", "--sync", std::to_string(preview)});
        waitIdle();
        const int* s = m_options.sheet;
        const std::vector<unsigned char> before = m_screen.grab(preview, s[0], s[1], s[2], s[3]);
        const auto pageStart = Clock::now();
        m_timed.send("keydown End");
        const auto lastPainted = waitSheet(
            preview,
            [&before](const auto& rgb) {
                const Census c = census(rgb);
                return differing(before, rgb) >= 100 && c.white * 10 >= c.pixels * 4 &&
                       c.dark >= 20;
            },
            "last_page");
        json << ", \"last_page_s\": " << secondsBetween(pageStart, lastPainted);
        m_timed.send("keyup End");
        waitIdle();
        closePreview(preview);

        // One change in the grid, then the preview again.
        clickForm1(242, 67);
        xdotool({"click", "1"});
        waitIdle();
        xdotool({"windowfocus", "--sync", std::to_string(form1.window)});
        xdotool({"key", "F2"});
        xdotool({"key", "ctrl+a"});
        xdotool({"type", m_options.amount});
        xdotool({"key", "Return"});
        waitIdle();
        preview = print(mapS, paintS, "changed_first_page");
        json << ", \"changed_print_map_s\": " << mapS << ", \"changed_print_paint_s\": " << paintS;
        waitIdle();

        // Nothing changed since: the preview again.
        closePreview(preview);
        preview = print(mapS, paintS, "again_first_page");
        json << ", \"again_print_map_s\": " << mapS << ", \"again_print_paint_s\": " << paintS;
        waitIdle();
    }
    closePreview(preview);
    json << ", \"before_end_hwm_kb\": " << statusKb(g_program, "VmHWM:");

    clickForm1(61, 20);
    xdotool({"click", "1"});
    const auto deadline = Clock::now() + std::chrono::duration<double>(m_options.timeoutS);
    int status = 0;
    rusage usage{};
    while (::wait4(g_program, &status, WNOHANG, &usage) == 0) {
        if (Clock::now() > deadline)
            fail("FERMER did not end the program");
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    g_program = -1;
    json << ", \"exit_code\": " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1)
         << ", \"peak_rss_kb\": " << usage.ru_maxrss << ", \"cpu_s\": "
         << double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6
         << "}";
    return json.str();
}

int usage() {
    std::fprintf(stderr,
                 "Usage: gui_session --program PATH --root DIR (--calibrate | --sheet X,Y,W,H "
                 "--dark N)\n"
                 "                   [--eager] [--amount TEXT] [--shots DIR] [--timeout S] "
                 "[--poll-ms N]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    bool sheetGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                std::exit(usage());
            return argv[++i];
        };
        if (arg == "--program")
            options.program = value();
        else if (arg == "--root")
            options.root = value();
        else if (arg == "--amount")
            options.amount = value();
        else if (arg == "--shots")
            options.shots = value();
        else if (arg == "--calibrate")
            options.calibrate = true;
        else if (arg == "--eager")
            options.eager = true;
        else if (arg == "--dark")
            options.dark = std::atol(value().c_str());
        else if (arg == "--timeout")
            options.timeoutS = std::atof(value().c_str());
        else if (arg == "--poll-ms")
            options.pollMs = std::atoi(value().c_str());
        else if (arg == "--sheet")
            sheetGiven = std::sscanf(value().c_str(), "%d,%d,%d,%d", &options.sheet[0],
                                     &options.sheet[1], &options.sheet[2], &options.sheet[3]) == 4;
        else
            return usage();
    }
    if (options.program.empty() || options.root.empty() || (!options.calibrate && !sheetGiven))
        return usage();
    ::signal(SIGPIPE, SIG_IGN);
    Session session(options);
    std::printf("%s\n", session.run().c_str());
    return 0;
}
