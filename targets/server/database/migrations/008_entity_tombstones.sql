ALTER TABLE entities ADD COLUMN IF NOT EXISTS deleted boolean NOT NULL DEFAULT false;
CREATE INDEX IF NOT EXISTS entities_deleted_xy ON entities (deleted, x, y);
-- Animals stored with no health left would die again on load: give them their full health back.
UPDATE entities SET health = 100 WHERE deleted = false AND health <= 0 AND entity_type = (SELECT id FROM entity_types WHERE name = 'Cow');
UPDATE entities SET health = 80 WHERE deleted = false AND health <= 0 AND entity_type = (SELECT id FROM entity_types WHERE name = 'Pig');
