// page_events: filled in by its own change.
