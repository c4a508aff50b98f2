/* A file of a host that declares LinkingTo: Morlaven and includes
 * <Morlaven.h>: it uses every public function, and sampleC and PSI_FUN,
 * which are then its own functions calling the installed package's, so
 * its object needs neither from another.  It builds as C and as C++. */
#include <Morlaven.h>

typedef void (*morlaven_any)(void);
#define MORLAVEN_USE(type, name, arguments) (morlaven_any) name,
extern const morlaven_any morlaven_linked_uses[];
const morlaven_any morlaven_linked_uses[] = {
    MORLAVEN_PUBLIC(MORLAVEN_USE) (morlaven_any) sampleC, (morlaven_any) PSI_FUN, 0
};
