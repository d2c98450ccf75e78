// The firmware packages the service sent, kept in the data folder as
// "korvi_<version>": the newest repairs a ring left in its boot loader when
// the service cannot be reached.
#pragma once

#include <cstddef>

namespace korvi {

// The newest firmware package already in the data folder ("korvi_<n>"), or
// -1: what a ring left in its boot loader is flashed with when the service
// cannot be reached.
int NewestStoredPackage();

// Removes the stored packages of all but the count highest versions.
void KeepNewestPackages(size_t count);

} // namespace korvi
