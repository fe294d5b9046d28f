// See leak_check.h.
#include "bridge/leak_check.h"

// Construction zeroes the guard's word; Check and destruction leave it untouched.
BraxLeakCheck::BraxLeakCheck() : mark_(0) {}
BraxLeakCheck::~BraxLeakCheck() = default;
void BraxLeakCheck::Check() {}
