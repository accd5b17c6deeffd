// The receiver's bookkeeping for one upload (look-up, start, touch, check, reset), in an offer
// of one item and in one of 10,000: the cost must not grow with the offer.

#include <benchmark/benchmark.h>

#include <string>

#include "server/TransferTable.hpp"

namespace {

void UploadBookkeeping(benchmark::State& state) {
  const auto count = state.range(0);
  velto::TransferInfo info;
  info.id = "transfer";
  info.sender.id = "sender";
  for (std::int64_t i = 0; i < count; ++i) {
    const auto id = "f" + std::to_string(i);
    info.items.push_back(velto::OfferItem::makeFile(id, "file " + id + ".bin", 1, "application/octet-stream"));
  }
  velto::TransferTable table;
  table.insert(velto::Transfer(info), false, table.reserve(info.sender.id, static_cast<std::size_t>(count)));
  const std::string item = "f" + std::to_string(count / 2);
  for (auto _ : state) {
    auto target = table.uploadTarget("transfer", item);
    benchmark::DoNotOptimize(target);
    table.beginUpload("transfer", item);
    table.touch("transfer");
    benchmark::DoNotOptimize(table.contains("transfer"));
    table.resetUpload("transfer", item);
  }
}
BENCHMARK(UploadBookkeeping)->Arg(1)->Arg(10'000);

}  // namespace

BENCHMARK_MAIN();
