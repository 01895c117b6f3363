#include "observable.h"

// The base is header-only; its meta-object code is compiled here, with the library.
#include "moc_observable.cpp"
