/*
 * Storage for the current candidate of each precision, initially null.
 */
#include "kernels/Candidates.h"

namespace ostravine {

TExtendedFunction ExtendedFunction = nullptr;
TDoubleFunction DoubleFunction = nullptr;
TSingleFunction SingleFunction = nullptr;

}  // namespace ostravine
