// What an assembly file of candidates may make the preprocessor and the
// assembler read besides itself: the public header, and nothing else.
#pragma once

#include <string_view>

namespace ostravine::candidatefiles {

// Throws FileFailure for a preprocessor directive or operator of the
// source that would open another file (an #include of anything but
// <ostravine/Candidate.h>, #include_next, #import, #embed, __has_include,
// __has_embed) or one that can (#pragma, _Pragma), saying which and on
// which line. A directive cannot come out of a macro, so the source's
// own lines are all there is to read.
void RefuseOtherFilesOfPreprocessor(std::string_view source);

// Throws FileFailure for an assembler directive of the preprocessed text
// that reads a file (.include, .incbin). One spelled out by the
// assembler's own macros is not seen here: the time limit ends it.
void RefuseOtherFilesOfAssembler(std::string_view preprocessed);

}  // namespace ostravine::candidatefiles
