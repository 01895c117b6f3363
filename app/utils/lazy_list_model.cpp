#include "lazy_list_model.h"

// The models are header-only; their meta-object code is compiled here, with the library.
#include "moc_lazy_list_model.cpp"
