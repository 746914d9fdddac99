// The driver of several models' phases on the pool (engine/for_phases.h),
// with stand-in models whose phases have a known number of pieces: each
// model's pieces and decisions come in its own order whatever the threads,
// an interrupted piece or a poll that says stop ends the call with false,
// and a piece or a decision that throws ends it with that exception (no
// thread left waiting for the model's next phase).
#include "engine/for_phases.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "threads/pool.h"

namespace {

// A model of `phases` phases, phase k having k % 3 pieces (some none); it
// records every piece it made and every decision, and can be told to fail
// at a piece (returning false or throwing) or at a decision.
class StandIn {
 public:
  StandIn(int id, int phases) : id_(id), phases_(phases) {}
  bool done() const { return phase_ >= phases_; }
  std::size_t tasks() const { return static_cast<std::size_t>((phase_ + id_) % 3); }
  bool task(std::size_t k, const std::function<bool()> *poll) {
    if (poll && (*poll)()) return false;
    if (phase_ == fail_phase && k == 0) {
      if (throws) throw std::runtime_error("piece");
      return false;
    }
    std::lock_guard<std::mutex> lock(*mutex_);
    made_[phase_] += static_cast<int>(k) + 1;
    return true;
  }
  void advance() {
    if (phase_ == fail_decision) throw std::runtime_error("decision");
    decisions.push_back(phase_ * 100 + made_[phase_]);
    ++phase_;
  }
  int fail_phase = -1, fail_decision = -1;
  bool throws = false;
  std::vector<int> decisions;

 private:
  int id_, phases_, phase_ = 0;
  std::unique_ptr<std::mutex> mutex_ = std::make_unique<std::mutex>();
  int made_[64] = {};
};

std::vector<std::vector<int>> run(int threads, int models, const std::function<bool()> *poll,
                                  bool *all) {
  const int saved = mvmix::thread_count();
  mvmix::set_thread_count(threads);
  std::vector<StandIn> m;
  m.reserve(static_cast<std::size_t>(models));
  std::vector<std::size_t> order;
  for (int k = 0; k < models; ++k) {
    m.emplace_back(k, 5 + k % 7);
    order.push_back(static_cast<std::size_t>(models - 1 - k));
  }
  *all = mvmix::engine::for_phases(m, order, poll);
  mvmix::set_thread_count(saved);
  std::vector<std::vector<int>> out;
  for (const StandIn &s : m) out.push_back(s.decisions);
  return out;
}

TEST(Concurrency, PhasesOfManyModelsGiveEachModelsOwnDecisions) {
  bool all1 = false, all8 = false;
  const auto one = run(1, 40, nullptr, &all1), eight = run(8, 40, nullptr, &all8);
  EXPECT_TRUE(all1);
  EXPECT_TRUE(all8);
  EXPECT_EQ(one, eight);
  // every phase decided once, after all of its pieces (1 + 2 = 3 for two)
  EXPECT_EQ(one[0], (std::vector<int>{0, 101, 203, 300, 401}));
}

TEST(Concurrency, PhasesEndOnAnInterruptedPieceOrAStopFromThePoll) {
  const int saved = mvmix::thread_count();
  mvmix::set_thread_count(8);
  std::vector<StandIn> m;
  for (int k = 0; k < 12; ++k) m.emplace_back(k, 8);
  std::vector<std::size_t> order(12);
  for (std::size_t k = 0; k < 12; ++k) order[k] = k;
  m[5].fail_phase = 2;  // (model 5's phase 2 has a piece)
  EXPECT_FALSE(mvmix::engine::for_phases(m, order, nullptr));
  // (the poll is asked at least once, at the end, whatever the threads did)
  const std::function<bool()> poll = [] { return true; };
  std::vector<StandIn> n;
  for (int k = 0; k < 12; ++k) n.emplace_back(k, 8);
  EXPECT_FALSE(mvmix::engine::for_phases(n, order, &poll));
  mvmix::set_thread_count(saved);
}

TEST(Concurrency, PhasesRethrowWhatAPieceOrADecisionThrows) {
  const int saved = mvmix::thread_count();
  mvmix::set_thread_count(8);
  std::vector<std::size_t> order(12);
  for (std::size_t k = 0; k < 12; ++k) order[k] = k;
  for (int decision = 0; decision < 2; ++decision) {
    std::vector<StandIn> m;
    for (int k = 0; k < 12; ++k) m.emplace_back(k, 8);
    if (decision) {
      m[7].fail_decision = 3;
    } else {
      m[7].fail_phase = 1;  // (model 7's phase 1 has a piece)
      m[7].throws = true;
    }
    EXPECT_THROW(mvmix::engine::for_phases(m, order, nullptr), std::runtime_error);
  }
  mvmix::set_thread_count(saved);
}

}  // namespace
