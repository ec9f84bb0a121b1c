#pragma once
// Exiv2 0.27's headers still use std::auto_ptr; keep its deprecation warnings out of our build.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>
#pragma GCC diagnostic pop
