#include "support/encoders.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <iterator>

#include "support/files.h"
#include "support/image_builder.h"
#include "support/temp_dir.h"

extern char** environ;

namespace test_support {
namespace {

namespace fs = std::filesystem;

}  // namespace

std::expected<std::string, std::string> RunEncoder(
    std::string_view tool, const std::vector<std::string>& args,
    const std::vector<std::pair<std::string, std::string>>& inputs) {
  const fs::path program = fs::path("/usr/bin") / tool;
  if (!fs::exists(program)) {
    return std::unexpected(program.string() + " is missing: run scripts/install-deps.sh");
  }
  TempDir dir;
  for (const auto& [name, bytes] : inputs) {
    if (!WriteFile(dir.path() / name, bytes)) return std::unexpected("cannot write " + name);
  }
  // coreutils' timeout bounds a tool that hangs; the tool's output goes to a log for errors.
  std::vector<std::string> argv_text = {"/usr/bin/timeout", "60", program.string()};
  for (const std::string& a : args) argv_text.push_back(a);
  std::vector<char*> argv;
  for (std::string& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);

  const std::string log = (dir.path() / "log").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, dir.path().c_str());
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return std::unexpected("cannot start " + program.string());
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return std::unexpected(std::string(tool) + " failed:\n" + ReadFile(log));
  }
  const fs::path out = dir.path() / "out";
  if (!fs::exists(out)) return std::unexpected(std::string(tool) + " wrote no file \"out\"");
  return ReadFile(out);
}

std::string TwoColourPng(int width, int height, int split, std::uint32_t left,
                         std::uint32_t right) {
  auto pixel = [](std::uint32_t rgba) {
    return std::string{static_cast<char>(rgba >> 24), static_cast<char>(rgba >> 16),
                       static_cast<char>(rgba >> 8), static_cast<char>(rgba)};
  };
  std::string row;
  for (int x = 0; x < width; ++x) row += pixel(x < split ? left : right);
  return Png({.width = static_cast<std::uint32_t>(width),
              .height = static_cast<std::uint32_t>(height),
              .rows = std::vector<std::string>(static_cast<std::size_t>(height), row)});
}

namespace {

constexpr std::uint32_t kRed = 0xC81E28FF;
constexpr std::uint32_t kSeeThroughBlue = 0x1428C880;
constexpr std::uint32_t kGreen = 0x28B43CFF;
constexpr std::uint32_t kYellow = 0xF0D228FF;

struct Recipe {
  Encoded want;
  std::string tool;
  std::vector<std::string> args;
  std::vector<std::pair<std::string, std::string>> inputs;
};

std::expected<std::vector<Encoded>, std::string> Run(std::vector<Recipe> recipes) {
  std::vector<Encoded> files;
  for (Recipe& r : recipes) {
    auto data = RunEncoder(r.tool, r.args, r.inputs);
    if (!data) return std::unexpected(r.want.name + ": " + data.error());
    r.want.data = std::move(*data);
    files.push_back(std::move(r.want));
  }
  return files;
}

// A YUV4MPEG2 stream of 4:4:4 frames, each in one colour given as (Y, Cb, Cr).
std::string Y4m(int width, int height, const std::vector<std::array<std::uint8_t, 3>>& frames) {
  std::string out = "YUV4MPEG2 W" + std::to_string(width) + " H" + std::to_string(height) +
                    " F25:1 Ip A1:1 C444\n";
  const std::size_t plane = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  for (const auto& yuv : frames) {
    out += "FRAME\n";
    for (std::uint8_t v : yuv) out += std::string(plane, static_cast<char>(v));
  }
  return out;
}

}  // namespace

std::expected<std::vector<Encoded>, std::string> EncodedWebpFiles() {
  const std::string opaque = TwoColourPng(37, 21, 20, kRed, kGreen);
  const std::string alpha = TwoColourPng(37, 21, 20, kRed, kSeeThroughBlue);
  const std::string wide = TwoColourPng(300, 5, 150, kGreen, kSeeThroughBlue);
  const std::string second = TwoColourPng(37, 21, 10, kYellow, kRed);
  const std::string gif = Gif({.screen_width = 6,
                               .screen_height = 5,
                               .global_palette = {{200, 30, 40}, {40, 180, 60}},
                               .width = 6,
                               .height = 5,
                               .pixels = {0, 0, 0, 1, 1, 1, 0, 0, 0, 1, 1, 1, 0, 0, 0,
                                          1, 1, 1, 0, 0, 0, 1, 1, 1, 0, 0, 0, 1, 1, 1}});
  return Run({
      {{"lossy", "", 37, 21, 20, kRed, kGreen, false},
       "cwebp",
       {"-quiet", "-q", "90", "in.png", "-o", "out"},
       {{"in.png", opaque}}},
      {{"lossy with alpha", "", 37, 21, 20, kRed, kSeeThroughBlue, false},
       "cwebp",
       {"-quiet", "-q", "90", "-alpha_q", "100", "in.png", "-o", "out"},
       {{"in.png", alpha}}},
      {{"lossless, wider than 255", "", 300, 5, 150, kGreen, kSeeThroughBlue, true},
       "cwebp",
       {"-quiet", "-lossless", "-exact", "in.png", "-o", "out"},
       {{"in.png", wide}}},
      {{"animated", "", 37, 21, 20, kRed, kSeeThroughBlue, true},
       "img2webp",
       {"-loop", "0", "-lossless", "a.png", "-d", "100", "b.png", "-o", "out"},
       {{"a.png", alpha}, {"b.png", second}}},
      {{"from gif", "", 6, 5, 3, 0xC81E28FF, 0x28B43CFF, true},
       "gif2webp",
       {"-quiet", "in.gif", "-o", "out"},
       {{"in.gif", gif}}},
  });
}

std::expected<std::vector<Encoded>, std::string> EncodedAvifFiles() {
  const std::string opaque = TwoColourPng(37, 21, 20, kRed, kGreen);
  const std::string alpha = TwoColourPng(37, 21, 20, kRed, kSeeThroughBlue);
  const std::string grid = TwoColourPng(128, 64, 64, kGreen, kRed);
  // Limited-range BT.601: the first frame is about (200, 30, 40), the second some other colour.
  const std::string y4m = Y4m(37, 21, {{{86, 107, 202}}, {{145, 54, 34}}});
  return Run({
      {{"lossy with alpha", "", 37, 21, 20, kRed, kSeeThroughBlue, false},
       "avifenc",
       {"-s", "10", "in.png", "out"},
       {{"in.png", alpha}}},
      {{"lossless", "", 37, 21, 20, kRed, kGreen, true},
       "avifenc",
       {"-s", "10", "-l", "in.png", "out"},
       {{"in.png", opaque}}},
      {{"10-bit", "", 37, 21, 20, kRed, kGreen, false},
       "avifenc",
       {"-s", "10", "-d", "10", "in.png", "out"},
       {{"in.png", opaque}}},
      {{"4:2:0", "", 37, 21, 20, kRed, kGreen, false},
       "avifenc",
       {"-s", "10", "-y", "420", "in.png", "out"},
       {{"in.png", opaque}}},
      {{"grid of two cells", "", 128, 64, 64, kGreen, kRed, false},
       "avifenc",
       {"-s", "10", "-g", "2x1", "in.png", "out"},
       {{"in.png", grid}}},
      {{"sequence", "", 37, 21, 37, kRed, kRed, false},
       "avifenc",
       {"-s", "10", "in.y4m", "out"},
       {{"in.y4m", y4m}}},
  });
}

}  // namespace test_support
