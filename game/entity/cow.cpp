#include "game/entity/cow.h"

#include "engine/assert.h"
#include "game/entity/animal_wander.h"
#include "game/simulation/committed_change_journal.h"

void update(Cow& cow, f32 dt) {
    // Only what clients see is kept from before the step: one comparison decides whether the step
    // is journalled, without copying the path and the carried slots every step.
    const AnimalDomainState before = animal_domain_state(cow);
    update_cow_state(cow, dt);
    if (!animal_domain_state_differs(before, animal_domain_state(cow))) return;
    ASSERT(record_entity_committed_change(&cow, CommittedWorldOperation::UPDATE),
           "cow update publication failed entity=%", cow.id);
}

void update_cow_state(Cow& cow, f32 dt) {
    update_animal_state(cow, dt);
}

bool cow_domain_state_changed(const Cow& before, const Cow& after) {
    return animal_domain_state_differs(animal_domain_state(before), animal_domain_state(after));
}
