// "Did you mean": the name a program most likely meant where it wrote one that nothing
// declares. The checker gathers the names in reach of the mistake (the members of the
// declared type, the variables of the scopes open there, the routines, the classes) and
// asks for the nearest; faults.h adds it to the message. Names are compared ignoring case,
// by edit distance with a swap of two neighbouring letters as one edit ("Cuont" is one
// from "Count"), and only a near one is offered: a guess further off would mislead more
// often than it helps.
#pragma once

#include <string>
#include <vector>

namespace interpreter {

// The candidate nearest to `name` within the distance its length allows (none for one or
// two letters, where every short name is near: 1 up to 4 letters, 2 up to 8, 3 beyond); of several as near, the first in alphabetical order
// (ignoring case), so the answer does not depend on the order of the list. Empty when
// none is near enough or `name` itself is among them.
std::string nearestName(const std::string& name, const std::vector<std::string>& candidates);

}  // namespace interpreter
