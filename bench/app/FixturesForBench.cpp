// The file tests' fixture helpers (temporary folder, writers, FFmpeg muxing),
// compiled into the benchmark as well rather than copied.
#include "fileio/FileioFixtures.cpp"
