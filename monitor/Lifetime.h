// The program's end, asked for by whatever finds it cannot go on.
#pragma once

// Ends the program once control returns to the message loop (or at once,
// when the loop has not started yet), with the exit status given.
void TerminateApplication(int status = 0);
bool ApplicationTerminated();
// The status asked for with the end; 0 when none was asked for.
int ApplicationExitStatus();
