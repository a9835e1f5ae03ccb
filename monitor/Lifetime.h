// The program's end, asked for by whatever finds it cannot go on.
#pragma once

// Ends the program once control returns to the message loop (or at once,
// when the loop has not started yet).
void TerminateApplication();
bool ApplicationTerminated();
