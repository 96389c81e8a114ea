-- The world owner: owner 0 of every row that belongs to no player refers to this account.
INSERT INTO subscriptions (id, stripe_subscription_id, stripe_checkout_id, status) VALUES (0, 'gaia', 'gaia', 'active') ON CONFLICT (id) DO NOTHING;
INSERT INTO users (id, username, password, firstname, lastname, email, subscription_id) VALUES (0, 'gaia', '', 'Gaia', 'World', 'gaia@world.invalid', 0) ON CONFLICT (id) DO NOTHING;
