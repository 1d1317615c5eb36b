// Nothing to compile: the targets that hold the shared precompiled headers
// need one source of their own.
