// What a blocking wait of this layer does between its short slices on the calling
// thread. A socket wait, a wait for workers or for a transfer's state knows nothing of
// windows; the thread's owner gives the step: the front end's user-interface thread
// repaints its window there (see MarkUiThread in ui.h), every other thread does
// nothing. Kept per thread, so the waits of several runs never reach another's window.
#pragma once

namespace platform {

using WaitStep = void (*)();

// Sets the calling thread's step (null: none) and returns the one it replaces.
WaitStep SetWaitStep(WaitStep step);
// Takes the calling thread's step, if it has one. Called by every wait of the layer
// between its slices.
void BetweenWaitSlices();

}  // namespace platform
