// Time per semantic compile of typical method and communication slides: the median over
// several runs of many compiles each.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/number.hpp"
#include "layout/compile.hpp"

namespace {

using namespace tolva;

constexpr int kRuns = 9;
// Keeps the compiles from being optimised away.
volatile std::size_t g_sink = 0;

std::string step_text(int i) {
  return fmt::format("Receive the measurement {} from the sensor and store it", i);
}

tolvaml::Slide stack_slide(int steps) {
  tolvaml::MethodSlide s;
  s.number = "1";
  for (int i = 0; i < steps; ++i) {
    s.items.push_back(tolvaml::Step{fmt::format("{}", 102 + 2 * i), step_text(i)});
  }
  return s;
}

tolvaml::Slide branching_slide() {
  tolvaml::MethodSlide s;
  s.number = "2";
  s.sheet_number = "2/3";
  // Short texts: the alternate column sits right of the diamond centre, so wide boxes
  // would not fit beside it.
  s.items = {tolvaml::Step{"202", "Receive a reading"}, tolvaml::Step{"204", "Compare it"},
             tolvaml::Decision{"206", "Above the threshold?",
                               tolvaml::Branch{"yes", {tolvaml::Step{"208", "Raise the alarm"},
                                                       tolvaml::Step{"210", "Notify the user"}}},
                               tolvaml::Branch{"no", {tolvaml::Step{"212", "Log the reading"}}}},
             tolvaml::Step{"214", "Store the reading"},
             tolvaml::Step{"216", "Wait for the next one"}};
  return s;
}

// A 60-character prompt beside two full branch columns: the prompt wraps inside the
// diamond before the figure fits.
tolvaml::Slide wrapped_prompt_slide() {
  tolvaml::MethodSlide s;
  s.number = "4";
  s.items = {tolvaml::Step{"402", "Measure the coolant temperature"},
             tolvaml::Decision{
                 "404", "Is the measured temperature within the calibrated range now?",
                 tolvaml::Branch{"Yes", {tolvaml::Step{"406", "Store the measurement"}}},
                 tolvaml::Branch{"No", {tolvaml::Step{"408", "Recalibrate the probe"}}}},
             tolvaml::Step{"410", "Close the measurement cycle"}};
  return s;
}

// Too tall whatever the prompt and the columns: every way of drawing it is tried.
tolvaml::Slide branching_too_tall_slide() {
  tolvaml::MethodSlide s;
  s.number = "5";
  std::vector<tolvaml::MethodItem> cont;
  for (int i = 0; i < 12; ++i) {
    cont.push_back(tolvaml::Step{fmt::format("{}", 502 + 2 * i), step_text(i)});
  }
  s.items = {tolvaml::Decision{"500", "Is the measured temperature within the range?",
                               tolvaml::Branch{"Yes", cont},
                               tolvaml::Branch{"No", {tolvaml::Step{"590", step_text(99)}}}}};
  return s;
}

// Seven participants (the most letter portrait takes) and twelve one-line messages (the
// most rows that fit), with a loop and replies among them.
tolvaml::Slide communication_slide() {
  tolvaml::CommunicationSlide s;
  s.number = "3";
  for (int i = 0; i < 7; ++i) {
    s.participants.push_back({fmt::format("{}", 310 + 2 * i), fmt::format("Node {}", i)});
  }
  for (int k = 0; k < 12; ++k) {
    const auto& a = s.participants[static_cast<std::size_t>(k % 6)];
    const auto& b = s.participants[static_cast<std::size_t>(k % 6 + (k == 5 ? 0 : 1))];
    const bool back = (k / 6) % 2 == 1;
    tolvaml::Message m{fmt::format("{}", 400 + 2 * k), back ? b.id : a.id, back ? a.id : b.id,
                       fmt::format("Msg {}", k)};
    if (back) m.kind = tolvaml::MessageKind::Reply;
    s.messages.push_back(std::move(m));
  }
  return s;
}

void bench(const char* name, const tolvaml::Slide& slide, int per_run) {
  const auto probe = layout::compile_slide(slide);
  const std::string outcome =
      probe ? fmt::format("{} elements", probe->elements.size())
            : fmt::format("fails: {}", probe.error().front().message);
  std::vector<double> micros;
  for (int r = 0; r < kRuns; ++r) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < per_run; ++i) {
      const auto c = layout::compile_slide(slide);
      g_sink = g_sink + (c ? c->elements.size() : c.error().size());
    }
    const std::chrono::duration<double, std::micro> took = std::chrono::steady_clock::now() - start;
    micros.push_back(took.count() / per_run);
  }
  std::ranges::sort(micros);
  std::printf("%-36s %8s us per compile (median of %d runs of %d; %s)\n", name,
              base::format_fixed(micros[micros.size() / 2], 2).c_str(), kRuns, per_run,
              outcome.c_str());
}

}  // namespace

int main() {
  bench("method, 20 steps", stack_slide(20), 2000);
  bench("method, 12 steps (the most that fit)", stack_slide(12), 2000);
  bench("method, branching", branching_slide(), 2000);
  bench("method, branching, prompt wrapped", wrapped_prompt_slide(), 2000);
  bench("method, branching, too tall", branching_too_tall_slide(), 50);
  bench("communication, 7 x 12", communication_slide(), 1000);
  return 0;
}
