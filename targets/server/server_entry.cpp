// Replaced by the server entry.
