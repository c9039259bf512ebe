/* Offsets of Im in the complex records, for the assembly kernels; they live
   in the header that candidate files include. */
#pragma once

#include "ostravine/Candidate.h"
