/*
 * Takes the output stream and leaves it untouched, storing nothing.
 */
#include "os.h"

namespace opts {

void setUpHostIdentity(std::ostream& out) { (void)out; }

}  // namespace opts
