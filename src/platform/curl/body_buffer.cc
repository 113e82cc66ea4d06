#include <algorithm>
#include <array>
#include <new>
#include <span>
#include <utility>

#include "platform/curl/body_internal.h"

namespace platform::curl {

std::size_t Body::OnWrite(char* data, std::size_t size, std::size_t n, void* self) noexcept {
  auto* b = static_cast<Body*>(self);
  std::size_t len = size * n;
  std::unique_lock lock(b->mu_);
  if (b->closed_) return 0;
  if (b->gzip_) return b->WriteDecodedLocked(lock, std::string_view(data, len));
  if (!b->collecting_) {
    // No reader yet: hold a little, then wait for one without reading further.
    if (b->buf_.size() >= kPrefetch) {
      b->paused_ = true;
      return CURL_WRITEFUNC_PAUSE;
    }
    if (Grown g = b->GrowLocked(len); g != Grown::kYes) return b->NotGrown(g);
    b->buf_.append(data, len);
    return len;
  }
  std::size_t room = b->limit_ - b->buf_.size();
  if (len < room) {
    if (Grown g = b->GrowLocked(len); g != Grown::kYes) return b->NotGrown(g);
    b->buf_.append(data, len);
    return len;
  }
  // The cap is reached: keep exactly `limit` bytes and stop the transfer, so memory stays
  // bounded whatever the server (or the decompressor) would still deliver.
  if (Grown g = b->GrowLocked(room); g != Grown::kYes) return b->NotGrown(g);
  b->buf_.append(data, room);
  b->capped_ = true;
  b->WakeLocked(lock);
  return 0;  // short count: libcurl ends the transfer
}

std::size_t Body::NotGrown(Grown g) {
  if (g == Grown::kWaiting) {
    paused_ = true;
    return CURL_WRITEFUNC_PAUSE;
  }
  return 0;
}

bool Body::TakeNowLocked(std::size_t target) noexcept {
  const std::size_t ownNeed = own_ && target > ownHeld_ ? target - ownHeld_ : 0;
  const std::size_t sharedNeed = shared_ && target > sharedHeld_ ? target - sharedHeld_ : 0;
  if (ownNeed > 0 && !own_->TryTake(ownNeed)) return false;
  if (sharedNeed > 0 && !shared_->TryTake(sharedNeed)) {
    if (ownNeed > 0) own_->Give(ownNeed);
    return false;
  }
  ownHeld_ += ownNeed;
  sharedHeld_ += sharedNeed;
  return true;
}

Body::Grown Body::ChargeLocked(std::size_t target) noexcept {
  if (own_ && target > ownHeld_) {
    if (!own_->TryTake(target - ownHeld_)) {
      if (!writeError_) writeError_ = own_->Refusal();
      // The transfer ends with this: its room goes back now, before the other bodies of the
      // same holder ask for theirs.
      std::string().swap(buf_);
      own_->Give(std::exchange(ownHeld_, 0));
      if (shared_) shared_->Give(std::exchange(sharedHeld_, 0));
      return Grown::kFailed;
    }
    ownHeld_ = target;
  }
  if (!shared_ || target <= sharedHeld_) return Grown::kYes;
  if (waitingRoom_) return Grown::kWaiting;
  const std::size_t need = target - sharedHeld_;
  try {
    std::weak_ptr<Body> self = weak_from_this();
    // Runs on whichever thread gave the room back, perhaps under another body's lock: it
    // only hands the grant to the engine thread.
    auto granted = [self, engine = engine_, budget = shared_, need] {
      auto e = engine.lock();
      if (!e) {
        budget->Give(need);
        return;
      }
      e->Post([self, budget, need] {
        if (auto b = self.lock()) {
          b->OnRoom(need);
        } else {
          budget->Give(need);
        }
      });
    };
    // A discovery that holds little goes before one that holds much.
    const std::size_t priority = own_ ? own_->Held() : sharedHeld_;
    const budget::ByteBudget::Ticket ticket =
        shared_->TakeOrWait(need, priority, std::move(granted));
    if (ticket == 0) {
      sharedHeld_ = target;
      return Grown::kYes;
    }
    ticket_ = ticket;
  } catch (const std::bad_alloc&) {
    if (!writeError_) writeError_.emplace(kOutOfMemory);
    return Grown::kFailed;
  }
  waitingRoom_ = true;
  // The wait is bounded: the engine ends the transfer at the wait limit unless room comes
  // first, or its own deadline does.
  if (auto engine = engine_.lock()) {
    const auto until = std::chrono::steady_clock::now() + shared_->WaitLimit();
    engine->Reschedule(shared_from_this(), std::min(until, *deadline()));
  }
  return Grown::kWaiting;
}

void Body::OnRoom(std::size_t granted) {
  bool resume = false;
  bool failed = false;
  {
    std::lock_guard lock(mu_);
    sharedHeld_ += granted;
    ticket_ = 0;
    waitingRoom_ = false;
    resume = phase_ != Phase::kDone && !closed_;
    // A gzip body goes on with the input it held back; bad data ends the transfer.
    if (resume && gzip_ && !pendingIn_.empty() && !DecodePendingLocked()) {
      failed = true;
      resume = false;
    }
    if (resume) paused_ = false;
  }
  if (failed) {
    if (auto engine = engine_.lock()) engine->Cancel(shared_from_this());
    return;
  }
  if (!resume) return;
  if (auto engine = engine_.lock()) {
    engine->Reschedule(shared_from_this(), *deadline());
    engine->Unpause(shared_from_this());
  }
}

std::size_t Body::WriteDecodedLocked(std::unique_lock<std::mutex>& lock,
                                     std::string_view in) noexcept {
  if (!pendingIn_.empty() || (!collecting_ && buf_.size() >= kPrefetch)) {
    // Before a reader comes: what is held already fills the prefetch room.
    paused_ = true;
    return CURL_WRITEFUNC_PAUSE;
  }
  auto used = DecodeLocked(in);
  if (!used) return 0;
  if (capped_) {
    WakeLocked(lock);
    return 0;  // short count: libcurl ends the transfer
  }
  if (*used < in.size()) {
    // Only before a reader comes: libcurl cannot take back part of a piece, so the rest waits
    // here, at most one piece, for the reader's room.
    try {
      pendingIn_.assign(in.substr(*used));
    } catch (const std::bad_alloc&) {
      if (!writeError_) writeError_.emplace(kOutOfMemory);
      return 0;
    }
  }
  return in.size();
}

std::optional<std::size_t> Body::DecodeLocked(std::string_view in) noexcept {
  std::array<char, 16 * 1024> block;
  std::size_t used = 0;
  while (used < in.size()) {
    const std::size_t ceiling = collecting_ ? limit_ : kPrefetch;
    if (buf_.size() >= ceiling) break;
    const std::size_t room = std::min(ceiling - buf_.size(), block.size());
    // Room for the most this step can produce is charged and made first: decoded bytes
    // cannot be handed back to the decoder. Waiting for room stops the decoding here.
    if (Grown g = GrowLocked(room); g == Grown::kFailed) {
      return std::nullopt;
    } else if (g == Grown::kWaiting) {
      break;
    }
    auto step = gzip_->Decode(in.substr(used), std::span<char>(block.data(), room));
    if (!step || (step->used == 0 && step->produced == 0)) {
      if (!writeError_) {
        writeError_ = step ? Error("gzip: invalid compressed data") : step.error();
      }
      return std::nullopt;
    }
    used += step->used;
    buf_.append(block.data(), step->produced);
  }
  if (collecting_ && buf_.size() >= limit_) capped_ = true;
  return used;
}

bool Body::DecodePendingLocked() noexcept {
  auto used = DecodeLocked(pendingIn_);
  if (!used) return false;
  pendingIn_.erase(0, *used);
  return true;
}

Body::Grown Body::GrowLocked(std::size_t extra) noexcept {
  const std::size_t need = buf_.size() + extra;
  if (need <= buf_.capacity()) return Grown::kYes;
  std::size_t ceiling = collecting_ ? limit_ : std::max(need, kPrefetch);
  if (contentLength_ >= 0) {
    ceiling = std::min(ceiling, static_cast<std::size_t>(contentLength_));
  }
  std::size_t target = std::max(need, std::min(2 * buf_.capacity(), ceiling));
  // Under pressure a doubled step may never fit: ask for a smaller one instead.
  if (target > need && (own_ || shared_) && !TakeNowLocked(target)) {
    target = std::max(need, std::min(buf_.capacity() + buf_.capacity() / 8, ceiling));
  }
  if (Grown charged = ChargeLocked(target); charged != Grown::kYes) return charged;
  try {
    // A fresh string gets exactly `target`; reserve on the old one would round a step
    // towards the ceiling up to twice its capacity.
    std::string next;
    next.reserve(target);
    next.append(buf_);
    buf_.swap(next);
    return Grown::kYes;
  } catch (const std::bad_alloc&) {
    if (!writeError_) writeError_.emplace(kOutOfMemory);
    return Grown::kFailed;
  }
}

}  // namespace platform::curl
