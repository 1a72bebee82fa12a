#pragma once
// The task list with the X11 display's windows: the half of process and window discovery
// that needs a display (library zarn_task_windows; headless programs list processes only).

#include "memory/TaskList.h"

// Clears `list` and fills it with the unowned, visible top-level windows (shell windows
// excluded) from the top of the stacking order down; empty without a display. A
// terminal emulator's window is given to the program in front in its terminal (the game
// started there) instead of the terminal.
std::vector<TWindowItem>& GetWindowList(std::vector<TWindowItem>& list);

// JoinTaskList over GetProcessList and GetWindowList.
void GetTaskList(TTaskList& tasks);
