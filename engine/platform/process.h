// Facts about the running process that the game paths are found from. Any thread.
#pragma once

#include <string>

// The full path of the running executable; empty when the system cannot tell.
std::string executable_path();
// The process's working directory; empty when the system cannot tell.
std::string working_directory();
