// SPDX-License-Identifier: Apache-2.0
// The same check as uses_header.c, compiled as C++.
#include "uses_header.c"
