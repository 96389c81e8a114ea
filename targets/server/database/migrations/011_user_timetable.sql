ALTER TABLE users ADD COLUMN IF NOT EXISTS timetable jsonb;
