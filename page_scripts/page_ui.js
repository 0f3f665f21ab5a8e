// page_ui: filled in by its own change.
