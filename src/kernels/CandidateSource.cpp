// What an assembly file of candidates may make its tools read besides itself.
#include "kernels/CandidateSource.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <vector>

#include "kernels/CandidateFileNames.h"

namespace ostravine::candidatefiles {

namespace {

// The source as the preprocessor lexes it, lines joined at a backslash
// before their end (also with blanks between, which GCC takes too), and
// where each physical line starts in it.
struct Spliced {
    std::string Text;
    std::vector<std::size_t> LineEnds;  // in Text, one per physical line break

    int LineAt(std::size_t at) const {
        return static_cast<int>(std::upper_bound(LineEnds.begin(), LineEnds.end(), at) - LineEnds.begin()) + 1;
    }
};

bool Blank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r'; }

Spliced Splice(std::string_view source) {
    Spliced spliced;
    spliced.Text.reserve(source.size());
    for (std::size_t i = 0; i < source.size(); ++i) {
        if (source[i] == '\\') {
            std::size_t j = i + 1;
            while (j < source.size() && Blank(source[j])) ++j;
            if (j < source.size() && source[j] == '\n') {
                spliced.LineEnds.push_back(spliced.Text.size());
                i = j;
                continue;
            }
        }
        if (source[i] == '\n') spliced.LineEnds.push_back(spliced.Text.size());
        spliced.Text.push_back(source[i]);
    }
    return spliced;
}

bool IdentifierStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '$'; }
bool IdentifierPart(char c) { return IdentifierStart(c) || std::isdigit(static_cast<unsigned char>(c)); }

class Lexer {
public:
    explicit Lexer(std::string_view source) : source_(Splice(source)), text_(source_.Text) {}

    void Run() {
        while (at_ < text_.size()) {
            const char c = text_[at_];
            if (c == '\n') {
                lineStart_ = true;
                ++at_;
            } else if (Blank(c)) {
                ++at_;
            } else if (SkipComment()) {
            } else if (c == '#' && lineStart_) {
                lineStart_ = false;
                Directive();
            } else if (c == '"' || c == '\'') {
                lineStart_ = false;
                SkipQuoted();
            } else if (IdentifierStart(c)) {
                lineStart_ = false;
                const std::size_t start = at_;
                const std::string name = Identifier();
                for (const char* refused : {"__has_include", "__has_include_next", "__has_embed", "_Pragma"}) {
                    if (name == refused) Refuse("uses " + name, start);
                }
            } else {
                lineStart_ = false;
                ++at_;
            }
        }
    }

private:
    [[noreturn]] void Refuse(const std::string& what, std::size_t where) const {
        throw FileFailure(what + " (line " + std::to_string(source_.LineAt(where)) +
                          "); a candidate file may include <ostravine/Candidate.h> and read no other file");
    }

    // A comment is a blank, one over several lines among them; a line it
    // ends on still starts a directive when the line it began on would
    // (reading one more line as a directive than the preprocessor would
    // only refuses more).
    bool SkipComment() {
        if (text_.compare(at_, 2, "//") == 0) {
            const std::size_t end = text_.find('\n', at_);
            at_ = end == std::string::npos ? text_.size() : end;
            return true;
        }
        if (text_.compare(at_, 2, "/*") != 0) return false;
        const std::size_t end = text_.find("*/", at_ + 2);
        const std::size_t stop = end == std::string::npos ? text_.size() : end + 2;
        if (std::find(text_.begin() + static_cast<std::ptrdiff_t>(at_),
                      text_.begin() + static_cast<std::ptrdiff_t>(stop),
                      '\n') != text_.begin() + static_cast<std::ptrdiff_t>(stop)) {
            lineStart_ = true;
        }
        at_ = stop;
        return true;
    }

    // As the preprocessor of assembly takes quotes: a string or character
    // constant when it closes on its line, else the quote alone.
    void SkipQuoted() {
        const char quote = text_[at_];
        for (std::size_t i = at_ + 1; i < text_.size() && text_[i] != '\n'; ++i) {
            if (text_[i] == '\\') {
                ++i;
            } else if (text_[i] == quote) {
                at_ = i + 1;
                return;
            }
        }
        ++at_;
    }

    std::string Identifier() {
        const std::size_t start = at_;
        while (at_ < text_.size() && IdentifierPart(text_[at_])) ++at_;
        return text_.substr(start, at_ - start);
    }

    // Blanks and comments up to the next token of the directive's line.
    void SkipBlanks() {
        for (;;) {
            if (at_ < text_.size() && Blank(text_[at_])) {
                ++at_;
            } else if (!SkipComment()) {
                return;
            }
        }
    }

    void Directive() {
        const std::size_t start = at_;
        ++at_;
        SkipBlanks();
        const std::string name = at_ < text_.size() && IdentifierStart(text_[at_]) ? Identifier() : std::string();
        if (name == "pragma") Refuse("uses #pragma", start);
        if (name != "include" && name != "include_next" && name != "import" && name != "embed") return;
        // The rest of its line, comments taken as blanks.
        std::string rest;
        while (at_ < text_.size() && text_[at_] != '\n') {
            if (SkipComment()) {
                rest.push_back(' ');
            } else {
                rest.push_back(text_[at_++]);
            }
        }
        const auto first = rest.find_first_not_of(" \t\v\f\r");
        const auto last = rest.find_last_not_of(" \t\v\f\r");
        rest = first == std::string::npos ? std::string() : rest.substr(first, last - first + 1);
        if (name == "include" && (rest == "<ostravine/Candidate.h>" || rest == "\"ostravine/Candidate.h\"")) return;
        Refuse("uses #" + name + " " + Printable(rest), start);
    }

    const Spliced source_;
    const std::string& text_;
    std::size_t at_ = 0;
    bool lineStart_ = true;
};

}  // namespace

void RefuseOtherFilesOfPreprocessor(std::string_view source) { Lexer(source).Run(); }

void RefuseOtherFilesOfAssembler(std::string_view preprocessed) {
    std::size_t line = 0;
    while (line < preprocessed.size()) {
        std::size_t end = preprocessed.find('\n', line);
        if (end == std::string_view::npos) end = preprocessed.size();
        const std::string_view text = preprocessed.substr(line, end - line);
        // The preprocessor's own line marks carry file names, not directives.
        if (!text.starts_with('#')) {
            std::string lower(text);
            std::transform(lower.begin(), lower.end(), lower.begin(),
                           [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
            for (const std::string directive : {".incbin", ".include"}) {
                for (std::size_t at = lower.find(directive); at != std::string::npos;
                     at = lower.find(directive, at + 1)) {
                    const std::size_t after = at + directive.size();
                    if (after >= lower.size() || !IdentifierPart(lower[after])) {
                        throw FileFailure("uses " + directive +
                                          "; a candidate file may include <ostravine/Candidate.h> and read no "
                                          "other file");
                    }
                }
            }
        }
        line = end + 1;
    }
}

}  // namespace ostravine::candidatefiles
