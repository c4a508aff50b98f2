/* A host's file that uses every function sampling.h defines for hosts, by
 * the header's own list, those over R's vectors included, as Rinternals.h
 * comes first: under a flag the header refuses, each use is a
 * compile-time error with the library's message; under any other the file
 * builds, which it cannot if a listed name has no definition.  It builds
 * as C and as C++. */
#include <Rinternals.h>
#include "sampling.h"

typedef void (*morlaven_any)(void);
#define MORLAVEN_USE(type, name, arguments) (morlaven_any) name,
extern const morlaven_any morlaven_public_uses[];
const morlaven_any morlaven_public_uses[] = { MORLAVEN_PUBLIC(MORLAVEN_USE) 0 };
