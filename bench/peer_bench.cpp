// vdchorus's whole process call (the built module, through its interface
// tables) against the mono chorus peers that Debian ships as LADSPA plug-ins,
// loaded beside it in the same process: multivoiceChorus of swh-plugins with
// one voice, and ChorusI of caps.  Block 64, white noise, one thread.
//
// One benchmark iteration is one round: every contestant processes a batch of
// blocks, in an order that rotates from round to round, and its time per
// sample is recorded.  After 80 rounds the counters give each contestant's
// 10th percentile (the load of a shared machine only ever adds time, so a low
// percentile is the steadiest estimate of the undisturbed cost) and the ratio
// of vdchorus to the fastest peer of the same run.
//
// setting 0: everyone at its defaults (vdchorus 1 Hz, 50 %, Type 1).
// setting 1: fast modulation: vdchorus 20 Hz, 100 %, Type 2; multivoiceChorus
//            with its LFO at 20 Hz; ChorusI at its top rate of 5 Hz.
// host_flush: the host's flush-to-zero and denormals-are-zero bits, off (0)
//            or on (1), for every contestant alike.
//
// The peers are found by label in /usr/lib/ladspa (or the folder named by
// LADSPA_PATH's first entry).  A peer that is missing is skipped with a
// message in the label; without ladspa.h at build time all peers are.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "peer_host.h"

namespace {

using vdbench::hostBits;
using vdbench::LoadedProcessor;
using vdbench::ProcessLoop;
using vdhost::MxcsrScope;

constexpr int32_t peerBlock = 64;
constexpr int peerRounds = 80;
constexpr int warmRounds = 8;
constexpr int blocksPerBatch = 16;

// Where the peers' shared objects are.
std::string ladspaFolder() {
  const char* path = std::getenv("LADSPA_PATH");
  if (path && *path) {
    const std::string all(path);
    return all.substr(0, all.find(':'));
  }
  return "/usr/lib/ladspa";
}

// One contestant: a name and one block of work.
struct Contestant {
  std::string name;
  std::function<void()> block;
  std::vector<double> nsPerSample;
};

double percentile10(std::vector<double> v) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  return v[(v.size() - 1) / 10];
}

void BM_peers(benchmark::State& state) {
  const bool fast = state.range(0) != 0;
  const MxcsrScope host(hostBits(state.range(1) != 0));

  LoadedProcessor vd;
  if (!vd.ok()) {
    state.SkipWithError(vd.error.c_str());
    return;
  }
  if (fast) {
    // Normalized 1.0 is 20 Hz, 100 % and Type 2.
    vd.setNormalized(
        {{vdbench::rateId, 0, 1.0}, {vdbench::depthId, 0, 1.0}, {vdbench::typeId, 0, 1.0}});
  }
  ProcessLoop vdLoop(vd.processor, peerBlock, false);
  std::vector<Contestant> contestants;
  contestants.push_back({"vdchorus", [&vdLoop] { vdLoop.step(); }, {}});

  std::string missing;
#if defined(VDBENCH_HAVE_LADSPA)
  const std::string folder = ladspaFolder();
  using Control = vdbench::LadspaPeer::Control;
  std::vector<Control> swhControls = {{"Number of voices", 1.0f}};
  std::vector<Control> capsControls;
  if (fast) {
    swhControls.push_back({"LFO frequency (Hz)", 20.0f});
    capsControls.push_back({"rate (Hz)", 5.0f});
  }
  struct PeerEntry {
    const char* file;
    const char* label;
    const std::vector<Control>* controls;
  };
  const PeerEntry entries[] = {{"multivoice_chorus_1201.so", "multivoiceChorus", &swhControls},
                               {"caps.so", "ChorusI", &capsControls}};
  std::vector<std::unique_ptr<vdbench::LadspaPeer>> peers;
  for (const PeerEntry& entry : entries) {
    auto peer = std::make_unique<vdbench::LadspaPeer>(folder + "/" + entry.file, entry.label,
                                                      *entry.controls);
    if (!peer->ok()) {
      missing += (missing.empty() ? "skipped: " : "; ") + peer->error();
      continue;
    }
    vdbench::LadspaPeer* p = peer.get();
    contestants.push_back({entry.label, [p] { p->step(peerBlock); }, {}});
    peers.push_back(std::move(peer));
  }
#else
  missing = "skipped: ladspa.h was missing at build time (Debian package ladspa-sdk)";
#endif
  if (!missing.empty()) {
    std::fprintf(stderr, "peers %s\n", missing.c_str());
    state.SetLabel(missing);
  }

  using clock = std::chrono::steady_clock;
  auto runBatch = [](Contestant& c) {
    const auto t0 = clock::now();
    for (int b = 0; b < blocksPerBatch; ++b) c.block();
    const auto t1 = clock::now();
    return std::chrono::duration<double, std::nano>(t1 - t0).count() / (blocksPerBatch * peerBlock);
  };
  for (int r = 0; r < warmRounds; ++r) {
    for (Contestant& c : contestants) runBatch(c);
  }
  size_t first = 0;
  for (auto _ : state) {
    for (size_t i = 0; i < contestants.size(); ++i) {
      Contestant& c = contestants[(first + i) % contestants.size()];
      c.nsPerSample.push_back(runBatch(c));
    }
    first = (first + 1) % contestants.size();
  }

  double fastestPeer = 0.0;
  for (const Contestant& c : contestants) {
    const double p10 = percentile10(c.nsPerSample);
    state.counters[c.name + "_ns"] = p10;
    if (&c != &contestants[0] && (fastestPeer == 0.0 || p10 < fastestPeer)) fastestPeer = p10;
  }
  if (fastestPeer > 0.0) {
    state.counters["fastest_peer_ns"] = fastestPeer;
    state.counters["vs_fastest"] = percentile10(contestants[0].nsPerSample) / fastestPeer;
  }
}

BENCHMARK(BM_peers)
    ->Name("peers")
    ->ArgNames({"setting", "host_flush"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Iterations(peerRounds);

}  // namespace
