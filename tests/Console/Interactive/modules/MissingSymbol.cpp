// Links, as a module may with symbols left for the loader, but never loads.
extern int Missing();
[[maybe_unused]] static int value = Missing();
