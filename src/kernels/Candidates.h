// The ten candidates, the timing kernels, the candidate lists and the current-candidate pointers.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "kernels/ComplexDataTypes.h"

// The kernels are assembly routines; see RegtSubQMV.S and RectSub_WAZ.S.
extern "C" {
using ostravine::TComplexDouble;
using ostravine::TComplexExtended;
using ostravine::TComplexSingle;

void KERNEL_CC RegtSubQMVPas1_Extended(const TComplexExtended& X, const TComplexExtended& Y, TComplexExtended& Z);
void KERNEL_CC RegtSubQMVIA32_1_Extended(const TComplexExtended& X, const TComplexExtended& Y, TComplexExtended& Z);
void KERNEL_CC RectSub_WAZ_IA32_Extended(const TComplexExtended& X, const TComplexExtended& Y, TComplexExtended& Z);

void KERNEL_CC RegtSubQMVPas1_Double(const TComplexDouble& X, const TComplexDouble& Y, TComplexDouble& Z);
void KERNEL_CC RegtSubQMVIA32_1_Double(const TComplexDouble& X, const TComplexDouble& Y, TComplexDouble& Z);
void KERNEL_CC RegtSubQMVIA32_2_Double(const TComplexDouble& X, const TComplexDouble& Y, TComplexDouble& Z);
void KERNEL_CC RectSub_WAZ_IA32_Double(const TComplexDouble& X, const TComplexDouble& Y, TComplexDouble& Z);

void KERNEL_CC RegtSubQMVPas1_Single(const TComplexSingle& X, const TComplexSingle& Y, TComplexSingle& Z);
void KERNEL_CC RegtSubQMVIA32_1_Single(const TComplexSingle& X, const TComplexSingle& Y, TComplexSingle& Z);
void KERNEL_CC RectSub_WAZ_IA32_Single(const TComplexSingle& X, const TComplexSingle& Y, TComplexSingle& Z);

// The empty candidate and the floor of each precision, timed beside the
// candidates and never listed; see LoopCost.S.
void KERNEL_CC LoopCostEmpty_Extended(const TComplexExtended& X, const TComplexExtended& Y, TComplexExtended& Z);
void KERNEL_CC LoopCostEmpty_Double(const TComplexDouble& X, const TComplexDouble& Y, TComplexDouble& Z);
void KERNEL_CC LoopCostEmpty_Single(const TComplexSingle& X, const TComplexSingle& Y, TComplexSingle& Z);
void KERNEL_CC LoadStoreFloor_Extended(const TComplexExtended& X, const TComplexExtended& Y, TComplexExtended& Z);
void KERNEL_CC LoadStoreFloor_Double(const TComplexDouble& X, const TComplexDouble& Y, TComplexDouble& Z);
void KERNEL_CC LoadStoreFloor_Single(const TComplexSingle& X, const TComplexSingle& Y, TComplexSingle& Z);
}

namespace ostravine {

// One row of a candidate list: the item text of the selection group (also
// the name in the report) and the routine.
template <class Function>
struct CandidateEntry {
    const char* ItemText;
    Function Routine;
};

// The shipped candidate lists, in item order. A new candidate is one
// routine and one row here.
inline constexpr CandidateEntry<TExtendedFunction> ExtendedCandidates[] = {
    // clang-format off
    {"RegtSubQMVPas1", &RegtSubQMVPas1_Extended},
    {"RegtSubQMVIA32_1", &RegtSubQMVIA32_1_Extended},
    {"RectSub_WAZ_IA32", &RectSub_WAZ_IA32_Extended},
    // clang-format on
};

inline constexpr CandidateEntry<TDoubleFunction> DoubleCandidates[] = {
    // clang-format off
    {"RegtSubQMVPas1", &RegtSubQMVPas1_Double},
    {"RegtSubQMVIA32_1", &RegtSubQMVIA32_1_Double},
    {"RegtSubQMVIA32_2", &RegtSubQMVIA32_2_Double},
    {"RectSub_WAZ_IA32", &RectSub_WAZ_IA32_Double},
    // clang-format on
};

inline constexpr CandidateEntry<TSingleFunction> SingleCandidates[] = {
    // clang-format off
    {"RegtSubQMVPas1", &RegtSubQMVPas1_Single},
    {"RegtSubQMVIA32_1", &RegtSubQMVIA32_1_Single},
    {"RectSub_WAZ_IA32", &RectSub_WAZ_IA32_Single},
    // clang-format on
};

// A precision's candidates in item order: the shipped rows, then those
// loaded from the user's candidate files. The single source of truth for
// the selection groups, their handlers and every run over the candidates.
// Rows are added only while the program starts, before any run or window
// reads the list; an added row makes earlier references to rows invalid.
template <class Function>
class CandidateList {
public:
    using Entry = CandidateEntry<Function>;

    constexpr explicit CandidateList(std::span<const Entry> shipped) : shipped_(shipped), rows_(shipped) {}

    const Entry* begin() const { return rows_.data(); }
    const Entry* end() const { return rows_.data() + rows_.size(); }
    std::size_t size() const { return rows_.size(); }
    bool empty() const { return rows_.empty(); }
    const Entry& operator[](std::size_t index) const { return rows_[index]; }
    const Entry& front() const { return rows_.front(); }
    const Entry& back() const { return rows_.back(); }
    std::span<const Entry> Shipped() const { return shipped_; }

    // A row after the others; the list keeps its own copy of the text.
    void Add(const std::string& itemText, Function routine) {
        if (loaded_.empty()) loaded_.assign(shipped_.begin(), shipped_.end());
        texts_.push_back(std::make_unique<const std::string>(itemText));
        loaded_.push_back({texts_.back()->c_str(), routine});
        rows_ = loaded_;
    }
    bool Contains(const std::string& itemText) const {
        for (const Entry& entry : rows_) {
            if (itemText == entry.ItemText) return true;
        }
        return false;
    }
    // Back to the shipped rows alone, for tests that load files.
    void RemoveAdded() {
        rows_ = shipped_;
        loaded_.clear();
        texts_.clear();
    }

private:
    std::span<const Entry> shipped_;
    std::span<const Entry> rows_;  // shipped_, or loaded_ once a row was added
    std::vector<Entry> loaded_;    // every row, the shipped ones first
    std::vector<std::unique_ptr<const std::string>> texts_;
};

// The current candidate of each precision. Null until the window's
// selection handlers run; only those handlers write them. Every validation
// and benchmark call reads the pointer at the moment of the call.
extern TExtendedFunction ExtendedFunction;
extern TDoubleFunction DoubleFunction;
extern TSingleFunction SingleFunction;

// The entry address of a routine modulo 16 as one upper-case hexadecimal
// digit: the last digit of the address the reports show.
template <class Function>
char AddressDigit(Function routine) {
    const auto address = reinterpret_cast<std::uintptr_t>(routine);
    return "0123456789ABCDEF"[address & 0xF];
}

}  // namespace ostravine
