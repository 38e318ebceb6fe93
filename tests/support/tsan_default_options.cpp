// Linked into the test binaries of the application (kelvane_core_tests,
// kelvane_ui_tests), which name the suppression file themselves: GLib, GIO
// (the keyring client's D-Bus worker) and Qt are not built for
// ThreadSanitizer, lock with futexes it does not see and would otherwise
// report races between their own threads. tests/sanitizers/tsan.supp names
// those libraries; every access of our own code, and what GDAL, GEOS, PROJ or
// libpq do on our threads, is still checked.
#if defined(__SANITIZE_THREAD__)
extern "C" const char* __tsan_default_options() {
    return "suppressions=" KELVANE_SOURCE_DIR "/tests/sanitizers/tsan.supp";
}
#endif
