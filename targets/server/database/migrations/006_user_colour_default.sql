ALTER TABLE users ALTER COLUMN colour SET DEFAULT -1;
UPDATE users SET colour = -1;
