CREATE TABLE IF NOT EXISTS player_contracts (
    id BIGINT PRIMARY KEY,
    liege_id BIGINT NOT NULL REFERENCES users(id),
    vassal_id BIGINT NOT NULL REFERENCES users(id),
    proposed_by BIGINT NOT NULL REFERENCES users(id),
    status int8 NOT NULL,
    supersedes_contract_id BIGINT NOT NULL DEFAULT 0,
    created timestamptz NOT NULL DEFAULT now(),
    updated timestamptz NOT NULL DEFAULT now(),
    CHECK (liege_id <> vassal_id)
);
CREATE TABLE IF NOT EXISTS player_contract_terms (
    contract_id BIGINT NOT NULL REFERENCES player_contracts(id) ON DELETE CASCADE,
    term_index int8 NOT NULL,
    kind int8 NOT NULL,
    value_a int8 NOT NULL DEFAULT 0,
    value_b int8 NOT NULL DEFAULT 0,
    text text NOT NULL DEFAULT '',
    PRIMARY KEY (contract_id, term_index)
);
-- A vassal has at most one ACTIVE (2) contract.
CREATE UNIQUE INDEX IF NOT EXISTS player_contracts_one_active_liege ON player_contracts (vassal_id) WHERE status = 2;
CREATE INDEX IF NOT EXISTS player_contracts_liege_status ON player_contracts (liege_id, status);
CREATE INDEX IF NOT EXISTS player_contracts_vassal_status ON player_contracts (vassal_id, status);
CREATE INDEX IF NOT EXISTS player_contract_terms_contract ON player_contract_terms (contract_id, term_index);
