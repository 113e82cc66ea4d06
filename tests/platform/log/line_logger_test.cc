#include "platform/log/line_logger.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <regex>
#include <thread>
#include <vector>

namespace platform::log {
namespace {

TEST(LineLogger, FormatsPrefixDateTimeAndMicroseconds) {
  LineLogger logger(-1,
                    "server: ", LineLogger::kDate | LineLogger::kTime | LineLogger::kMicroseconds);
  std::string line = logger.Line("hello");
  EXPECT_TRUE(std::regex_match(
      line, std::regex(R"(server: \d{4}/\d\d/\d\d \d\d:\d\d:\d\d\.\d{6} hello\n)")))
      << line;
  // A message that already ends its line gets no second line end.
  EXPECT_EQ(logger.Line("x\n").back(), '\n');
  EXPECT_NE(logger.Line("x\n").end()[-2], '\n');
}

TEST(LineLogger, SecondsOnlyWithoutMicroseconds) {
  LineLogger logger(-1, "[cors] ", LineLogger::kDate | LineLogger::kTime);
  EXPECT_TRUE(std::regex_match(logger.Line("m"),
                               std::regex(R"(\[cors\] \d{4}/\d\d/\d\d \d\d:\d\d:\d\d m\n)")));
}

// Lines written from many threads at once must arrive whole: short ones, and ones too long
// for a single atomic pipe write.
TEST(LineLogger, ConcurrentLinesNeverInterleave) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  LineLogger logger(fds[1], "p ", 0);
  const std::string shortBody(200, 'x');
  const std::string longBody(3 * PIPE_BUF, 'y');
  std::string received;
  std::thread reader([&] {
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) received.append(buf, n);
  });
  std::vector<std::thread> writers;
  for (int t = 0; t < 8; ++t) {
    writers.emplace_back([&, t] {
      const std::string& body = t % 2 ? longBody : shortBody;
      for (int i = 0; i < 100; ++i) logger.Print(std::to_string(t) + body);
    });
  }
  for (auto& w : writers) w.join();
  close(fds[1]);
  reader.join();
  close(fds[0]);
  size_t lines = 0, start = 0;
  for (size_t end; (end = received.find('\n', start)) != std::string::npos; start = end + 1) {
    std::string_view line(received.data() + start, end - start);
    ASSERT_GE(line.size(), 3u) << line;
    const int writer = line[2] - '0';
    ASSERT_EQ(line.substr(3), writer % 2 ? longBody : shortBody) << line.substr(0, 80);
    ++lines;
  }
  EXPECT_EQ(lines, 800u);
}

// Several lines written at once arrive as they were made.
TEST(LineLogger, WritesPreparedLines) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  LineLogger logger(fds[1], "p ", 0);
  logger.Write(logger.Line("one") + logger.Line("two\n"));
  close(fds[1]);
  char buf[64];
  ssize_t n = read(fds[0], buf, sizeof buf);
  close(fds[0]);
  EXPECT_EQ(std::string_view(buf, n > 0 ? n : 0), "p one\np two\n");
}

// Held lines go out at the next Flush, or before the next printed line, in the order made.
TEST(LineLogger, HeldLinesGoOutTogetherAndFirst) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  LineLogger logger(fds[1], "p ", 0);
  EXPECT_TRUE(logger.Hold("one"));
  EXPECT_FALSE(logger.Hold("two"));
  logger.Print("three");
  EXPECT_TRUE(logger.Hold("four"));
  logger.Flush();
  logger.Flush();
  close(fds[1]);
  std::string got;
  char buf[64];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) got.append(buf, n);
  close(fds[0]);
  EXPECT_EQ(got, "p one\np two\np three\np four\n");
}

}  // namespace
}  // namespace platform::log
