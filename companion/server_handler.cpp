// Stand-in for the companion library the game probes at start-up. The game
// only checks that the export exists; it never calls it.
#if defined(_WIN32)
#define COMPANION_EXPORT extern "C" __declspec(dllexport)
#else
#define COMPANION_EXPORT extern "C" __attribute__((visibility("default")))
#endif

COMPANION_EXPORT int CheckInternet() { return 1; }
