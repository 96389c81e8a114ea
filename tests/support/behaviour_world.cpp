#include "support/behaviour_world.h"

void BehaviourWorldFixture::SetUp() {
    TaskWorldFixture::SetUp();
    add_worker_player(owner);
}

BehaviourWorldFixture::Run BehaviourWorldFixture::run(Elf& elf, BehaviourNode* node, s64 limit) {
    Run outcome;
    while (outcome.ticks < limit) {
        ++outcome.ticks;
        outcome.result = update_node(elf, node, step);
        if (outcome.result != BehaviourReturnType::RUNNING) break;
    }
    return outcome;
}
