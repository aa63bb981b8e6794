// Built-in sanitizer settings of the engine tests, so they hold however ctest is started.
extern "C" {
// GIO keeps the caches of its MIME database for the life of the process.
// NOLINTNEXTLINE(bugprone-reserved-identifier): the sanitizer runtime looks this name up
const char* __lsan_default_suppressions() { return "leak:libgio-2.0.so\nleak:libglib-2.0.so\n"; }
}
