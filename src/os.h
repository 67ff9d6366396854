#ifndef OPTS_OS_H_
#define OPTS_OS_H_

#include <iostream>
#include <ostream>

namespace opts {

// Fills the host's release information; call once at start-up.
void setUpHostIdentity(std::ostream& out = std::cout);

}  // namespace opts

#endif  // OPTS_OS_H_
