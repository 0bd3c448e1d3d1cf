// The one file compiled once per shared library: TAVLIN_RELEASE_1_0 builds the library as
// release 1.0, its absence as release 1.1.
#include "api/release.h"

const Release& build_release() {
#ifdef TAVLIN_RELEASE_1_0
    return release_1_0();
#else
    return release_1_1();
#endif
}
