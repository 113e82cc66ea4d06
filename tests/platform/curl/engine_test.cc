#include "platform/curl/engine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

#include "support/fixture_server.h"
#include "support/wait.h"

namespace platform::curl {
namespace {

using test_support::WaitUntil;

// Collects the body; optionally pauses at the first piece of data.
class Collect : public Transfer {
 public:
  Collect(Engine* engine, const std::string& url, bool pauseOnce = false)
      : Transfer(EasyHandle(curl_easy_init())), engine_(engine), pauseOnce_(pauseOnce) {
    curl_easy_setopt(easy(), CURLOPT_URL, url.c_str());
    // curl takes a plain function pointer, so Write is static and gets the object back through
    // CURLOPT_WRITEDATA.
    curl_easy_setopt(easy(), CURLOPT_WRITEFUNCTION, &Collect::Write);
    curl_easy_setopt(easy(), CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy(), CURLOPT_PROXY, "");
  }
  // The flag is stored before set_value, which wakes the test that reads it. A second Done on the
  // same transfer would throw from set_value.
  void Done(CURLcode rc) override {
    onEngineThread = engine_->OnEngineThread();
    done.set_value(rc);
  }
  // On a pause curl keeps the piece and delivers it again after the unpause, so nothing is
  // appended before returning. The flag is cleared first, or the second delivery would pause
  // again.
  static std::size_t Write(char* data, std::size_t size, std::size_t n, void* self) {
    auto* c = static_cast<Collect*>(self);
    if (c->pauseOnce_) {
      c->pauseOnce_ = false;
      c->paused = true;
      return CURL_WRITEFUNC_PAUSE;
    }
    c->body.append(data, size * n);
    return size * n;
  }

  // The body and onEngineThread are plain fields: tests read them only after the future of done is
  // ready, which orders the accesses. paused is atomic because it is polled while the transfer
  // runs.
  std::string body;
  std::promise<CURLcode> done;
  bool onEngineThread = false;
  std::atomic<bool> paused{false};

 private:
  // Not an owning handle: a shared one would keep the engine alive and stop the shutdown tests
  // from releasing the last one.
  Engine* engine_;
  bool pauseOnce_;
};

std::shared_ptr<Engine> StartEngine() {
  auto e = Engine::Start({});
  EXPECT_TRUE(e.has_value());
  return std::move(*e);
}

TEST(Engine, CompletesConcurrentTransfersOnItsThread) {
  test_support::Server server([](const test_support::Request& r) {
    test_support::Reply reply;
    reply.body = "body of " + r.target;
    reply.chunked = r.target == "/1";
    return reply;
  });
  auto engine = StartEngine();
  std::vector<std::shared_ptr<Collect>> transfers;
  for (int i = 0; i < 3; ++i) {
    auto t = std::make_shared<Collect>(engine.get(), server.Origin() + "/" + std::to_string(i));
    transfers.push_back(t);
    engine->Add(t);
  }
  for (int i = 0; i < 3; ++i) {
    auto fut = transfers[i]->done.get_future();
    ASSERT_EQ(fut.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(fut.get(), CURLE_OK);
    EXPECT_EQ(transfers[i]->body, "body of /" + std::to_string(i));
    EXPECT_TRUE(transfers[i]->onEngineThread);
  }
  EXPECT_EQ(engine->Active(), 0u);
}

// Posts share one wake-up per batch: none may be stranded, whether it lands in a batch being
// taken, from many threads at once, from the engine thread itself, or one at a time while the
// engine sleeps in between.
TEST(Engine, RunsEveryPostedFunctionOnItsThread) {
  auto engine = StartEngine();
  std::atomic<int> ran{0};
  std::atomic<int> offThread{0};
  auto count = [&] {
    // Counted before ran, so once ran reaches its total no off-thread call can still be missing
    // from offThread.
    if (!engine->OnEngineThread()) ++offThread;
    ++ran;
  };
  std::vector<std::thread> posters;
  for (int t = 0; t < 4; ++t) {
    posters.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) engine->Post(count);
    });
  }
  for (auto& t : posters) t.join();
  engine->Post([&] { engine->Post(count); });
  // 4 threads times 2000 posts, plus the one posted from the engine thread. The function that
  // posted it is not counted.
  EXPECT_TRUE(WaitUntil([&] { return ran == 8001; }));

  for (int i = 0; i < 50; ++i) {
    // Shared with the posted function, so the promise outlives set_value even if the test has
    // already moved on.
    auto done = std::make_shared<std::promise<void>>();
    engine->Post([done] { done->set_value(); });
    ASSERT_EQ(done->get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
  }
  EXPECT_EQ(offThread, 0);
}

TEST(Engine, PoolsRouteEventsAndTimersAndKeepReusePerKey) {
  test_support::Server server([](const test_support::Request& r) {
    test_support::Reply reply;
    reply.body = "body of " + r.target;
    // Chunks with pauses between them need each pool's own timer and socket events.
    reply.chunked = true;
    reply.chunkSize = 4;
    reply.chunkDelay = std::chrono::milliseconds(r.target.size() % 3 * 10);
    return reply;
  });
  auto engine = Engine::Start({.pools = 5, .maxConnects = 4});
  ASSERT_TRUE(engine.has_value());
  std::vector<std::shared_ptr<Collect>> transfers;
  for (int i = 0; i < 40; ++i) {
    auto t = std::make_shared<Collect>(engine->get(), server.Origin() + "/" + std::to_string(i));
    t->SetPoolKey("key " + std::to_string(i));
    transfers.push_back(t);
    (*engine)->Add(t);
  }
  for (int i = 0; i < 40; ++i) {
    auto fut = transfers[i]->done.get_future();
    ASSERT_EQ(fut.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(fut.get(), CURLE_OK);
    EXPECT_EQ(transfers[i]->body, "body of /" + std::to_string(i));
  }

  // One after the other with one key: the second reuses the first's connection.
  const int before = server.Connections();
  for (int i = 0; i < 2; ++i) {
    auto t = std::make_shared<Collect>(engine->get(), server.Origin() + "/again");
    t->SetPoolKey("one origin");
    auto fut = t->done.get_future();
    (*engine)->Add(t);
    ASSERT_EQ(fut.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(fut.get(), CURLE_OK);
  }
  EXPECT_LE(server.Connections() - before, 1);
}

TEST(Engine, PausedTransferResumesOnUnpause) {
  std::string big(300000, 'x');
  test_support::Server server([&big](const test_support::Request&) {
    test_support::Reply reply;
    reply.body = big;
    return reply;
  });
  auto engine = StartEngine();
  auto t = std::make_shared<Collect>(engine.get(), server.Origin() + "/", /*pauseOnce=*/true);
  engine->Add(t);
  ASSERT_TRUE(WaitUntil([&] { return t->paused.load(); }));
  auto fut = t->done.get_future();
  // Without the unpause the transfer would wait for ever.
  engine->Unpause(t);
  ASSERT_EQ(fut.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(fut.get(), CURLE_OK);
  EXPECT_EQ(t->body, big);
}

TEST(Engine, CancelAndShutdownAbortRunningTransfers) {
  test_support::Server server([](const test_support::Request&) {
    test_support::Reply reply;
    reply.headerDelay = std::chrono::seconds(30);
    return reply;
  });
  auto engine = StartEngine();
  auto cancelled = std::make_shared<Collect>(engine.get(), server.Origin() + "/a");
  auto orphaned = std::make_shared<Collect>(engine.get(), server.Origin() + "/b");
  engine->Add(cancelled);
  engine->Add(orphaned);
  ASSERT_TRUE(WaitUntil([&] { return server.Connections() == 2; }));

  auto fut = cancelled->done.get_future();
  engine->Cancel(cancelled);
  ASSERT_EQ(fut.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(fut.get(), CURLE_ABORTED_BY_CALLBACK);
  EXPECT_TRUE(WaitUntil([&] { return engine->Active() == 1; }));

  auto orphanedDone = orphaned->done.get_future();
  engine.reset();
  ASSERT_EQ(orphanedDone.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  EXPECT_EQ(orphanedDone.get(), CURLE_ABORTED_BY_CALLBACK);
  // Aborting closes the sockets; the server sees both connections end.
  EXPECT_TRUE(WaitUntil([&] { return server.OpenConnections() == 0; }));
}

// The last handle let go inside a function running on the engine thread: the engine must still
// finish its shutdown there (abort what runs, report Done) and only then free itself, instead of
// being freed under its running thread (a use after free that ASan reports).
TEST(Engine, LastHandleReleasedOnItsOwnThreadShutsDownCleanly) {
  test_support::Server server([](const test_support::Request&) {
    test_support::Reply reply;
    reply.headerDelay = std::chrono::seconds(30);
    return reply;
  });
  auto handle = std::make_shared<std::shared_ptr<Engine>>(StartEngine());
  auto running = std::make_shared<Collect>(handle->get(), server.Origin() + "/slow");
  auto done = running->done.get_future();
  (*handle)->Add(running);
  ASSERT_TRUE(WaitUntil([&] { return server.Connections() == 1; }));

  auto released = std::make_shared<std::promise<bool>>();
  auto releasedOnEngine = released->get_future();
  Engine* engine = handle->get();
  engine->Post([handle, released] {
    const bool onEngine = (*handle)->OnEngineThread();
    handle->reset();
    released->set_value(onEngine);
  });
  handle.reset();
  ASSERT_EQ(releasedOnEngine.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_TRUE(releasedOnEngine.get());
  ASSERT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(done.get(), CURLE_ABORTED_BY_CALLBACK);
  EXPECT_TRUE(WaitUntil([&] { return server.OpenConnections() == 0; }));
}

}  // namespace
}  // namespace platform::curl
