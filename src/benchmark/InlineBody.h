// The precise view times a candidate's body with no call around it: its
// instructions are copied into a loop of their own, each copy reaching its
// records by displacement, so that nothing but the body runs between copies.
// Two such loops, one with n and one with 2n copies per round trip, differ
// only in the body's count, so the loop's own cost cancels in their
// difference (BodyFromLoops) instead of being estimated and subtracted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

namespace ostravine {

class ExecutableMemory;

// Whether this build can run copied bodies.
bool InlineBodiesSupported();

// The length of a kernel's body without its closing RET, when the body runs
// the same wherever it lies: nothing but x87 instructions and FWAIT, every
// memory operand addressed through the X, Y or Z argument register (with or
// without a displacement), and the RET the last byte. No branch, no other
// return, no stack or instruction-pointer relative operand. Nothing otherwise.
std::optional<std::size_t> CopyableBodyBytes(const unsigned char* code, std::size_t bytes);

// What the copies of a body measure. Throughput: every copy on records of
// its own, so copies overlap as far as the processor lets them. Latency:
// each copy's X is the Z the copy before it wrote, so each waits for the one
// before and the loop times the dependency chain through the body (broken
// once a round trip, the same number of times in both loops).
enum class BodyChain { Throughput, Latency };

// Copies of a body in a loop over BenchArraySize records of `stride` bytes;
// mapped writable, then only executable. Throws MessageError when the
// memory cannot be had, the body cannot be copied or the records do not fit.
class InlineBodyLoop {
public:
    // n; the other loop holds 2n. BenchArraySize is a multiple of 2n.
    static constexpr int FewerCopies = 25;
    static constexpr int MoreCopies = 2 * FewerCopies;

    // `lead` bytes, a multiple of 64 below a page, lie ahead of the entry in
    // the loop's pages: where in its page the loop runs.
    InlineBodyLoop(const unsigned char* body, std::size_t bytes, std::size_t stride, int copies = FewerCopies,
                   BodyChain chain = BodyChain::Throughput, std::size_t lead = 0);
    ~InlineBodyLoop();
    InlineBodyLoop(const InlineBodyLoop&) = delete;
    InlineBodyLoop& operator=(const InlineBodyLoop&) = delete;

    // One pass: the body on X[i], Y[i] and Z[i] for every i (for a latency
    // loop, X[i] stands for the Z before it except at a round trip's start).
    void Pass(const void* x, const void* y, void* z) const;

private:
    std::unique_ptr<ExecutableMemory> code_;
    std::size_t lead_ = 0;
};

}  // namespace ostravine
