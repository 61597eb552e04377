// pst_write: writes N synthetic messages into a new PST and reports the engine's throughput next
// to a plain sequential write of the same payload, so that the engine's overhead is visible.
//
//   pst_write --messages N --out FILE [--folders K] [--seed S] [--threads T]
//
// With T threads the messages are added as the runner's item threads add them, each thread
// making its own (from a seed of its own) and taking the next number, so that the store's lock
// and what it holds show. The plain write and the content generation it is set beside stay on one
// thread, so with several threads the engine-against-plain figure is no like-for-like comparison.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchMessages.h"
#include "platform/outlook/pst/messaging/Messaging.h"

namespace {

using bench::Built;
using bench::Generator;
using bench::MakeMessage;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

long PeakRssKb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

bool ParseU64(const char* text, uint64_t& out) {
  char* end = nullptr;
  errno = 0;
  unsigned long long v = std::strtoull(text, &end, 10);
  if (errno || end == text || *end) return false;
  out = v;
  return true;
}

int Usage() {
  std::fprintf(stderr, "usage: pst_write --messages N --out FILE [--folders K] [--seed S] [--threads T]\n");
  return 2;
}

// The same payload written with write() in large chunks and one fsync at the end, as the engine
// syncs once on close: the floor any writer of these bytes pays.
bool PlainWrite(const std::string& path, uint64_t messages, uint64_t seed, double& seconds, uint64_t& bytes) {
  // The content is made inside the timed loop, as in the engine's run, so both times include it.
  Generator gen(seed);
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return false;
  std::vector<uint8_t> buffer;
  buffer.reserve(1 << 20);
  bytes = 0;
  auto flush = [&]() {
    std::size_t off = 0;
    while (off < buffer.size()) {
      ssize_t n = ::write(fd, buffer.data() + off, buffer.size() - off);
      if (n <= 0) return false;
      off += static_cast<std::size_t>(n);
    }
    buffer.clear();
    return true;
  };
  auto start = Clock::now();
  for (uint64_t i = 0; i < messages; ++i) {
    Built built = MakeMessage(gen, i);
    auto append = [&](const void* p, std::size_t n) {
      const auto* b = static_cast<const uint8_t*>(p);
      buffer.insert(buffer.end(), b, b + n);
      bytes += n;
    };
    const auto& props = built.message.props;
    if (auto* v = mapi::FindProp(props, mapi::PidTagSubject)) append(v->Get<std::string>()->data(), v->Get<std::string>()->size());
    if (auto* v = mapi::FindProp(props, mapi::PidTagBody)) append(v->Get<std::string>()->data(), v->Get<std::string>()->size());
    if (auto* v = mapi::FindProp(props, mapi::PidTagHtml)) append(v->Get<mapi::Bytes>()->data(), v->Get<mapi::Bytes>()->size());
    for (const auto& a : built.message.attachments) append(a.data.data(), a.data.size());
    if (buffer.size() >= (1u << 20) && !flush()) {
      ::close(fd);
      return false;
    }
  }
  bool ok = flush() && ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  seconds = Seconds(Clock::now() - start);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  uint64_t messages = 0, folders = 5, seed = 20240501, threads = 1;
  std::string out;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (i + 1 >= argc) return Usage();
    const char* value = argv[++i];
    if (arg == "--messages") {
      if (!ParseU64(value, messages)) return Usage();
    } else if (arg == "--folders") {
      if (!ParseU64(value, folders) || folders == 0) return Usage();
    } else if (arg == "--seed") {
      if (!ParseU64(value, seed)) return Usage();
    } else if (arg == "--threads") {
      if (!ParseU64(value, threads) || threads == 0 || threads > 64) return Usage();
    } else if (arg == "--out") {
      out = value;
    } else {
      return Usage();
    }
  }
  if (messages == 0 || out.empty()) return Usage();

  std::string error;
  auto start = Clock::now();
  auto store = pst::PstStore::Create(out, "Benchmark", error);
  if (!store) {
    std::fprintf(stderr, "pst_write: create %s: %s\n", out.c_str(), error.c_str());
    return 1;
  }
  std::vector<pst::NID> folderNids;
  for (uint64_t k = 0; k < folders; ++k) {
    pst::NID nid = 0;
    if (!store->CreateFolder(store->IpmSubtree(), "Folder " + std::to_string(k + 1), "IPF.Note", nid, error)) {
      std::fprintf(stderr, "pst_write: create folder: %s\n", error.c_str());
      return 1;
    }
    folderNids.push_back(nid);
  }

  std::atomic<uint64_t> payload{0};
  uint64_t tenth = messages / 10 ? messages / 10 : 1;
  Clock::time_point firstTenthEnd{}, lastTenthStart{};
  std::atomic<uint64_t> next{0}, done{0};
  std::atomic<bool> failed{false};
  auto loopStart = Clock::now();
  auto work = [&](uint64_t thread) {
    Generator gen(seed + thread);
    std::string why;
    for (uint64_t i; !failed && (i = next.fetch_add(1)) < messages;) {
      if (i == messages - tenth) lastTenthStart = Clock::now();
      Built built = MakeMessage(gen, i);
      payload += built.payload;
      pst::NID nid = 0;
      if (!store->AddMessage(folderNids[i % folderNids.size()], built.message, nid, why)) {
        std::fprintf(stderr, "pst_write: message %llu: %s\n", static_cast<unsigned long long>(i), why.c_str());
        failed = true;
        return;
      }
      const uint64_t count = ++done;
      if (count == tenth) firstTenthEnd = Clock::now();
      if (count % 10000 == 0) {
        std::fprintf(stderr, "  %llu messages, %.1f s\n", static_cast<unsigned long long>(count),
                     Seconds(Clock::now() - start));
      }
    }
  };
  std::vector<std::thread> workers;
  for (uint64_t t = 1; t < threads; ++t) workers.emplace_back(work, t);
  work(0);
  for (std::thread& worker : workers) worker.join();
  if (failed) return 1;
  auto loopEnd = Clock::now();
  if (!store->Close(error)) {
    std::fprintf(stderr, "pst_write: close: %s\n", error.c_str());
    return 1;
  }
  auto end = Clock::now();
  long peakKb = PeakRssKb();
  store.reset();

  double total = Seconds(end - start);
  double first = Seconds(firstTenthEnd - loopStart);
  double last = Seconds(loopEnd - lastTenthStart);
  double mb = static_cast<double>(payload.load()) / (1024.0 * 1024.0);

  std::printf("messages:            %llu in %llu folders, %llu thread(s)\n", static_cast<unsigned long long>(messages),
              static_cast<unsigned long long>(folders), static_cast<unsigned long long>(threads));
  std::printf("payload:             %.1f MB\n", mb);
  std::printf("total time:          %.2f s (close %.2f s)\n", total, Seconds(end - loopEnd));
  std::printf("messages/s:          %.0f\n", static_cast<double>(messages) / total);
  std::printf("payload MB/s:        %.1f\n", mb / total);
  std::printf("peak memory:         %.1f MB\n", static_cast<double>(peakKb) / 1024.0);
  std::printf("first 10%% (%llu):    %.3f s\n", static_cast<unsigned long long>(tenth), first);
  std::printf("last 10%% (%llu):     %.3f s\n", static_cast<unsigned long long>(tenth), last);
  std::printf("last/first ratio:    %.2f\n", first > 0 ? last / first : 0.0);

  double plainSeconds = 0;
  uint64_t plainBytes = 0;
  std::string plainPath = out + ".plain";
  if (!PlainWrite(plainPath, messages, seed, plainSeconds, plainBytes)) {
    std::fprintf(stderr, "pst_write: plain write to %s failed: %s\n", plainPath.c_str(), std::strerror(errno));
    return 1;
  }
  ::unlink(plainPath.c_str());
  // Making the content alone, so that the reader can subtract it from both runs.
  Generator genOnly(seed);
  auto genStart = Clock::now();
  uint64_t sink = 0;
  for (uint64_t i = 0; i < messages; ++i) sink += MakeMessage(genOnly, i).payload;
  double genSeconds = Seconds(Clock::now() - genStart);
  std::printf("content generation:  %.2f s (included in both times; %llu bytes)\n", genSeconds,
              static_cast<unsigned long long>(sink));
  double plainMbs = static_cast<double>(plainBytes) / (1024.0 * 1024.0) / plainSeconds;
  std::printf("plain write:         %.2f s, %.1f MB/s (same payload, same generation, write + fsync)\n",
              plainSeconds, plainMbs);
  std::printf("engine vs plain:     %.1f%%\n", 100.0 * (mb / total) / plainMbs);
  return 0;
}
