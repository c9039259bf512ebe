// How far a run of many candidates has got, for whoever shows it.
#pragma once

#include <string>

namespace ostravine {

class ProgressSink {
public:
    virtual ~ProgressSink() = default;
    virtual void Begin(const std::string& title, int steps) = 0;
    // The step now starting: the candidate at hand and what is done to it.
    virtual void Step(const std::string& item) = 0;
    virtual void End() = 0;
};

// Tells nobody.
class SilentProgress final : public ProgressSink {
public:
    void Begin(const std::string&, int) override {}
    void Step(const std::string&) override {}
    void End() override {}
};

// One line a step on standard error: "title [k/n] item".
class StandardErrorProgress final : public ProgressSink {
public:
    void Begin(const std::string& title, int steps) override;
    void Step(const std::string& item) override;
    void End() override {}

private:
    std::string title_;
    int steps_ = 0;
    int done_ = 0;
};

}  // namespace ostravine
