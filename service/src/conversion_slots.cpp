/*
 * Hands out the converter workers under one mutex. `acquire` gives each caller a ticket in arrival
 * order and waits on the condition variable until `next_ticket` names that ticket; it then counts
 * the caller as running and returns a Lease, whose destructor calls `release`. `next_ticket`
 * chooses among users still below their running share: the one running fewest wins, and the
 * earliest ticket breaks ties. Every change to the counts wakes all waiters, so each one checks
 * again whether it is now first.
 */
#include "conversion_slots.hpp"

#include <algorithm>

namespace quorv::service {

namespace {
// A waiter wakes at least this often to ask `should_stop` and check its deadline, even when
// nothing changed.
constexpr auto kStopCheckInterval = std::chrono::milliseconds(100);
}

// With 0, four workers give each user two at once, and one worker gives one.
ConversionSlots::ConversionSlots(SlotPolicy policy)
    : policy_(policy),
      per_user_running_(policy.per_user_running > 0 ? policy.per_user_running
                                                    : std::max(1, policy.workers / 2)) {}

ConversionSlots::Lease::~Lease() {
  if (slots_ != nullptr) slots_->release(user_);
}

int ConversionSlots::running() const {
  std::lock_guard lock(mutex_);
  return running_;
}

int ConversionSlots::waiting() const {
  std::lock_guard lock(mutex_);
  return waiting_;
}

std::optional<std::uint64_t> ConversionSlots::next_ticket() const {
  // Needs mutex_ held. Example: user A runs 1 and waits with ticket 3, user B runs 0 and waits
  // with ticket 7; B's ticket 7 is chosen, since B runs fewer.
  if (running_ >= policy_.workers) return std::nullopt;
  std::optional<std::uint64_t> best;
  int best_running = 0;
  for (const auto& [user, state] : users_) {
    if (state.waiting.empty() || state.running >= per_user_running_) continue;
    const std::uint64_t ticket = *state.waiting.begin();
    if (!best || state.running < best_running ||
        (state.running == best_running && ticket < *best)) {
      best = ticket;
      best_running = state.running;
    }
  }
  return best;
}

ConversionSlots::Admission ConversionSlots::acquire(std::int64_t user,
                                                    const std::function<bool()>& should_stop) {
  const auto start = std::chrono::steady_clock::now();
  const auto deadline = start + policy_.max_wait;
  std::unique_lock lock(mutex_);
  if (waiting_ >= policy_.max_waiting) return {std::nullopt, Refusal::busy, {}};
  UserState& state = users_[user];
  if (state.running + static_cast<int>(state.waiting.size()) >= policy_.per_user_queued) {
    // `users_[user]` above made an entry; a refused user with nothing running or waiting has it
    // erased again, so refusals leave no empty entries.
    if (state.running == 0 && state.waiting.empty()) users_.erase(user);
    return {std::nullopt, Refusal::too_many, {}};
  }
  const std::uint64_t ticket = next_ticket_number_++;
  state.waiting.insert(ticket);
  ++waiting_;
  // Undoes this caller's wait for a refusal; the state reference stays valid because the entry
  // cannot be erased while its ticket is in it.
  auto leave = [&](Refusal refusal) {
    state.waiting.erase(ticket);
    --waiting_;
    if (state.running == 0 && state.waiting.empty()) users_.erase(user);
    // Another waiter may be first now.
    changed_.notify_all();
    return Admission{std::nullopt, refusal,
                     std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::steady_clock::now() - start)};
  };
  while (next_ticket() != ticket) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return leave(Refusal::waited_too_long);
    // `should_stop` is asked without the mutex, so a slow check does not hold up the other callers
    // or `release`.
    lock.unlock();
    const bool stop = should_stop && should_stop();
    lock.lock();
    if (stop) return leave(Refusal::stopped);
    // Wakes on any change, or after 100 ms at most, and never later than the deadline.
    changed_.wait_until(lock, std::min(deadline, now + kStopCheckInterval));
  }
  state.waiting.erase(ticket);
  --waiting_;
  ++state.running;
  ++running_;
  // More than one worker may be free: let the next in line look.
  changed_.notify_all();
  // When a lease is given, the refusal field carries no meaning.
  return {Lease(this, user), Refusal::too_many,
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                start)};
}

// Reached only from a Lease's destructor, once for each lease that acquire handed out.
void ConversionSlots::release(std::int64_t user) {
  std::lock_guard lock(mutex_);
  --running_;
  auto it = users_.find(user);
  if (it != users_.end()) {
    --it->second.running;
    if (it->second.running == 0 && it->second.waiting.empty()) users_.erase(it);
  }
  changed_.notify_all();
}

}  // namespace quorv::service
