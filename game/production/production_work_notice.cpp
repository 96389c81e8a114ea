#include "game/production/production_work_notice.h"

void notice_new_production_work(Player* player) {
    (void)player;  // the waking of idle elf workers is called here once it lands
}
