// What the program tells Qt about itself at start-up.
#pragma once

// Application name "Ostrelle" and the window icon. No display name is set:
// on X11 Qt would append it to every window title, and the titles are the
// program's own texts and nothing else.
void SetApplicationIdentity();
