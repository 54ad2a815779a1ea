// The column store and its pyramid.
#include "recording.h"

#include <algorithm>

namespace tessaro::trend {

namespace {
// Steps sampled for the expected interval: enough for a stable median, cheap at any size.
constexpr size_t kIntervalSamples = 65536;
// Once this many readings told the interval, later readings no longer change it.
constexpr size_t kIntervalSettled = 1024;
} // namespace

// Counts, sums and times add up, min and max combine, and flags are ORed; an empty Summary's
// infinite min and -infinite max leave the other side's values unchanged.
void Summary::add(const Summary& o) {
    count += o.count;
    valued += o.valued;
    min = std::min(min, o.min);
    max = std::max(max, o.max);
    sum += o.sum;
    alarm_ms += o.alarm_ms;
    covered_ms += o.covered_ms;
    flags |= o.flags;
}

bool Recording::append(int64_t t, float amperes, uint8_t flags) {
    const size_t n = size();
    if (n >= kMaxReadings) return false;
    // kBackwards is set only by this function, so any copy of it passed in by the caller is
    // cleared first.
    flags &= static_cast<uint8_t>(~kBackwards);
    // A run starts at the first reading and at every step back in time; equal times stay in the
    // same run, which keeps each run sorted for lower_bound.
    if (n == 0 || t < time_[n - 1]) {
        if (n > 0) flags |= kBackwards;
        run_start_.push_back(static_cast<uint32_t>(n));
    }
    time_.push_back(t);
    // A reading without a value stores 0; summaries skip it by its flag.
    value_.push_back((flags & kNoValue) ? 0.0f : amperes);
    flags_.push_back(flags);
    earliest_ = std::min(earliest_, t);
    latest_ = std::max(latest_, t);
    return true;
}

size_t Recording::lower_bound(size_t k, int64_t t) const {
    // A binary search within one run only, which is valid because times never decrease inside a
    // run.
    size_t lo = run_first(k), hi = run_end(k);
    while (lo < hi) {
        const size_t mid = lo + (hi - lo) / 2;
        if (time_[mid] < t)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

int64_t Recording::duration(size_t i) const {
    if (i + 1 < size()) {
        const int64_t step = time_[i + 1] - time_[i];
        // A negative step (into the next run) or one past the gap falls back to the expected
        // interval: with 500 ms, a step of 2600 ms is over 2500 and counts as 500.
        if (step >= 0 && step <= gap_ms()) return step;
    }
    return expected_ms_;
}

Summary Recording::reading_summary(size_t i) const {
    Summary s;
    s.count = 1;
    s.flags = flags_[i];
    if (!(s.flags & kNoValue)) {
        s.valued = 1;
        s.min = s.max = value_[i];
        s.sum = value_[i];
    }
    s.covered_ms = duration(i);
    if (s.flags & kAlarm) s.alarm_ms = s.covered_ms;
    return s;
}

int64_t Recording::median_step() const {
    const size_t n = size();
    if (n < 2) return kDefaultIntervalMs;
    // The stride keeps the samples near kIntervalSamples: with 1,000,001 readings the stride is
    // 15, and about 66,667 steps are read.
    const size_t stride = std::max<size_t>(1, (n - 1) / kIntervalSamples);
    std::vector<int64_t> steps;
    steps.reserve(std::min(n - 1, kIntervalSamples + 1));
    for (size_t i = 1; i < n; i += stride) {
        const int64_t step = time_[i] - time_[i - 1];
        // Zero and negative steps (duplicates, jumps back) are skipped so that they cannot pull
        // the median down.
        if (step > 0) steps.push_back(step);
    }
    if (steps.empty()) return kDefaultIntervalMs;
    auto mid = steps.begin() + static_cast<std::ptrdiff_t>(steps.size() / 2);
    // nth_element places the upper median in linear time without a full sort.
    std::nth_element(steps.begin(), mid, steps.end());
    return *mid;
}

void Recording::update() {
    const size_t n = size();
    if (n == summarized_) return;
    // The reading that was last had the expected interval as its duration; it now has its step to
    // the new reading, so its block is rebuilt too.
    size_t first = summarized_ == 0 ? 0 : summarized_ - 1; // the last one's duration changed
    // The interval is sampled again only until 1024 readings have been seen; after that, appends
    // never force a full rebuild.
    if (interval_sample_ < kIntervalSettled) {
        const int64_t expected = median_step();
        interval_sample_ = n;
        if (expected != expected_ms_) {
            expected_ms_ = expected;
            // A new interval changes every duration and which steps count as gaps, so the whole
            // pyramid is rebuilt.
            first = 0;
        }
    }
    rebuild_from(first);
    summarized_ = n;
}

void Recording::rebuild_from(size_t first) {
    const size_t n = size();
    size_t below = n; // entries on the level below
    for (size_t k = 0;; ++k) {
        // Ceiling division by 16: 40 readings give 3 level-0 blocks, and 3 blocks give 1 level-1
        // block.
        const size_t blocks = (below + kFan - 1) >> kFanShift;
        if (k >= levels_.size()) levels_.emplace_back();
        if (k >= covered_.size()) covered_.emplace_back();
        auto& level = levels_[k];
        auto& covered = covered_[k];
        // The block of level k that holds reading first; the blocks before it are unchanged. For
        // first = 300 this is block 18 at level 0 and block 1 at level 1.
        const size_t from = (first >> (kFanShift * (k + 1)));
        // New entries from a resize are left unwritten; the loop below writes every block from
        // `from` to the end.
        level.resize(blocks);
        covered.resize(blocks);
        for (size_t b = from; b < blocks; ++b) {
            Summary s;
            const size_t lo = b << kFanShift, hi = std::min(below, lo + kFan);
            if (k == 0) {
                // reading_summary() added up, without its per-reading fields
                for (size_t i = lo; i < hi; ++i) {
                    const uint8_t f = flags_[i];
                    s.flags |= f;
                    if (!(f & kNoValue)) {
                        const float v = value_[i];
                        s.min = std::min(s.min, v);
                        s.max = std::max(s.max, v);
                        s.sum += v;
                        ++s.valued;
                    }
                    const int64_t stands = duration(i);
                    s.covered_ms += stands;
                    if (f & kAlarm) s.alarm_ms += stands;
                }
            } else {
                for (size_t i = lo; i < hi; ++i) {
                    const Block& e = levels_[k - 1][i];
                    s.min = std::min(s.min, e.min);
                    s.max = std::max(s.max, e.max);
                    s.sum += e.sum;
                    s.valued += e.valued;
                    s.flags |= e.flags;
                    s.alarm_ms += e.alarm_ms;
                    s.covered_ms += covered_[k - 1][i];
                }
            }
            // The count is not stored in a Block: summarize gets it from the block's span.
            level[b] = Block{s.min, s.max, s.sum, static_cast<uint32_t>(s.valued), s.flags, s.alarm_ms};
            covered[b] = s.covered_ms;
        }
        // The top level holds at most one block, and any level above it is dropped.
        if (blocks <= 1) {
            levels_.resize(k + 1);
            covered_.resize(k + 1);
            break;
        }
        below = blocks;
    }
}

Summary Recording::summarize(size_t from, size_t to) const {
    Summary s;
    // Readings appended since the last update() are left out, because the pyramid and their
    // durations do not cover them yet.
    to = std::min(to, summarized_);
    size_t i = from;
    while (i < to) {
        // The largest block that starts at i and ends by to.
        size_t k = 0;
        // A level-k block of 16^(k+1) readings is used only when i is aligned to it and it ends by
        // `to`. For 256 to 600 this gives one 256-reading block, then five 16-reading blocks, then
        // 8 single readings.
        while (k < levels_.size() && (i & ((size_t{1} << (kFanShift * (k + 1))) - 1)) == 0 &&
               i + (size_t{1} << (kFanShift * (k + 1))) <= to)
            ++k;
        if (k == 0) {
            s.add(reading_summary(i));
            ++i;
            continue;
        }
        const size_t span = size_t{1} << (kFanShift * k);
        const Block& e = levels_[k - 1][i >> (kFanShift * k)];
        s.count += span;
        s.valued += e.valued;
        s.min = std::min(s.min, e.min);
        s.max = std::max(s.max, e.max);
        s.sum += e.sum;
        s.flags |= e.flags;
        s.alarm_ms += e.alarm_ms;
        s.covered_ms += covered_[k - 1][i >> (kFanShift * k)];
        i += span;
    }
    return s;
}

size_t Recording::memory_bytes() const {
    // Whole chunks are counted, including the unused part of each column's last chunk.
    size_t bytes = time_.memory_bytes() + value_.memory_bytes() + flags_.memory_bytes() +
                   run_start_.capacity() * sizeof(uint32_t);
    for (const auto& level : levels_) bytes += level.memory_bytes();
    for (const auto& level : covered_) bytes += level.memory_bytes();
    return bytes;
}

} // namespace tessaro::trend
