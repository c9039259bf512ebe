// The precise view's short runs time a candidate's body with no call around
// it: its instructions are copied back to back into a loop of their own, one
// copy per record, on the records where they lie. The call, the return and
// the pointer reload of the report's loop cost more than a Double or Single
// body and run alongside the microcoded loads and stores of an Extended one,
// so with them the empty candidate's cost can neither be seen past nor
// subtracted; without them the loop left costs about a cycle per record and
// the empty candidate, whose body is empty, costs just that.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace ostravine {

// Whether this build can run copied bodies (x86-64 only).
bool InlineBodiesSupported();

// The length of a kernel's body without its closing RET, when the body runs
// the same wherever it lies: nothing but x87 instructions and FWAIT, every
// memory operand addressed through the X, Y or Z argument register (with or
// without a displacement), and the RET the last byte. No branch, no other
// return, no stack or instruction-pointer relative operand. Nothing otherwise.
std::optional<std::size_t> CopyableBodyBytes(const unsigned char* code, std::size_t bytes);

// Copies of a body, one per record of `stride` bytes, in a loop over
// BenchArraySize records; mapped writable, then only executable. Throws
// MessageError when the memory cannot be had or the build cannot run copies.
class InlineBodyLoop {
public:
    static constexpr int CopiesPerRound = 50;

    InlineBodyLoop(const unsigned char* body, std::size_t bytes, std::size_t stride);
    ~InlineBodyLoop();
    InlineBodyLoop(const InlineBodyLoop&) = delete;
    InlineBodyLoop& operator=(const InlineBodyLoop&) = delete;

    // One pass: the body on X[i], Y[i] and Z[i] for every i.
    void Pass(const void* x, const void* y, void* z) const;

private:
    void* code_ = nullptr;
    std::size_t mapped_ = 0;
};

}  // namespace ostravine
