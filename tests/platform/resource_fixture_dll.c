/* A Windows library that carries resources; the tests read it as data. */
__declspec(dllexport) int ResourceFixtureAnswer(void) { return 42; }
