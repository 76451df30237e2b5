// A shared library that is not a plugin: it defines no entry point.
extern "C" int not_a_tavrin_plugin() { return 0; }
