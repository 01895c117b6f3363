// Replaced by the geo sources.
