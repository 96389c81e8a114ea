#include <string>
#include <vector>

#include "targets/server/server_entry.h"

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv, argv + argc);
    return server_main(arguments);
}
