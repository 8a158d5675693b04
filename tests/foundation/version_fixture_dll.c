/* A Windows library with a version resource; the tests read it as data. */
__declspec(dllexport) int VersionFixtureAnswer(void) { return 3; }
