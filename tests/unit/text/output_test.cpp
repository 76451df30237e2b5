#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Output.h"

using namespace tavrin;

// Reports carry text from peers only as an excerpt: bounded, with control
// bytes made visible.

namespace {

struct ExcerptCase {
  const char* name;
  std::string text;
  std::string excerpt;
};

void PrintTo(const ExcerptCase& c, std::ostream* out) { *out << c.name; }

class Excerpt : public testing::TestWithParam<ExcerptCase> {};

TEST_P(Excerpt, BoundsAndEscapes) { EXPECT_EQ(GetParam().excerpt, Output::excerpt(GetParam().text)); }

const std::string kLimit(Output::kExcerptBytes, 'a');

INSTANTIATE_TEST_SUITE_P(
    Cases, Excerpt,
    testing::Values(
        ExcerptCase{"PlainTextStands", "uan:PongActor:p1:1 |hi there", "uan:PongActor:p1:1 |hi there"},
        ExcerptCase{"ControlBytesEscaped", std::string("a\nb\x1b[2J\0c\x7f", 10),
                    "a\\x0ab\\x1b[2J\\x00c\\x7f"},
        ExcerptCase{"AtTheLimitNotCut", kLimit, kLimit},
        ExcerptCase{"LongerCutWithItsSize", kLimit + std::string(10 << 20, 'b'),
                    kLimit + "... (" + std::to_string(Output::kExcerptBytes + (10 << 20)) + " bytes)"},
        ExcerptCase{"Empty", "", ""},
        ExcerptCase{"Utf8CharactersStand",
                    "Gr\xc3\xbc\xc3\x9f"
                    "e-\xce\x95\xce\xbb-\xe6\x97\xa5-\xf0\x9f\x98\x80",
                    "Gr\xc3\xbc\xc3\x9f"
                    "e-\xce\x95\xce\xbb-\xe6\x97\xa5-\xf0\x9f\x98\x80"},
        // Latin-1 bytes, a cut sequence, an overlong '/', a surrogate, beyond U+10FFFF.
        ExcerptCase{"BytesOfNoCharacterEscaped",
                    "Gr\xfc\xdf"
                    "e \xc3 \xc0\xaf \xed\xa0\x80 \xf4\x90\x80\x80",
                    "Gr\\xfc\\xdf"
                    "e \\xc3 \\xc0\\xaf \\xed\\xa0\\x80 \\xf4\\x90\\x80\\x80"},
        ExcerptCase{"ACharacterIsNotCut", kLimit.substr(1) + "\xc3\xbc",
                    kLimit.substr(1) + "... (" + std::to_string(Output::kExcerptBytes + 1) + " bytes)"}),
    [](const testing::TestParamInfo<ExcerptCase>& info) { return std::string(info.param.name); });

// Standard output and error redirected into non-blocking pipes for the
// scope, so a test sees what has been written so far, write by write.
class Streams {
public:
  Streams() {
    for (int fd : {STDOUT_FILENO, STDERR_FILENO}) {
      int ends[2];
      EXPECT_EQ(0, pipe2(ends, O_NONBLOCK));
      saved[fd - 1] = dup(fd);
      dup2(ends[1], fd);
      close(ends[1]);
      readers[fd - 1] = ends[0];
    }
  }
  ~Streams() {
    for (int fd : {STDOUT_FILENO, STDERR_FILENO}) {
      dup2(saved[fd - 1], fd);
      close(saved[fd - 1]);
      close(readers[fd - 1]);
    }
  }
  // What arrived on the stream since the last look.
  std::string out() { return drain(readers[0]); }
  std::string err() { return drain(readers[1]); }

private:
  static std::string drain(int fd) {
    std::string text;
    char buffer[4096];
    ssize_t got;
    while ((got = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(got));
    return text;
  }
  int saved[2];
  int readers[2];
};

TEST(OutputText, LinesAreUtf8WhateverBytesTheyHold) {
  Streams streams;
  Output::line(
      "peer Gr\xc3\xbc\xc3\x9f"
      "e-\xe6\x97\xa5");
  EXPECT_EQ(
      "peer Gr\xc3\xbc\xc3\x9f"
      "e-\xe6\x97\xa5\n",
      streams.out());
  Output::line(
      "peer Gr\xfc\xdf"
      "e \xe6\x97");
  EXPECT_EQ(
      "peer Gr\\xfc\\xdf"
      "e \\xe6\\x97\n",
      streams.out());
  Output::error("from \xff");
  EXPECT_EQ("from \\xff\n", streams.err());
  {
    // A character that two writes of one batch make is whole.
    const Output::Batch batch;
    Output::write("\xc3");
    Output::line("\xbc");
  }
  EXPECT_EQ("\xc3\xbc\n", streams.out());
}

TEST(OutputBatch, LinesWaitUntilTheOutermostBatchEnds) {
  Streams streams;
  {
    const Output::Batch outer;
    Output::line("one");
    {
      const Output::Batch inner;
      Output::lines({"two", "three"});
    }
    EXPECT_EQ("", streams.out());
    Output::write("four");
  }
  EXPECT_EQ("one\ntwo\nthree\nfour", streams.out());
  Output::line(" alone");
  EXPECT_EQ(" alone\n", streams.out());
}

TEST(OutputBatch, WhatLeavesTheProcessWritesWhatWaits) {
  Streams streams;
  const Output::Batch batch;
  Output::line("before the report");
  Output::error("report");
  EXPECT_EQ("before the report\n", streams.out());
  EXPECT_EQ("report\n", streams.err());

  Output::line("before the remote call");
  Output::writeNow();
  EXPECT_EQ("before the remote call\n", streams.out());

  // Held by another thread: the lines are out while this one waits.
  std::mutex shared;
  std::string seenWhileWaiting;
  std::promise<void> held;
  std::thread holder([&] {
    const std::lock_guard<std::mutex> hold(shared);
    held.set_value();
    for (int i = 0; i < 2000 && seenWhileWaiting.empty(); ++i) {
      seenWhileWaiting = streams.out();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  held.get_future().wait();
  Output::line("before the wait");
  { const Output::LockGuard<std::mutex> guard(shared); }
  holder.join();
  EXPECT_EQ("before the wait\n", seenWhileWaiting);
}

// A hand-off to another thread writes nothing inside a batch; the lines
// leave in the order of hand-over, with the next write of any thread.
TEST(OutputBatch, HandOffsKeepTheirOrderAndWriteOnce) {
  Streams streams;
  std::mutex shared;
  std::promise<void> handedOver;
  std::promise<void> otherDone;
  std::thread other;
  {
    const Output::Batch batch;
    {
      // Free: taken at once, the lines wait on.
      Output::line("before the lock");
      const Output::LockGuard<std::mutex> guard(shared);
      Output::line("under the lock");
    }
    EXPECT_EQ("", streams.out());
    // Another thread's batch after the hand-over writes both threads' lines, in order.
    other = std::thread([&] {
      handedOver.get_future().wait();
      const Output::Batch itsBatch;
      const Output::LockGuard<std::mutex> guard(shared);
      Output::line("the next holder");
    });
    handedOver.set_value();
    other.join();
    EXPECT_EQ("before the lock\nunder the lock\nthe next holder\n", streams.out());
    Output::line("after");
    Output::flush();
    EXPECT_EQ("", streams.out());
  }
  EXPECT_EQ("after\n", streams.out());
}

TEST(OutputBatch, ALongBatchLeavesBeforeItEnds) {
  Streams streams;
  const Output::Batch batch;
  const std::string longLine(PIPE_BUF, 'x');
  Output::line(longLine);
  EXPECT_EQ(longLine + "\n", streams.out());
}

// Standard output redirected into a file for the scope: nothing a test
// writes is lost to a full pipe.
class OutputFile {
public:
  OutputFile() : path(testing::TempDir() + "tavrin_output_" + std::to_string(getpid())) {
    const int file = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    EXPECT_LE(0, file);
    saved = dup(STDOUT_FILENO);
    dup2(file, STDOUT_FILENO);
    close(file);
  }
  ~OutputFile() {
    dup2(saved, STDOUT_FILENO);
    close(saved);
    std::remove(path.c_str());
  }
  // Everything written so far.
  std::string text() const {
    std::ifstream file(path);
    std::stringstream content;
    content << file.rdbuf();
    return content.str();
  }
  std::vector<std::string> lines() const {
    std::vector<std::string> found;
    std::istringstream content(text());
    for (std::string line; std::getline(content, line);) found.push_back(line);
    return found;
  }

private:
  std::string path;
  int saved;
};

// Threads that write at once, in batches that end in every way a batch's
// lines leave (the batch's end, a hand-over, writeNow, a line outside any
// batch), each batch three lines.
void writeConcurrently(int threads, int batches) {
  std::vector<std::thread> writers;
  for (int writer = 0; writer < threads; ++writer) {
    writers.emplace_back([writer, batches] {
      const std::string name = "writer " + std::to_string(writer) + " ";
      for (int number = 0; number < batches; ++number) {
        const std::string batch = name + std::to_string(number);
        if (number % 4 == 3) {
          Output::lines({batch + " a", batch + " b", batch + " c"});
          continue;
        }
        const Output::Batch scope;
        Output::line(batch + " a");
        Output::lines({batch + " b", batch + " c"});
        if (number % 4 == 1) Output::flush();
        if (number % 4 == 2) Output::writeNow();
      }
    });
  }
  for (std::thread& writer : writers) writer.join();
}

TEST(OutputThreads, LinesStayWholeInEachThreadsOrderAndABatchLeavesTogether) {
  constexpr int kThreads = 8;
  constexpr int kBatches = 400;
  OutputFile output;
  writeConcurrently(kThreads, kBatches);
  const std::vector<std::string> lines = output.lines();
  ASSERT_EQ(static_cast<std::size_t>(kThreads * kBatches * 3), lines.size());
  std::map<int, int> nextOf;
  for (std::size_t i = 0; i < lines.size(); i += 3) {
    int writer = -1, number = -1;
    char part = 0;
    ASSERT_EQ(3, std::sscanf(lines[i].c_str(), "writer %d %d %c", &writer, &number, &part)) << lines[i];
    EXPECT_EQ(nextOf[writer], number) << lines[i];
    nextOf[writer] = number + 1;
    const std::string batch = "writer " + std::to_string(writer) + " " + std::to_string(number);
    EXPECT_EQ(batch + " a", lines[i]);
    EXPECT_EQ(batch + " b", lines[i + 1]);
    EXPECT_EQ(batch + " c", lines[i + 2]);
  }
  EXPECT_EQ(static_cast<std::size_t>(kThreads), nextOf.size());
}

// writeNow and a line outside a batch return once their lines are written,
// however many threads write beside them.
TEST(OutputThreads, WhatMustBeOutIsOutWhileOthersWrite) {
  OutputFile output;
  std::atomic<bool> done{false};
  std::thread others([&] {
    while (!done.load()) writeConcurrently(4, 50);
  });
  for (int number = 0; number < 200; ++number) {
    const std::string own = "own " + std::to_string(number);
    if (number % 2 == 0) {
      const Output::Batch batch;
      Output::line(own);
      Output::writeNow();
      ASSERT_NE(std::string::npos, output.text().find(own + "\n")) << own;
    } else {
      Output::line(own);
      ASSERT_NE(std::string::npos, output.text().find(own + "\n")) << own;
    }
  }
  done.store(true);
  others.join();
}

// The end of the process, in a child of its own (Output::end leaves every
// other thread waiting for the exit). Its standard output goes to path.
// Three threads keep writing, in batches and out of them, and one sits in a
// batch with its lines waiting; then this thread ends the process with lines
// of its own waiting too.
[[noreturn]] void endWhileOtherThreadsWrite(const std::string& path) {
  const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  dup2(file, STDOUT_FILENO);
  close(file);
  std::promise<void> waiting;
  std::thread([&waiting] {
    const Output::Batch batch;
    Output::line("waiting 1");
    Output::lines({"waiting 2", "waiting 3"});
    waiting.set_value();
    for (;;) pause();
  }).detach();
  waiting.get_future().wait();
  std::atomic<int> started{0};
  for (int writer = 0; writer < 3; ++writer) {
    std::thread([writer, &started] {
      for (int number = 1;; ++number) {
        const Output::Batch batch;
        Output::line("writer " + std::to_string(writer) + " " + std::to_string(number));
        if (number == 100) ++started;
        if (number % 7 == 0) Output::flush();
      }
    }).detach();
  }
  while (started.load() < 3) std::this_thread::yield();
  const Output::Batch batch;
  Output::line("own");
  Output::end("last");
  _exit(0);
}

TEST(OutputEnd, WritesWhatWaitsOnEveryThreadThenTheLastLine) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child runs this test again from its start; it takes the parent's file.
  const char* const kFileVariable = "TAVRIN_TEST_OUTPUT_END_FILE";
  const std::string ownFile = testing::TempDir() + "tavrin_output_end_" + std::to_string(getpid());
  setenv(kFileVariable, ownFile.c_str(), 0);
  const std::string path = std::getenv(kFileVariable);
  EXPECT_EXIT(endWhileOtherThreadsWrite(path), testing::ExitedWithCode(0), "");
  std::ifstream file(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(file, line);) lines.push_back(line);
  std::remove(path.c_str());
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ("last", lines.back());
  EXPECT_EQ("own", lines[lines.size() - 2]);
  // The waiting thread's lines are out, whole and in order.
  const auto waiting = std::find(lines.begin(), lines.end(), "waiting 1");
  ASSERT_NE(lines.end(), waiting);
  ASSERT_LT(waiting + 2, lines.end());
  EXPECT_EQ("waiting 2", *(waiting + 1));
  EXPECT_EQ("waiting 3", *(waiting + 2));
  // Each writer's lines are whole and none is missing before its last: all
  // it made before the end came out, and nothing of it after the end.
  std::map<int, int> lastOf;
  for (std::size_t i = 0; i + 2 < lines.size(); ++i) {
    int writer = -1, number = -1;
    if (std::sscanf(lines[i].c_str(), "writer %d %d", &writer, &number) != 2) continue;
    EXPECT_EQ(lastOf[writer] + 1, number) << lines[i];
    lastOf[writer] = number;
  }
  EXPECT_EQ(3u, lastOf.size());
  for (const auto& writer : lastOf) EXPECT_GE(writer.second, 100);
}

}  // namespace
