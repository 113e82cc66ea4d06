/*
 * Checks the layout of log lines and that lines from several threads reach a descriptor whole. The
 * layout tests call FormatForTest on a logger with descriptor -1, while the thread test prints
 * into a pipe and splits what arrives.
 */
#include "platform/log/line_logger.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <regex>
#include <thread>
#include <vector>

namespace platform::log {
namespace {

TEST(LineLogger, FormatsPrefixDateTimeAndMicroseconds) {
  LineLogger logger(-1, "server: ", LineLogger::kDate | LineLogger::kTime |
                                        LineLogger::kMicroseconds);
  std::string line = logger.FormatForTest("hello");
  EXPECT_TRUE(std::regex_match(
      line, std::regex(R"(server: \d{4}/\d\d/\d\d \d\d:\d\d:\d\d\.\d{6} hello\n)")))
      << line;
  // A message that already ends its line gets no second line end.
  EXPECT_EQ(logger.FormatForTest("x\n").back(), '\n');
  EXPECT_NE(logger.FormatForTest("x\n").end()[-2], '\n');
}

TEST(LineLogger, SecondsOnlyWithoutMicroseconds) {
  LineLogger logger(-1, "[cors] ", LineLogger::kDate | LineLogger::kTime);
  EXPECT_TRUE(std::regex_match(logger.FormatForTest("m"),
                               std::regex(R"(\[cors\] \d{4}/\d\d/\d\d \d\d:\d\d:\d\d m\n)")));
}

// Lines written from many threads at once must arrive whole.
TEST(LineLogger, ConcurrentLinesNeverInterleave) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  LineLogger logger(fds[1], "p ", 0);
  const std::string body(200, 'x');
  std::string received;
  // The reader must run while the writers do: 800 lines of 204 bytes are 163200 bytes, more than a
  // default Linux pipe holds, so the writers would block.
  std::thread reader([&] {
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) received.append(buf, n);
  });
  std::vector<std::thread> writers;
  for (int t = 0; t < 8; ++t) {
    writers.emplace_back([&, t] {
      for (int i = 0; i < 100; ++i) logger.Print(std::to_string(t) + body);
    });
  }
  for (auto& w : writers) w.join();
  // read returns 0 only once the write end is closed, so this comes after the writers and before
  // joining the reader.
  close(fds[1]);
  reader.join();
  close(fds[0]);
  size_t lines = 0, start = 0;
  for (size_t end; (end = received.find('\n', start)) != std::string::npos; start = end + 1) {
    std::string_view line(received.data() + start, end - start);
    // Two for the prefix, one for the thread's digit, 200 for the body.
    ASSERT_EQ(line.size(), 2 + 1 + body.size()) << line;
    ASSERT_EQ(line.substr(3), body);
    ++lines;
  }
  EXPECT_EQ(lines, 800u);
}

}  // namespace
}  // namespace platform::log
