// What the toolkit needs of the program that hosts it: the module whose
// resources hold the skins and images, and a window that destroys popups on
// a later turn of the loop. The program sets both at start-up; the toolkit
// never reaches into the program for them.
//
// Thread affinity: ui_thread.

#ifndef UI_TOOLKIT_HOST_H_
#define UI_TOOLKIT_HOST_H_

#include <windows.h>

// The module of skins, images and window classes; the executable's own
// until one is set.
HMODULE ResourceModule();
void SetResourceModule(HMODULE module);

// |window| destroys the window in a posted |message|'s LPARAM; nullptr for
// none.
void SetLaterDestroyer(HWND window, UINT message);
// Has |window| destroyed on a later message: never while it handles its own.
// Without a destroyer the window is asked to close itself.
void DestroyLater(HWND window);

#endif  // UI_TOOLKIT_HOST_H_
