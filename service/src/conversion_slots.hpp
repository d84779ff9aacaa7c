#pragma once
// The converter workers, shared fairly between users: a user runs at most a share of them at
// once, may have only so many conversions running or waiting, and a freed worker goes to the
// waiting user who runs the fewest (the one waiting longest among equals). So one account that
// sends many large answers cannot keep the others waiting.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>

namespace quorv::service {

struct SlotPolicy {
  int workers = 4;
  // Running at once per user; 0 means half the workers (at least one).
  int per_user_running = 0;
  // Running and waiting per user; more are refused at once.
  int per_user_queued = 10;
  // Waiting over all users; more are refused at once, so that waiting conversions never hold
  // every request thread.
  int max_waiting = 32;
  std::chrono::milliseconds max_wait{120'000};
};

class ConversionSlots {
 public:
  explicit ConversionSlots(SlotPolicy policy);

  enum class Refusal {
    too_many,  // the user already has `per_user_queued` conversions running or waiting
    busy,      // `max_waiting` conversions wait already
    waited_too_long,
    stopped,  // `should_stop` said so while waiting
  };

  // A held worker, given back when it goes out of scope.
  class Lease {
   public:
    Lease(Lease&& other) noexcept : slots_(other.slots_), user_(other.user_) {
      other.slots_ = nullptr;
    }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    Lease& operator=(Lease&&) = delete;
    ~Lease();

   private:
    friend class ConversionSlots;
    Lease(ConversionSlots* slots, std::int64_t user) : slots_(slots), user_(user) {}
    ConversionSlots* slots_;
    std::int64_t user_;
  };

  struct Admission {
    std::optional<Lease> lease;
    Refusal refusal = Refusal::too_many;
    std::chrono::milliseconds waited{0};
  };
  // Waits for a worker; `should_stop` is asked every 100 ms.
  Admission acquire(std::int64_t user, const std::function<bool()>& should_stop = {});

  int running() const;
  int waiting() const;

 private:
  struct UserState {
    int running = 0;
    std::set<std::uint64_t> waiting;  // tickets in arrival order
  };
  void release(std::int64_t user);
  // The ticket that gets the next free worker, if any may start now.
  std::optional<std::uint64_t> next_ticket() const;

  SlotPolicy policy_;
  int per_user_running_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  int running_ = 0;
  int waiting_ = 0;
  std::uint64_t next_ticket_number_ = 0;
  std::map<std::int64_t, UserState> users_;
};

}  // namespace quorv::service
