// Extra scripts and style dependencies a build wants to inject are collected here; this build has none.
