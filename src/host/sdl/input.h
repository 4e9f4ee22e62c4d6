// The window host's input: SDL's events (keys, clicks, the window closed or
// losing its picture) passed on to the viewer, and the break requests from
// the window and from SIGINT and SIGTERM. Main thread only, but for the
// signal handler.
#pragma once

#include "host/controls.h"

class WindowVideo;

// Whether SIGINT, SIGTERM or SIGHUP has come; safe from any thread.
bool BreakSignalPending();
// The exit code such a signal asks for (130, 143, 129), or 0.
int PendingBreakExitCode();

class Input {
public:
    // SIGINT, SIGTERM and SIGHUP are break requests from now on, with exit
    // codes of their own (a second one ends the program at once), and SIGPIPE
    // is ignored; the handlers before are put back at destruction.
    Input();
    ~Input();
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;

    void SetViewer(Viewer* viewer) { viewer_ = viewer; }
    // Every event waiting: input to the viewer (which may raise a request),
    // a window that lost its picture to the video.
    void HandleEvents(WindowVideo& video);
    // Until an event comes or ms pass.
    void WaitForEvent(int ms);
    // Throws the break request a signal or the window made, if any.
    void RaisePendingBreak() const;

private:
    void Send(const ViewerInput& input);

    Viewer* viewer_ = nullptr;
    int breakCode_ = -1;  // set by a window event, raised at the end of the wait
};
