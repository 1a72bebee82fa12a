#pragma once
// What killed copies of the programs left in the folders we write to, removed at start:
// snapshot files no running copy holds (a task's designed file is emptied, a copy's
// extra one removed) and the temporary files of saves and downloads whose process is
// gone. Files of running copies and every file that is not certainly ours stay.

#include <string>

// Sweeps the data folder (`dataFolder`, the user data folder when empty) with its gam/,
// the settings folder and the folder pictures are saved to.
void RemoveLeftovers(const std::string& dataFolder = {});
