// The main of every test program: the project logger is installed first, as the server does.
#include <gtest/gtest.h>

#include "engine/log.h"

int main(int argc, char** argv) {
    install_project_logger();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
