/* The kernel macros of the shipped candidates: the same header that a
   user's candidate file includes. */
#pragma once

#include "ostravine/Candidate.h"
