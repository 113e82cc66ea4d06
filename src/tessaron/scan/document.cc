#include <gumbo.h>
#include <malloc.h>
#include <time.h>

#include <csetjmp>
#include <cstddef>
#include <cstdlib>
#include <new>
#include <utility>

#include "tessaron/scan/scan_internal.h"

namespace tessaron {

// Every allocation of one parse, in a list, so that a parse given up half-way leaves nothing
// behind and a finished tree is freed without walking it (gumbo's own destroy recurses once per
// level and would overflow the stack on a deep tree).
struct Document::Arena {
  struct alignas(std::max_align_t) Block {
    Block* prev;
    Block* next;
    std::size_t size;  // heap bytes this block holds, as counted against the budget
  };

  Arena() = default;
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;
  ~Arena() {
    while (head != nullptr) {
      Block* next = head->next;
      std::free(head);
      head = next;
    }
  }

  Block* head = nullptr;
  std::size_t live = 0;
  std::size_t maxBytes = 0;
  std::chrono::nanoseconds cpuDeadline{0};
  unsigned allocations = 0;
  std::jmp_buf escape;
};

namespace {

using Arena = Document::Arena;

// Reading the thread's CPU clock costs a system call; an allocation is far cheaper, so the
// clock is read once per this many.
constexpr unsigned kClockEvery = 64;

// glibc keeps the chunk size in front of every allocation.
constexpr std::size_t kMallocChunkHeader = sizeof(std::size_t);

std::chrono::nanoseconds threadCPUTime() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

// Gives up the parse running in parseOrAbandon. Only gumbo's C frames lie in between, so no
// destructor is skipped; the arena still owns everything allocated so far.
[[noreturn]] void abandon(Arena& arena) { std::longjmp(arena.escape, 1); }

void* arenaAllocate(void* userdata, std::size_t size) {
  Arena& arena = *static_cast<Arena*>(userdata);
  if (size > arena.maxBytes - arena.live) abandon(arena);
  if (++arena.allocations % kClockEvery == 0 && threadCPUTime() >= arena.cpuDeadline) {
    abandon(arena);
  }
  void* raw = std::malloc(sizeof(Arena::Block) + size);
  if (raw == nullptr) abandon(arena);
  // Most of gumbo's allocations are tiny, so the block header and malloc's own bookkeeping
  // count as much as the bytes asked for: the budget is on what the heap really gives.
  const std::size_t held = malloc_usable_size(raw) + kMallocChunkHeader;
  if (held > arena.maxBytes - arena.live) {
    std::free(raw);
    abandon(arena);
  }
  auto* block = new (raw) Arena::Block{nullptr, arena.head, held};
  if (arena.head != nullptr) arena.head->prev = block;
  arena.head = block;
  arena.live += held;
  return block + 1;
}

void arenaFree(void* userdata, void* ptr) {
  if (ptr == nullptr) return;
  Arena& arena = *static_cast<Arena*>(userdata);
  Arena::Block* block = static_cast<Arena::Block*>(ptr) - 1;
  if (block->prev != nullptr) {
    block->prev->next = block->next;
  } else {
    arena.head = block->next;
  }
  if (block->next != nullptr) block->next->prev = block->prev;
  arena.live -= block->size;
  std::free(block);
}

// The frame that calls setjmp holds nothing with a destructor, as longjmp requires.
[[gnu::noinline]] GumboOutput* parseOrAbandon(Arena& arena, const GumboOptions& options,
                                              const char* data, std::size_t size) {
  if (setjmp(arena.escape) != 0) return nullptr;
  return gumbo_parse_with_options(&options, data, size);
}

}  // namespace

Document::Document(std::unique_ptr<Arena> arena, GumboOutput* output)
    : arena_(std::move(arena)), output_(output) {}
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;
Document::~Document() = default;

const GumboNode& Document::root() const { return *output_->document; }

std::expected<Document, platform::Error> docFromHTML(std::string_view html, ParseLimits limits) {
  auto arena = std::make_unique<Arena>();
  arena->maxBytes = limits.maxBytes;
  arena->cpuDeadline = threadCPUTime() + limits.maxCPU;

  GumboOptions options = kGumboDefaultOptions;
  options.allocator = arenaAllocate;
  options.deallocator = arenaFree;
  options.userdata = arena.get();
  // Parse errors are of no use here, and gumbo copies the whole stack of open elements into
  // each one it records: on deeply nested pages that alone makes the parse quadratic.
  options.max_errors = 0;

  GumboOutput* output = parseOrAbandon(*arena, options, html.data(), html.size());
  if (output == nullptr || output->document == nullptr) {
    return std::unexpected(platform::Error("tessaron: could not parse html"));
  }
  return Document(std::move(arena), output);
}

}  // namespace tessaron
