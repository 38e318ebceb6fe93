// Linked into the test binaries of the application (kelvane_core_tests,
// kelvane_ui_tests). Qt's libraries and GLib/GIO (libsecret's Secret Service
// client runs GIO's own worker thread) are not built for ThreadSanitizer,
// which then sees their allocations but not their locks and reports races
// inside them. It is told to ignore what those libraries do themselves;
// every access of our own code is still checked.
#if defined(__SANITIZE_THREAD__)
extern "C" const char* __tsan_default_options() { return "ignore_noninstrumented_modules=1"; }
#endif
