// A file of the engine that reaches libarchive directly: the layer check must refuse it.
#include <archive.h>
