// page_style: filled in by its own change.
