#include "engine/log.h"

int main() {
    install_project_logger();
    log_info("Hello, server");
    return 0;
}
