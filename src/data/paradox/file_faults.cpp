// What tests armed in the fault seam, and the seam's slow path.
#include "data/paradox/file_faults.h"

#include <unistd.h>

namespace etb::data {
namespace {

constexpr int kCrashExitCode = 86;

// Each counter drops by one at every call that reaches the seam, fires when it is 0 and then stays
// at -1, so failIn 2 fails the third call only.
struct FaultState {
    int failIn = -1;  // calls from now; -1 when not armed
    int failErrno = 0;
    int shortIn = -1;
    int crashIn = -1;
    qint64 crashKeptBytes = -1;  // bytes of the crashing write let through; -1 half
    bool recording = false;
    std::vector<FileFaults::Call> calls;
};
FaultState g_faults;

}  // namespace

namespace fault_seam {

bool armed = false;

Action reach(const char* call, int& error, int fd, const char* data, qint64 size, qint64 offset) {
    if (g_faults.recording)
        g_faults.calls.push_back({call, data ? offset : -1, data ? size : 0});
    // A crash is checked before a failure, and a failure before a short count, so when counters
    // meet at one call the crash wins.
    if (g_faults.crashIn >= 0 && g_faults.crashIn-- == 0) {
        const qint64 kept =
            g_faults.crashKeptBytes < 0 ? size / 2 : qMin(g_faults.crashKeptBytes, size);
        // _exit runs no destructors or atexit handlers, so no clean-up of open files happens, as
        // after a real crash.
        if (fd >= 0 && data && kept > 0) {
            [[maybe_unused]] const ssize_t written = ::pwrite(fd, data, size_t(kept), offset);
        }
        ::_exit(kCrashExitCode);
    }
    if (g_faults.failIn >= 0 && g_faults.failIn-- == 0) {
        error = g_faults.failErrno;
        return Action::Fail;
    }
    if (g_faults.shortIn >= 0 && g_faults.shortIn-- == 0)
        return Action::Short;
    return Action::None;
}

}  // namespace fault_seam

// Arming leaves the other counters as they are, and armed stays true after the fault fires, until
// clear().
void FileFaults::failCall(int callsFromNow, int errorNumber) {
    g_faults.failIn = callsFromNow;
    g_faults.failErrno = errorNumber;
    fault_seam::armed = true;
}

void FileFaults::shortCall(int callsFromNow) {
    g_faults.shortIn = callsFromNow;
    fault_seam::armed = true;
}

void FileFaults::crashAtCall(int callsFromNow, qint64 keptBytes) {
    g_faults.crashIn = callsFromNow;
    g_faults.crashKeptBytes = keptBytes;
    fault_seam::armed = true;
}

void FileFaults::recordCalls() {
    g_faults.recording = true;
    g_faults.calls.clear();
    fault_seam::armed = true;
}

std::vector<FileFaults::Call> FileFaults::recordedCalls() {
    return g_faults.calls;
}

void FileFaults::clear() {
    g_faults = FaultState{};
    fault_seam::armed = false;
}

}  // namespace etb::data
