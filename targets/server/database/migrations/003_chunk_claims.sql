CREATE TABLE IF NOT EXISTS chunk_claims (
    x int8 NOT NULL,
    y int8 NOT NULL,
    owner_id BIGINT NOT NULL REFERENCES users(id),
    spiral_index int8 NOT NULL,
    claimed_at timestamptz NOT NULL DEFAULT now(),
    PRIMARY KEY (x, y)
);
-- One home chunk per player, and one player per place on the claim spiral.
CREATE UNIQUE INDEX IF NOT EXISTS chunk_claims_owner ON chunk_claims (owner_id);
CREATE UNIQUE INDEX IF NOT EXISTS chunk_claims_spiral_index ON chunk_claims (spiral_index);
