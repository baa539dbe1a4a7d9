// The fault seam of the table file layer, for tests: every file system call of posix_io.h
// passes through it first. Tests count the calls and can make the n-th following one (n = 0
// is the next call) fail with an errno, move only part of its bytes (a short count, which the
// callers must absorb), or end the process (a simulated crash). When nothing is armed a call
// costs one branch. Not thread-safe; meant for single-threaded tests.
#pragma once

#include <QtGlobal>
#include <vector>

namespace etb::data {

// What tests arm.
struct FileFaults {
    // One call as recorded: its kind ("write", "write journal", "sync", ...) and, for a
    // write, the bytes it moves (offset -1 for the other calls).
    struct Call {
        const char* name = "";
        qint64 offset = -1;
        qint64 size = 0;
    };

    static void failCall(int callsFromNow, int errorNumber);
    static void shortCall(int callsFromNow);
    // Ends the process (exit code 86) at that call. A write there first lets through its
    // first keptBytes bytes; by default half of them (a torn write).
    static void crashAtCall(int callsFromNow, qint64 keptBytes = -1);
    // Records every call from now on, for tests that count the steps of a clean run before
    // failing each in turn.
    static void recordCalls();
    static std::vector<Call> recordedCalls();
    static void clear();
};

// The side of the seam that the file system calls pass.
namespace fault_seam {

enum class Action { None, Fail, Short };

// Whether tests armed anything: the one branch a call costs otherwise.
extern bool armed;

// Records the call and returns what to simulate; for Fail, error is set to the errno. A crash
// at a write (fd, data, size, offset) first lets part of its bytes through.
Action reach(const char* call, int& error, int fd, const char* data, qint64 size, qint64 offset);

inline Action point(const char* call, int& error, int fd = -1, const char* data = nullptr,
                    qint64 size = 0, qint64 offset = 0) {
    if (!armed) [[likely]]
        return Action::None;
    return reach(call, error, fd, data, size, offset);
}

// For calls that move no bytes: the errno to simulate, or 0.
inline int point(const char* call) {
    int error = 0;
    return point(call, error) == Action::Fail ? error : 0;
}

}  // namespace fault_seam
}  // namespace etb::data
