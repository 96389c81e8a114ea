-- A parent and its children may be written in any order within one batch: the reference is tested
-- at commit. The name is the one PostgreSQL gave the inline reference of the first migration.
ALTER TABLE tasks DROP CONSTRAINT IF EXISTS tasks_parent_id_fkey;
ALTER TABLE tasks ADD CONSTRAINT tasks_parent_id_fkey FOREIGN KEY (parent_id) REFERENCES tasks(id) ON DELETE CASCADE DEFERRABLE INITIALLY DEFERRED;
