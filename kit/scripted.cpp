/*
 * Feeds a program queued input and records what it shows, plays and prints. The input methods all
 * append to one queue through Event, and NextEvent takes from its front, moving the virtual clock
 * forward instead of sleeping. The clock and date queries derive from that same clock, so a long
 * wait can carry the program past midnight.
 */
#include "scripted.h"

#include <cmath>
#include <cstdlib>
#include <ctime>

void ScriptedDevice::Event(InputEvent event, double at) {
    script.push_back({std::move(event), at});
}

void ScriptedDevice::Key(std::string key, double at) {
    InputEvent event;
    event.kind = InputEvent::Kind::Key;
    event.key = std::move(key);
    Event(std::move(event), at);
}

void ScriptedDevice::Type(std::string_view text, double at) {
    for (char c : text)
        Key(std::string(1, c), at);
}

void ScriptedDevice::MouseMove(int row, int column, double at) {
    InputEvent event;
    event.kind = InputEvent::Kind::MouseMove;
    event.row = row;
    event.column = column;
    Event(event, at);
}

void ScriptedDevice::Click(int row, int column, int button, double at) {
    InputEvent event;
    event.kind = InputEvent::Kind::MousePress;
    event.row = row;
    event.column = column;
    event.button = button;
    Event(event, at);
    event.kind = InputEvent::Kind::MouseRelease;
    Event(event, at);
}

// With notches -3 this queues three WheelUp events; 0 queues nothing.
void ScriptedDevice::Wheel(int notches, int row, int column, double at) {
    InputEvent event;
    event.kind = notches < 0 ? InputEvent::Kind::WheelUp : InputEvent::Kind::WheelDown;
    event.row = row;
    event.column = column;
    for (int notch = 0; notch < std::abs(notches); ++notch)
        Event(event, at);
}

void ScriptedDevice::Present(const Frame& frame) {
    lastFrame = frame;
    ++presents;
    if (keepFrames) frames.push_back({now, frame});
}

// Only the front of the queue is looked at, so an event due later holds back those queued behind
// it, even if they are due sooner.
bool ScriptedDevice::NextEvent(InputEvent& event, double timeoutSeconds) {
    if (!script.empty() && script.front().at <= now) {
        event = script.front().event;
        script.pop_front();
        return true;
    }
    // A zero timeout is a poll: the clock stays put.
    if (timeoutSeconds == 0) return false;
    if (script.empty()) {
        // A negative timeout waits without limit, which an empty script could never end.
        if (timeoutSeconds < 0) throw ScriptRanOut{};
        now += timeoutSeconds;
        waitedSeconds += timeoutSeconds;
        return false;
    }
    double due = script.front().at;
    // An event due exactly at the deadline is still delivered. With now 100, timeout 2 and due
    // 105, the clock moves to 102 and the event stays queued.
    if (timeoutSeconds >= 0 && due > now + timeoutSeconds) {
        now += timeoutSeconds;
        waitedSeconds += timeoutSeconds;
        return false;
    }
    waitedSeconds += due - now;
    now = due;
    event = script.front().event;
    script.pop_front();
    return true;
}

void ScriptedDevice::Tone(int frequency, double seconds) {
    tones.push_back({frequency, seconds});
    // Moves the clock but not waitedSeconds, which counts input waits alone.
    now += seconds;
}

double ScriptedDevice::ClockSeconds() { return std::fmod(now, 86400.0); }

CalendarDate ScriptedDevice::Today() {
    // The start date plus the whole days the virtual clock has run.
    std::tm day{};
    day.tm_year = startDate.year - 1900;
    day.tm_mon = startDate.month - 1;
    day.tm_mday = startDate.day + static_cast<int>(std::floor(now / 86400.0));
    day.tm_hour = 12;
    // Normalises a day beyond the month's end: December 22 plus 11 days is day 33, which becomes
    // January 2 of the next year.
    timegm(&day);
    return {day.tm_year + 1900, day.tm_mon + 1, day.tm_mday};
}

std::string ScriptedDevice::PrinterWrite(std::string_view bytes) {
    if (!printerError.empty()) return printerError;
    printerOutput += bytes;
    return "";
}

std::string ScriptedDevice::PrinterFinish() {
    if (!printerError.empty()) return printerError;
    // A finish with no new bytes since the last one counts no job.
    if (printerOutput.size() != printerBytesAtLastFinish) ++printerJobsFinished;
    printerBytesAtLastFinish = printerOutput.size();
    return "";
}

std::vector<std::string> ScriptedDevice::PrinterLines() const {
    std::vector<std::string> lines;
    size_t start = 0;
    for (;;) {
        size_t end = printerOutput.find("\r\n", start);
        if (end == std::string::npos) break;
        lines.push_back(printerOutput.substr(start, end - start));
        start = end + 2;
    }
    if (start < printerOutput.size()) lines.push_back(printerOutput.substr(start));
    return lines;
}

void ScriptedDevice::Exit(int code, std::string_view farewellText) {
    farewell = farewellText;
    // Ends at once, running no destructors or atexit handlers.
    if (exitProcess) std::_Exit(code);
    throw ProgramEnded{code};
}
