#include "game/entity/pig.h"

#include "engine/assert.h"
#include "game/entity/animal_wander.h"
#include "game/simulation/committed_change_journal.h"

void update(Pig& pig, f32 dt) {
    // Only what clients see is kept from before the step: one comparison decides whether the step
    // is journalled, without copying the path and the carried slots every step.
    const AnimalDomainState before = animal_domain_state(pig);
    update_pig_state(pig, dt);
    if (!animal_domain_state_differs(before, animal_domain_state(pig))) return;
    ASSERT(record_entity_committed_change(&pig, CommittedWorldOperation::UPDATE),
           "pig update publication failed entity=%", pig.id);
}

void update_pig_state(Pig& pig, f32 dt) {
    update_animal_state(pig, dt);
}

bool pig_domain_state_changed(const Pig& before, const Pig& after) {
    return animal_domain_state_differs(animal_domain_state(before), animal_domain_state(after));
}
