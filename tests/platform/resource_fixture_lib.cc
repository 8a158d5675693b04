// A shared library that carries resources; the tests open it as data only.
extern "C" int ResourceFixtureAnswer() { return 42; }
