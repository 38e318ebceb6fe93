// Linked into the test binaries of the application (kelvane_core_tests,
// kelvane_ui_tests). Libraries not built for ThreadSanitizer lock with
// futexes it does not see, so it reports races between their own threads.
// The core tests reach GLib, GObject and GIO only through the keyring client
// (GIO runs a D-Bus worker thread of its own): those three are suppressed by
// name in tests/sanitizers/tsan.supp, which the binary names itself, and what
// GDAL, GEOS, PROJ or libpq do on our threads is still checked. The UI tests
// ignore what every such library does itself (Qt runs threads of its own);
// every access of our own code is still checked.
#if defined(__SANITIZE_THREAD__)
extern "C" const char* __tsan_default_options() {
#if defined(KELVANE_TSAN_IGNORE_LIBRARIES)
    return "ignore_noninstrumented_modules=1";
#else
    return "suppressions=" KELVANE_SOURCE_DIR "/tests/sanitizers/tsan.supp";
#endif
}
#endif
