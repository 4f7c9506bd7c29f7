// The programs of this build and the files of the checkout that the tests start or read. Their
// paths are written into one source file that the build generates (build_paths.cpp.in): no other
// source names a folder of the build or the checkout, so the compiler cache serves those sources
// to every checkout alike.
#pragma once

namespace murmurpad::testing {

// Programs of the build.
extern const char* const kApplication;      // the application itself
extern const char* const kHeadlessProgram;  // the back end without windows
extern const char* const kAppTestHost;      // the application, driven by request lines
extern const char* const kShellTestHost;    // a main window and its web view alone
extern const char* const kRestartTestHost;
extern const char* const kCrashChild;
extern const char* const kGtkTextTarget;
// The test's keyboard under KWin (kwin_keys_main.cpp).
extern const char* const kKwinKeys;
extern const char* const kGtkDragSource;
extern const char* const kWaylandHand;  // a keyboard of a wlroots compositor, driven by lines
extern const char* const kAssetTableTool;

// The front end's build step (cmake/frontend_build.cmake) and the cmake that runs it, the one that
// configured this build.
extern const char* const kFrontendBuildScript;
extern const char* const kCmakeProgram;

// The front end as this build directory built it, and its page dictionaries in the checkout.
extern const char* const kUiBuildDir;
extern const char* const kPageDictionaries;

// LSAN_OPTIONS for a desktop program: GTK, WebKitGTK, fontconfig and D-Bus keep one-time
// allocations until exit (tests/support/lsan_desktop.supp); our code is never suppressed.
extern const char* const kDesktopLeakOptions;

}  // namespace murmurpad::testing
