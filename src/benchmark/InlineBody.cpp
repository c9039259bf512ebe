#include "benchmark/InlineBody.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "benchmark/BenchmarkData.h"
#include "platform/Errors.h"

namespace ostravine {

namespace {

static_assert(BenchArraySize % InlineBodyLoop::CopiesPerRound == 0);

// ModRM r/m numbers of the argument registers of the kernel contract.
#if defined(__x86_64__)
constexpr unsigned ArgumentRegisters[] = {7, 6, 2};  // rdi, rsi, rdx
#else
constexpr unsigned ArgumentRegisters[] = {0, 2, 1};  // eax, edx, ecx
#endif

bool IsArgumentRegister(unsigned rm) {
    for (unsigned r : ArgumentRegisters) {
        if (r == rm) return true;
    }
    return false;
}

constexpr unsigned char Ret = 0xC3;
constexpr unsigned char Fwait = 0x9B;

}  // namespace

bool InlineBodiesSupported() {
#if defined(__x86_64__)
    return true;
#else
    return false;
#endif
}

std::optional<std::size_t> CopyableBodyBytes(const unsigned char* code, std::size_t bytes) {
    if (code == nullptr || bytes == 0 || code[bytes - 1] != Ret) return std::nullopt;
    const std::size_t end = bytes - 1;
    std::size_t at = 0;
    while (at < end) {
        const unsigned char opcode = code[at];
        if (opcode == Fwait) {
            ++at;
            continue;
        }
        // The x87 escapes D8 to DF, each followed by its ModRM byte.
        if (opcode < 0xD8 || opcode > 0xDF || at + 1 >= end) return std::nullopt;
        const unsigned modrm = code[at + 1];
        const unsigned mod = modrm >> 6;
        std::size_t length = 2;
        if (mod != 3) {
            // Excludes SIB forms (a stack pointer base among them) and the
            // instruction-pointer relative or absolute form.
            if (!IsArgumentRegister(modrm & 7)) return std::nullopt;
            length += mod == 1 ? 1 : mod == 2 ? 4 : 0;
        }
        if (at + length > end) return std::nullopt;
        at += length;
    }
    return end;
}

InlineBodyLoop::InlineBodyLoop(const unsigned char* body, std::size_t bytes, std::size_t stride) {
#if defined(__x86_64__)
    if (stride == 0 || stride > 127) throw MessageError("Record too long for a copied body");
    const auto step = static_cast<unsigned char>(stride);
    std::vector<unsigned char> code;
    auto emit = [&code](std::initializer_list<unsigned char> piece) { code.insert(code.end(), piece); };
    auto emit32 = [&code](std::uint32_t value) {
        unsigned char raw[4];
        std::memcpy(raw, &value, 4);
        code.insert(code.end(), raw, raw + 4);
    };
    // Called with X, Y and Z in rdi, rsi and rdx, the kernel's own registers;
    // the round count lives in ecx, which no copyable body touches.
    emit({0xB9});  // mov ecx, rounds
    emit32(BenchArraySize / CopiesPerRound);
    const std::size_t top = code.size();
    for (int copy = 0; copy < CopiesPerRound; ++copy) {
        code.insert(code.end(), body, body + bytes);
        emit({0x48, 0x83, 0xC7, step});  // add rdi, stride
        emit({0x48, 0x83, 0xC6, step});  // add rsi, stride
        emit({0x48, 0x83, 0xC2, step});  // add rdx, stride
    }
    emit({0xFF, 0xC9});  // dec ecx
    emit({0x0F, 0x85});  // jnz top
    emit32(static_cast<std::uint32_t>(static_cast<std::int32_t>(top) - static_cast<std::int32_t>(code.size() + 4)));
    emit({Ret});

    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    mapped_ = (code.size() + page - 1) / page * page;
    void* memory = mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) throw MessageError("No memory for a copied body");
    std::memcpy(memory, code.data(), code.size());
    // Never writable and executable at once.
    if (mprotect(memory, mapped_, PROT_READ | PROT_EXEC) != 0) {
        munmap(memory, mapped_);
        throw MessageError("No memory for a copied body");
    }
    code_ = memory;
#else
    (void)body;
    (void)bytes;
    (void)stride;
    throw MessageError("Copied bodies need x86-64");
#endif
}

InlineBodyLoop::~InlineBodyLoop() {
    if (code_ != nullptr) munmap(code_, mapped_);
}

void InlineBodyLoop::Pass(const void* x, const void* y, void* z) const {
    using Entry = void (*)(const void*, const void*, void*);
    reinterpret_cast<Entry>(code_)(x, y, z);
}

}  // namespace ostravine
