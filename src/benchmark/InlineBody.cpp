#include "benchmark/InlineBody.h"

#include <cstring>
#include <vector>

#include "benchmark/BenchmarkData.h"
#include "kernels/KernelAbi.h"
#include "platform/Compiler.h"
#include "platform/Errors.h"
#include "platform/ExecutableMemory.h"

namespace ostravine {

namespace {

static_assert(BenchArraySize % InlineBodyLoop::MoreCopies == 0);

// Register numbers of the argument registers of the kernel contract; from
// 8 on (R8, Windows x64's Z) the instruction carries a REX.B prefix.
constexpr unsigned RegisterX = ARG_X_NUMBER, RegisterY = ARG_Y_NUMBER, RegisterZ = ARG_Z_NUMBER;
constexpr bool Wide = sizeof(void*) == 8;
constexpr unsigned char RexB = 0x41;

bool IsArgumentRegister(unsigned rm) { return rm == RegisterX || rm == RegisterY || rm == RegisterZ; }

constexpr unsigned char Ret = 0xC3;
constexpr unsigned char Fwait = 0x9B;

// One instruction of a copyable body.
struct BodyInstruction {
    std::size_t At = 0;
    std::size_t Length = 0;
    bool Memory = false;  // an x87 instruction with a memory operand
    unsigned Base = 0;    // its register
    std::int32_t Displacement = 0;
    std::size_t Opcode = 0;  // where its opcode lies, after a REX prefix
};

std::optional<std::vector<BodyInstruction>> DecodeBody(const unsigned char* code, std::size_t bytes) {
    if (code == nullptr || bytes == 0 || code[bytes - 1] != Ret) return std::nullopt;
    const std::size_t end = bytes - 1;
    std::vector<BodyInstruction> instructions;
    std::size_t at = 0;
    while (at < end) {
        const unsigned char opcode = code[at];
        if (opcode == Fwait) {
            instructions.push_back({at, 1, false, 0, 0, at});
            ++at;
            continue;
        }
        // A REX.B prefix names a base from R8 on; it means nothing else here.
        const std::size_t prefix = Wide && opcode == RexB ? 1 : 0;
        const std::size_t op = at + prefix;
        // The x87 escapes D8 to DF, each followed by its ModRM byte.
        if (op + 1 >= end || code[op] < 0xD8 || code[op] > 0xDF) return std::nullopt;
        const unsigned modrm = code[op + 1];
        const unsigned mod = modrm >> 6;
        if (prefix != 0 && mod == 3) return std::nullopt;
        BodyInstruction instruction{at, prefix + 2, mod != 3, (modrm & 7u) | (prefix != 0 ? 8u : 0u), 0, op};
        if (mod != 3) {
            // Excludes SIB forms (a stack pointer base among them) and the
            // instruction-pointer relative or absolute form.
            if ((modrm & 7) == 4 || (mod == 0 && (modrm & 7) == 5) || !IsArgumentRegister(instruction.Base)) {
                return std::nullopt;
            }
            instruction.Length += mod == 1 ? 1 : mod == 2 ? 4 : 0;
            if (at + instruction.Length > end) return std::nullopt;
            if (mod == 1) instruction.Displacement = static_cast<std::int8_t>(code[op + 2]);
            if (mod == 2) std::memcpy(&instruction.Displacement, code + op + 2, 4);
        }
        if (at + instruction.Length > end) return std::nullopt;
        instructions.push_back(instruction);
        at += instruction.Length;
    }
    return instructions;
}

class CodeBuffer {
public:
    void Bytes(std::initializer_list<unsigned char> piece) { code_.insert(code_.end(), piece); }
    void Bytes(const unsigned char* from, std::size_t count) { code_.insert(code_.end(), from, from + count); }
    void Int32(std::int32_t value) {
        unsigned char raw[4];
        std::memcpy(raw, &value, 4);
        code_.insert(code_.end(), raw, raw + 4);
    }
    // add reg, imm32 (the pointer width of the build)
    void AddImmediate(unsigned reg, std::int32_t value) {
        if (Wide) Bytes({static_cast<unsigned char>(reg >= 8 ? 0x49 : 0x48)});
        Bytes({0x81, static_cast<unsigned char>(0xC0 | (reg & 7u))});
        Int32(value);
    }
    // One-byte NOPs up to a 64-byte boundary: the loop's top then starts a
    // cache line wherever the mapping lies.
    void AlignToLine() {
        while (code_.size() % 64 != 0) Bytes({0x90});
    }
    std::size_t Size() const { return code_.size(); }
    const unsigned char* Data() const { return code_.data(); }

private:
    std::vector<unsigned char> code_;
};

// The body once, on the records `copy` places on, with every memory operand
// re-encoded with a 32-bit displacement.
void EmitCopy(CodeBuffer& code, const unsigned char* body, const std::vector<BodyInstruction>& instructions,
              std::int32_t stride, int copy, BodyChain chain) {
    for (const BodyInstruction& instruction : instructions) {
        if (!instruction.Memory) {
            code.Bytes(body + instruction.At, instruction.Length);
            continue;
        }
        unsigned base = instruction.Base;
        std::int32_t displacement = instruction.Displacement + copy * stride;
        if (chain == BodyChain::Latency && base == RegisterX && copy > 0) {
            base = RegisterZ;
            displacement = instruction.Displacement + (copy - 1) * stride;
        }
        const unsigned reg = (body[instruction.Opcode + 1] >> 3) & 7u;
        if (base >= 8) code.Bytes({RexB});
        code.Bytes({body[instruction.Opcode], static_cast<unsigned char>(0x80 | (reg << 3) | (base & 7u))});
        code.Int32(displacement);
    }
}

}  // namespace

bool InlineBodiesSupported() { return true; }

std::optional<std::size_t> CopyableBodyBytes(const unsigned char* code, std::size_t bytes) {
    if (!DecodeBody(code, bytes)) return std::nullopt;
    return bytes - 1;
}

InlineBodyLoop::InlineBodyLoop(const unsigned char* body, std::size_t bytes, std::size_t stride, int copies,
                               BodyChain chain, std::size_t lead)
    : lead_(lead) {
    if (copies <= 0 || BenchArraySize % copies != 0) throw MessageError("No whole number of round trips");
    if (lead % 64 != 0 || lead >= 4096) throw MessageError("A copied loop's lead is whole lines within a page");
    std::vector<unsigned char> withRet(body, body + bytes);
    withRet.push_back(Ret);
    const auto instructions = DecodeBody(withRet.data(), withRet.size());
    if (!instructions) throw MessageError("The body cannot be copied");
    if (stride == 0 || stride * static_cast<std::size_t>(copies) > 0x10000) {
        throw MessageError("Records too long for a copied body");
    }
    const auto step = static_cast<std::int32_t>(stride);
    CodeBuffer code;
    // Never run: a stray jump into it traps.
    for (std::size_t i = 0; i < lead; ++i) code.Bytes({0xCC});
    // Entered with X, Y and Z in the kernel's own registers; the round trips
    // are counted in a register no copyable body names (ecx on System V
    // x86-64; r10d on Windows x64, where ecx holds X; ebx, which the caller
    // keeps, on i386).
    const std::int32_t trips = BenchArraySize / copies;
#if defined(KERNEL_ABI_WIN64)
    code.Bytes({0x41, 0xBA});  // mov r10d, trips
    code.Int32(trips);
#elif defined(__x86_64__)
    code.Bytes({0xB9});  // mov ecx, trips
    code.Int32(trips);
#else
    code.Bytes({0x53});  // push ebx
    code.Bytes({0xBB});  // mov ebx, trips
    code.Int32(trips);
#endif
    code.AlignToLine();
    const std::size_t top = code.Size();
    for (int copy = 0; copy < copies; ++copy) EmitCopy(code, withRet.data(), *instructions, step, copy, chain);
    for (unsigned reg : {RegisterX, RegisterY, RegisterZ}) code.AddImmediate(reg, copies * step);
#if defined(KERNEL_ABI_WIN64)
    code.Bytes({0x41, 0xFF, 0xCA});  // dec r10d
#elif defined(__x86_64__)
    code.Bytes({0xFF, 0xC9});  // dec ecx
#else
    code.Bytes({0xFF, 0xCB});  // dec ebx
#endif
    code.Bytes({0x0F, 0x85});  // jnz top
    code.Int32(static_cast<std::int32_t>(top) - static_cast<std::int32_t>(code.Size() + 4));
#if !defined(__x86_64__)
    code.Bytes({0x5B});  // pop ebx
#endif
    code.Bytes({Ret});

    code_ = std::make_unique<ExecutableMemory>(code.Data(), code.Size());
}

InlineBodyLoop::~InlineBodyLoop() = default;

void InlineBodyLoop::Pass(const void* x, const void* y, void* z) const {
    using Entry = void(KERNEL_CC*)(const void*, const void*, void*);
    const auto* entry = static_cast<const unsigned char*>(code_->Entry()) + lead_;
    reinterpret_cast<Entry>(const_cast<unsigned char*>(entry))(x, y, z);
}

}  // namespace ostravine
