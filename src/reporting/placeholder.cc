// Replaced by the Sentry client.
