// zarn-folders-probe: prints where the programs would find and write their files, for the
// tests that copy it into program folders and installed trees.
//   zarn-folders-probe [RELATIVE]  prints the program folder, the user data folder and,
//                                  with RELATIVE, the data file found for it

#include "platform/Files.h"

#include <cstdio>

int main(int argc, char** argv)
{
    std::printf("program %s\nuser %s\n", platform::ProgramFolder().c_str(), platform::UserDataFolder().c_str());
    if (argc > 1) std::printf("file %s\n", platform::DataFile(argv[1]).c_str());
    return 0;
}
