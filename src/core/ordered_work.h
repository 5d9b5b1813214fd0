// OrderedWork: computes the results of items on worker threads, ahead of one consumer that
// takes them strictly in order on its own thread.
//
// The consumer sees exactly the sequence a single-threaded loop would produce, so whatever it
// does with each result (progress reports, messages, questions, the archive's layout, the files
// it writes) is the same whatever the number of workers. Items come in one of two ways:
//   - counted: items 0..count-1, started by the workers as the limits allow;
//   - submitted: the consumer decides what is computed and when (Submit), and the items are
//     taken in the order submitted; Oldest() tells whether the next result it needs is there.
//
// Workers only compute: produce(item, worker) must not touch anything the consumer uses
// meanwhile, and never creates or writes a file (it may read one): the platform layer reads the
// umask by setting it, which is safe only while no other thread creates files. `worker`
// (0..workers-1) picks the worker's own reusable state (contexts, buffers).
//
// Memory stays bounded: an item starts (counted) or is admitted (HasRoom, submitted) only while
// the items started and not yet taken hold at most `budget` (by their cost, e.g. input size)
// and number at most `maxAhead`; an item always starts when nothing else is in flight, however
// large it is.
//
// With one worker no thread is started: Take() computes the next item itself, on the
// consumer's thread (the reference behaviour, and the one to debug with).
//
// The destructor stops the workers: items not started are dropped, running ones finish (their
// results are discarded), every thread is joined. An exception thrown by produce is rethrown by
// the Take() of its item.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace tovask {

struct AppContext;

// The number of worker threads an operation uses: AppContext::workerThreads when not 0,
// else the environment variable TOVASK_WORKERS when it holds a number 1..256, else one per
// processor the process may run on.
[[nodiscard]] unsigned WorkerThreads(const AppContext& context);

template <typename Result>
class OrderedWork {
 public:
  using Produce = std::function<Result(std::size_t item, unsigned worker)>;
  using Cost = std::function<std::uint64_t(std::size_t item)>;

  struct Limits {
    unsigned workers = 1;
    std::uint64_t budget = std::uint64_t{64} << 20;
    std::size_t maxAhead = 64;
  };

  // Counted: items 0..count-1, each costing cost(item).
  OrderedWork(std::size_t count, Limits limits, Cost cost, Produce produce)
      : counted_(true),
        count_(count),
        limits_(limits),
        cost_(std::move(cost)),
        produce_(std::move(produce)) {
    Start();
  }

  // Submitted: nothing is computed until the consumer submits it.
  OrderedWork(Limits limits, Produce produce)
      : counted_(false), limits_(limits), produce_(std::move(produce)) {
    Start();
  }

  ~OrderedWork() {
    {
      const std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    for (std::thread& thread : threads_) thread.join();
  }

  OrderedWork(const OrderedWork&) = delete;
  OrderedWork& operator=(const OrderedWork&) = delete;

  // Submitted only: whether an item of this cost may be submitted now without passing the
  // limits (always, when nothing is in flight).
  [[nodiscard]] bool HasRoom(std::uint64_t cost) const {
    const std::lock_guard lock(mutex_);
    return slots_.empty() || (slots_.size() < limits_.maxAhead && inFlight_ + cost <= budget());
  }

  // Submitted only: computes item after those submitted before it.
  void Submit(std::size_t item, std::uint64_t cost) {
    {
      const std::lock_guard lock(mutex_);
      slots_.emplace_back(item, cost);
      inFlight_ += cost;
    }
    changed_.notify_all();
  }

  // Submitted only: the oldest item submitted and not taken yet.
  [[nodiscard]] std::optional<std::size_t> Oldest() const {
    const std::lock_guard lock(mutex_);
    if (slots_.empty()) return std::nullopt;
    return slots_.front().item;
  }

  // The result of the next item in order (counted: the first call gives item 0, and it must
  // not be called more than count times; submitted: the oldest submitted, which must exist).
  Result Take() {
    if (threads_.empty()) return TakeHere();
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !slots_.empty() && slots_.front().state == State::Done; });
    Slot slot = std::move(slots_.front());
    slots_.pop_front();
    inFlight_ -= slot.cost;
    lock.unlock();
    changed_.notify_all();  // room for more items
    if (slot.error) std::rethrow_exception(slot.error);
    return std::move(*slot.result);
  }

 private:
  enum class State { Queued, Running, Done };
  struct Slot {
    Slot(std::size_t item, std::uint64_t cost) : item(item), cost(cost) {}
    std::size_t item;
    std::uint64_t cost;
    State state = State::Queued;
    std::optional<Result> result;
    std::exception_ptr error;
  };

  void Start() {
    if (limits_.maxAhead == 0) limits_.maxAhead = 1;
    if (limits_.workers <= 1) return;
    threads_.reserve(limits_.workers);
    for (unsigned w = 0; w < limits_.workers; ++w) {
      threads_.emplace_back([this, w] { WorkerLoop(w); });
    }
  }

  [[nodiscard]] std::uint64_t budget() const { return limits_.budget; }

  // Without workers: the next item, computed on the consumer's thread.
  Result TakeHere() {
    if (counted_) return produce_(nextCounted_++, 0);
    const std::size_t item = slots_.front().item;
    inFlight_ -= slots_.front().cost;
    slots_.pop_front();
    return produce_(item, 0);
  }

  // Counted: whether the next item may start now (mutex held); it is queued if so.
  [[nodiscard]] bool QueueNextCounted() {
    if (!counted_ || nextCounted_ >= count_) return false;
    const std::uint64_t cost = cost_(nextCounted_);
    if (!slots_.empty() &&
        (slots_.size() >= limits_.maxAhead || inFlight_ + cost > limits_.budget)) {
      return false;
    }
    slots_.emplace_back(nextCounted_++, cost);
    inFlight_ += cost;
    return true;
  }

  // The first queued slot (mutex held), queuing the next counted item when none is; null when
  // there is nothing to start. A deque keeps its elements in place while others are added at
  // the back, and the consumer removes only slots that are done, so the slot stays valid while
  // the mutex is released.
  Slot* NextToStart() {
    for (Slot& slot : slots_) {
      if (slot.state == State::Queued) return &slot;
    }
    return QueueNextCounted() ? &slots_.back() : nullptr;
  }

  void WorkerLoop(unsigned worker) {
    std::unique_lock lock(mutex_);
    for (;;) {
      Slot* next = nullptr;
      changed_.wait(lock, [&] { return stopping_ || (next = NextToStart()) != nullptr; });
      if (stopping_) return;
      next->state = State::Running;
      const std::size_t item = next->item;
      lock.unlock();
      std::optional<Result> result;
      std::exception_ptr error;
      try {
        result.emplace(produce_(item, worker));
      } catch (...) {
        error = std::current_exception();
      }
      lock.lock();
      next->result = std::move(result);
      next->error = error;
      next->state = State::Done;
      changed_.notify_all();
    }
  }

  const bool counted_;
  const std::size_t count_ = 0;
  Limits limits_;
  const Cost cost_;
  const Produce produce_;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Slot> slots_;  // started or submitted, not taken yet; in item order
  std::size_t nextCounted_ = 0;
  std::uint64_t inFlight_ = 0;  // cost of the slots
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace tovask
