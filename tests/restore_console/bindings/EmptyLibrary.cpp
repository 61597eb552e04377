// A library that loads but has none of the exports the bindings look for.
extern "C" __attribute__((visibility("default"))) int EmptyLibraryMarker() { return 0; }
