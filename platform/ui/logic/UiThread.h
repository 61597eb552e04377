#pragma once
// The user-interface thread: the one thread that may touch widgets, and the ways other threads
// reach it.
//
// Widgets belong to the thread that runs the GUI main loop. Worker threads that must change what
// a window shows either write to a model that is safe to share (the grid and label models) or
// hand a call to the user-interface thread: SendToUiThread runs it there and waits for it, like a
// sent window message (the waiting thread handles messages sent to it meanwhile, so two threads
// that send to each other do not deadlock); PostToUiThread queues it and returns.
//
// Debug builds check the rule: a kit control used from another thread ends the program with a
// message that names the control.
#include <functional>

namespace ui {

// Makes the calling thread the user-interface thread. Its loop must carry the thread's messages
// (the wx main loop through the kit's bridge, or win::RunMessageLoop). False when another thread
// already is the user-interface thread.
bool BecomeUiThread();
// Ends the role, on the user-interface thread, before it stops running its loop. Calls that
// arrive later are refused; queued ones are dropped.
void LeaveUiThread();
bool HasUiThread();
// True on the user-interface thread; also true on any thread while no thread has the role, so
// that plain logic can run in programs without a GUI.
bool IsUiThread();

// Runs the call on the user-interface thread and returns when it has run (at once when called
// there). An exception thrown by the call is thrown again in the caller. False when there is no
// user-interface thread or it ended before running the call.
bool SendToUiThread(const std::function<void()>& call);
// Runs the call on the user-interface thread when there is one (and waits for it), else on the
// calling thread: for models a window may show, read or changed from a worker thread, which a
// program or test without a GUI uses directly.
void CallOnUiThread(const std::function<void()>& call);
// Queues the call for the user-interface thread; false when there is none.
bool PostToUiThread(std::function<void()> call);

// Ends the program when called off the user-interface thread, naming what was touched.
void CheckUiThread(const char* what);

}  // namespace ui

#ifdef QV_UI_THREAD_CHECKS
#define QV_UI_THREAD(what) ::ui::CheckUiThread(what)
#else
#define QV_UI_THREAD(what) ((void)0)
#endif
